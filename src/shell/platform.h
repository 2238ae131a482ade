// platform.h -- the plumbing between the game and the machine under it: the closing signals,
// the connection to the X server and its input method, and the messages of the sound
// libraries. main.cpp alone calls it, so that it reads as the start-up sequence.
#pragma once

#include <string>

// Opens /dev/null on any of descriptors 0, 1 and 2 that the game was started without.
void open_standard_streams();

// Raises the soft limit of open files toward 32, as far as the hard limit lets it. The game
// plays with what it gets: with music from 9 (measured, sound through ALSA's file device),
// silently from 6, and says in one line which step found too few and what the limit is.
void raise_descriptor_limit();

// From here on a closing signal (SIGTERM, SIGINT, SIGQUIT, SIGHUP) is taken by a thread of the
// game's own, whatever the others are doing, and ends the game at once with status 0; from
// close_in_order_from_now on it raises close_requested instead, and the process ends with
// status 0 within 1.5 s whether or not the orderly close is done by then. 0, or why the thread
// could not be made (an errno value; the signals then only raise close_requested). A write past
// ulimit -f or into a pipe with no reader fails from here on rather than ending the game.
int catch_closing_signals();
void close_in_order_from_now();

// Closes the game as a closing signal would, from any thread: the window's close button.
void close_as_a_signal_would();

// Runs `body` and returns its result: on this thread, or where the stack limit (ulimit -s) is
// below what a desktop gives, on a thread with a stack of that size, as are the library's.
int run_with_a_full_stack(int (*body)());

// Holds a connection to the X server from now until release_display, and makes a lost
// connection end the game with one line and status 1. False, with the line's text, when the
// server cannot be reached, refuses the game (its reason folded in, and nothing of the X
// libraries' own on stderr) or does not answer within a few seconds: the library's X11 driver
// would crash on the first and wait for ever on the last.
bool hold_display(std::string &name, std::string &problem);
void release_display();

// allegro_init, with the closing signals kept as ours: the library puts in handlers that shut it
// down from inside the signal, which can hang or abort. Returns allegro_init's result.
int init_library();

// Gives the keyboard's input method, which install_keyboard opens, an empty compose table: the
// game reads keys, never typed text, and the table of the player's locale takes about 20 ms of
// processor time to read.
void skip_compose_table();

// Why the sound library's settings files, as it would find them, cannot be read: one that is
// not a regular file (it would wait or read for ever) or is larger than 1 MiB; "" when none.
std::string unreadable_sound_settings();

// Silences the sound library's report of every device it fails to open while drivers are probed.
void quiet_sound_probing();
