#!/usr/bin/env bash
# Installs the SDK of a configured build into a temporary prefix, then builds and runs the device
# program of device_program/ against it twice: once through find_package, once through pkg-config.
#   tests/install/check_install.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"

# A sanitized SDK needs the device program compiled for the same run-time libraries.
sanitize=$(sed -n 's/^OV_SANITIZE:STRING=//p' "$build/CMakeCache.txt")
cflags=${sanitize:+-fsanitize=$sanitize}

echo "== find_package"
cmake -S "$here/device_program" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_C_FLAGS="$cflags" > "$work/configure.log"
cmake --build "$work/cmake-build" > "$work/build.log"
"$work/cmake-build/device_program"

echo "== pkg-config"
export PKG_CONFIG_PATH=$(echo "$work"/prefix/lib*/pkgconfig)
# shellcheck disable=SC2046
cc $cflags -o "$work/device_program_pc" "$here/device_program/main.c" $(pkg-config --cflags --libs orvia_ipc)
"$work/device_program_pc"
