// line_count.h -- counting the lines of a text, such as the one line a game writes to stderr.
#pragma once

#include <algorithm>
#include <string>

// The lines of a text, such as a game's stderr: its newlines.
inline int count_lines(const std::string &text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}
