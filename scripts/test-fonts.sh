#!/usr/bin/env bash
# Fetches the Debian font packages that the tests' font set-ups use and unpacks each into a
# folder of its own under the cache folder, never installing them system-wide: a font
# installed for the whole machine would change what every other test renders.
#   TOLVANE_TEST_FONTS  the cache folder (default: <build dir>/test-fonts)
# A second run finds the packages unpacked and does nothing. Prints the cache folder.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TOLVANE_BUILD_DIR:-$repo/build}
cache=${TOLVANE_TEST_FONTS:-$build_dir/test-fonts}

PACKAGES=(fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji fonts-urw-base35 fonts-hanazono)

mkdir -p "$cache"
for package in "${PACKAGES[@]}"; do
    [[ -f "$cache/$package/.unpacked" ]] && continue
    download=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-fonts.XXXXXX")
    # apt's sandbox user must be able to write where the package lands.
    chmod 755 "$download"
    if ! (cd "$download" && apt-get download -q "$package" >/dev/null 2>&1); then
        rm -rf "$download"
        echo "test-fonts: could not download $package; the tests that need it will skip" >&2
        continue
    fi
    rm -rf "$cache/$package"
    dpkg-deb -x "$download"/*.deb "$cache/$package"
    rm -rf "$download"
    touch "$cache/$package/.unpacked"
done
echo "$cache"
