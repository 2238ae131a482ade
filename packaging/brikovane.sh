#!/bin/sh
# Starts the game from its data folder: it reads zumbla.dat from the working directory, and
# the music synthesiser finds patches.dat beside the program.
here=$(dirname "$(readlink -f "$0")")
cd "$here/../lib/brikovane" || exit 1
exec ./brikovane "$@"
