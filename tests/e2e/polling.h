// polling.h -- waiting for a condition up to a deadline by the clock.
#pragma once

#include <functional>

// Polls `holds` until it is true or `seconds` have passed.
bool wait_until(const std::function<bool()> &holds, double seconds);
