// hang_report.h -- where the threads of a game that a test gave up on wait.
#pragma once

#include <sys/types.h>

// Tells on stderr, before the game is killed, where each of its threads waits. Each game is told
// once.
void tell_where_it_waits(pid_t pid);
