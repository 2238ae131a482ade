#!/bin/sh
# build_library.sh -- fetches the game library's source from the Debian archive and builds it
# with clang, AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage, so that a
# fault inside the library's loader, mixer or synthesiser is a finding of the fuzzers.
# Usage: build_library.sh OUTPUT_DIR   (the static library and headers land in OUTPUT_DIR/prefix)
# A second run with the same OUTPUT_DIR does nothing. Only the core library is built: no
# examples, tools, documentation, add-ons, X11 or sound drivers (the fuzzers bring their own).
set -e
out="${1:?usage: build_library.sh OUTPUT_DIR}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
prefix="$out/prefix"
# The library shifts negative sample values left on purpose (its mixer's volume tables), which
# every compiler it is built with does as a multiplication: that one check is left out.
flags="-fsanitize=address,undefined -fno-sanitize=shift-base -fno-sanitize-recover=undefined"
flags="$flags -fsanitize=fuzzer-no-link -fno-omit-frame-pointer -g -O1"
stamp="$prefix/built-with"
if [ -f "$prefix/lib/liballeg.a" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$flags" ]; then
    exit 0
fi

fail() {
    echo "build_library.sh: $*" >&2
    exit 1
}

# The source package of the release this machine runs, through apt, which checks it against
# the archive's signed index (Debian's archive key), from the Debian archive that apt already
# takes the release's packages from. apt runs on a state of its own in OUTPUT_DIR/apt (its own
# deb-src entry, package lists and cache), so no root is needed and nothing on the machine
# changes. Debian's patch tarball of the library is not served for 12 or 13, so only the
# upstream tarball is used, checked once more against the .dsc.
fetch_source() {
    . /etc/os-release
    release="${VERSION_CODENAME:?}"
    uri=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' 'Label: Debian' "Codename: $release" | head -n 1)
    [ -n "$uri" ] || fail "apt takes $release from no Debian archive, to fetch the library's source from"
    apt="$out/apt"
    rm -rf "$apt" "$out/download"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources" "$apt/preferences" "$out/download"
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$uri" "$release" >"$apt/sources/library.sources"
    set -- -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/sources" \
        -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts="$apt/preferences" \
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Debug::NoLocking=1
    # As root, apt fetches as its own user _apt, which may not write into a build folder.
    [ "$(id -u)" -ne 0 ] || set -- "$@" -o APT::Sandbox::User=root
    apt-get "$@" update >"$out/download/apt.log" 2>&1 ||
        fail "cannot read the source index of $release from $uri: see $out/download/apt.log"
    (cd "$out/download" && apt-get "$@" source --download-only allegro4.4 >>"$out/download/apt.log" 2>&1) || true
    dsc="$(ls "$out"/download/allegro4.4_*.dsc 2>/dev/null | head -n 1)"
    orig="$(ls "$out"/download/allegro4.4_*.orig.tar.* 2>/dev/null | head -n 1)"
    [ -n "$dsc" ] && [ -n "$orig" ] ||
        fail "cannot fetch the library's source (apt-get source allegro4.4 for $release): see $out/download/apt.log"
    sum="$(sha256sum "$orig" | awk '{print $1}')"
    grep -q "$sum $(stat -c %s "$orig") $(basename "$orig")" "$dsc" ||
        fail "$(basename "$orig") does not match its checksum in $(basename "$dsc")"
    rm -rf "$out/source"
    mkdir -p "$out/source"
    tar -xf "$orig" -C "$out/source" --strip-components=1
}

[ -f "$out/source/CMakeLists.txt" ] || fetch_source

command -v clang >/dev/null || fail "clang is needed to build the library for the fuzzers"
rm -rf "$out/build" "$prefix"
cmake -S "$out/source" -B "$out/build" -DCMAKE_C_COMPILER=clang -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="$flags -w" -DCMAKE_INSTALL_PREFIX="$prefix" -DSHARED=OFF -DWANT_MODULES=OFF \
    -DWANT_X11=OFF -DWANT_OSS=OFF -DWANT_ALSA=OFF -DWANT_JACK=OFF -DWANT_SGIAUDIO=OFF \
    -DWANT_LINUX_CONSOLE=OFF -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF \
    -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF >"$out/cmake.log" 2>&1 ||
    fail "cannot configure the library's build: see $out/cmake.log"
cmake --build "$out/build" -j "$(nproc)" --target allegro >"$out/build.log" 2>&1 ||
    fail "cannot build the library: see $out/build.log"
mkdir -p "$prefix/lib" "$prefix/include"
cp "$out"/build/lib/liballeg.a "$prefix/lib/"
cp -r "$out"/source/include/. "$prefix/include/"
cp -r "$out"/build/include/. "$prefix/include/"
echo "$flags" >"$stamp"
