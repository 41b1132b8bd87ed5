#!/usr/bin/env bash
# Configures and builds Tolvane with its tests into build/ (Ninja).
#   TOLVANE_BUILD_DIR   build directory (default: <repo>/build)
#   TOLVANE_BUILD_TYPE  CMake build type (default: RelWithDebInfo)
# Arguments are passed to `cmake --build`, e.g. `scripts/build.sh --target tolvane`.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${TOLVANE_BUILD_DIR:-$repo/build}
build_type=${TOLVANE_BUILD_TYPE:-RelWithDebInfo}

# A build directory made earlier with another generator cannot be reused.
if [[ -f "$build_dir/CMakeCache.txt" ]] &&
    ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build_dir/CMakeCache.txt"; then
    echo "build: $build_dir was configured with another generator; configuring it afresh"
    rm -rf "$build_dir/CMakeCache.txt" "$build_dir/CMakeFiles"
fi

cmake -S "$repo" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE="$build_type" \
    -DBUILD_TESTING=ON
cmake --build "$build_dir" -j"$(nproc)" "$@"
