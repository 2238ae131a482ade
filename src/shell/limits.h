// limits.h -- which of the process's limits kept a thread or a file from being made, so that a
// failure the library gives no reason for names the limit to raise.
#pragma once

#include <string>

// Whether a thread can be made now: "" when it can; otherwise which limit keeps it (ulimit -v
// leaving no room for its stack, ulimit -u), or the system's reason.
std::string thread_limit_reached();
// Whether a file can be opened now: "" when it can (or for a reason other than the limit);
// otherwise the limit, ulimit -n.
std::string descriptor_limit_reached();
// The first of the two that holds, or "".
std::string limit_reached();
