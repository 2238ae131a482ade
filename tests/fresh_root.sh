# fresh_root.sh -- fresh Debian roots for the scripts that test on machines that have nothing yet
# (source it; set `tool` to the script's name, and `release`, `log` and `started` as it goes):
#   check_fresh_roots COMMAND...   says in one line, status 1, what this machine lacks to run
#   debian_mirror                  the Debian archive that this machine's apt uses, as apt says
#   make_root TARBALL              unpacks an mmdebstrap tarball into a new folder, `root`
#   clone DIR                      clones the commit under test (`commit`) into DIR
#   in_root COMMAND [--net]        runs COMMAND in `root` as a fresh login would, appending its
#                                  output to `log`; --net gives it no network and processes and
#                                  mounts of its own (which end with it), for builds. With
#                                  in_root_exec=yes, in a subshell, the subshell becomes COMMAND.
#   remove_root                    removes `root`, which nothing is mounted in
#   say, fail                      a line with the time since `started`; a failure with the log

check_fresh_roots() {
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
        echo "$tool: needs root to make and enter the fresh roots: run it as root, or install sudo (apt-get install sudo) and allow this user to use it" >&2
        return 1
    fi
    if [ -z "$(debian_mirror)" ]; then
        echo "$tool: apt takes nothing from a Debian archive: add one, such as 'deb http://deb.debian.org/debian bookworm main' in /etc/apt/sources.list" >&2
        return 1
    fi
    for command in "$@"; do
        command -v "$command" >/dev/null 2>&1 || [ -x "/usr/sbin/$command" ] || {
            echo "$tool: $command is not installed: sh scripts/deps.sh --test installs it" >&2
            return 1
        }
    done
}

# Every release comes from the one archive: apt's own index targets name it, whatever the form
# of the sources files. The label tells Debian's archive from its security archive and others.
debian_mirror() {
    apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 'Label: Debian' 2>/dev/null | head -n 1
}

say() { echo "$tool: [$(( $(date +%s) - started )) s] ${release:-}: $*"; }
fail() {
    echo "$tool: ${release:-}: $*" >&2
    if [ -n "${log:-}" ] && [ -f "$log" ]; then
        echo "$tool: the last lines of $log:" >&2
        tail -n 40 "$log" >&2
    fi
    exit 1
}

root=""
make_root() {
    root=$(mktemp -d "/var/tmp/brikovane-$release.XXXXXX")
    chmod 755 "$root"   # a root folder as a machine's: users such as _apt and man pass through it
    tar -C "$root" -xf "$1" || fail "cannot unpack $1"
    mkdir -p "$root/build"
}

clone() {
    git clone -q "$source_dir" "$1" >>"$log" 2>&1 && git -C "$1" checkout -q --detach "$commit" ||
        fail "git clone into $1 failed"
}

# The root's /proc and /dev/shm are mounted in a mount namespace of the command's own, so they
# go when it ends, and removing the root never reaches the host's. Without --net the command
# shares this machine's network, and so the test's X display; its process keeps the id that the
# caller sees, through every exec to the game.
in_root() {
    if [ "${2:-}" = --net ]; then
        set -- "$1" --net --uts --pid --fork
    else
        set -- "$1"
    fi
    command=$1
    shift
    run=""
    [ "${in_root_exec:-}" != yes ] || run=exec
    $run env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive ${DISPLAY:+DISPLAY=$DISPLAY} \
        unshare --mount "$@" /bin/sh -c '
            mount -t proc proc "$0/proc" && mount -t tmpfs tmpfs "$0/dev/shm" || exit 1
            exec chroot "$0" /bin/sh -c "$1"' "$root" "$command" >>"$log" 2>&1
}

remove_root() {
    [ -n "$root" ] || return 0
    if grep -q " $root/" /proc/mounts; then
        echo "$tool: $root is left behind: something is still mounted in it" >&2
    else
        rm -rf --one-file-system "$root"
    fi
    root=""
}
