// sound_server.h -- what the sound server's client library leaves behind, kept in a folder of
// the game's own. ALSA's default device may lead to PulseAudio's client library (the pulse
// plugin, as a desktop configures it), which makes a runtime folder wherever XDG_RUNTIME_DIR
// does not give it one of the user's own: a folder in /tmp and a link to it in HOME when the
// variable is not set, the named folder and its parents when it is missing, and a line of its
// own when the folder belongs to another user (as su leaves it). No server of the user's can be
// listening in any of these, so the game names a fresh folder of its own in PULSE_RUNTIME_PATH
// instead and removes it once the sound device has started. A server the client finds another
// way (PULSE_SERVER, the X display's property, client.conf) is found as before, and where an
// earlier client or server left its runtime link in HOME nothing is changed.
#pragma once

// Before any other thread reads the environment: it is not safe to change beside one. Does
// nothing where XDG_RUNTIME_DIR names a folder of the user's, PULSE_RUNTIME_PATH is set
// already, or no folder can be made in TMPDIR (or /tmp).
void keep_sound_server_folder_private();

// Removes the folder, and the lock file that the client makes in it when it tries to start a
// server. Takes no lock and allocates nothing, so the thread that takes the closing signals can
// call it while any other thread is anywhere. Does nothing when there is no folder, or once it
// has been removed.
void remove_sound_server_folder();
