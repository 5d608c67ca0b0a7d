#!/usr/bin/env bash
# What the SDK costs a camera's flash: builds the SDK for armhf (Thumb-2) and for x86-64 with -Os and
# section garbage collection, installs it, builds the device program of tests/install/device_program/
# (both SDKs, the cloud's messages routed to the camera SDK) against the installed SDK, and prints text,
# data and bss per library and for that program, and the program's stripped size.
#   tools/size_report.sh [armhf] [x86-64]     default: both
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${OV_JOBS:-$(nproc)}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(armhf x86-64)
flags="-ffunction-sections -fdata-sections"

bash tools/setup.sh
report() {  # name toolchain_file size_tool strip_tool
  local name=$1 toolchain=$2 size=$3 strip=$4
  local dir=$root/build/size-$name prefix=$root/build/size-$name/prefix
  local toolchain_arg=()
  [ -n "$toolchain" ] && toolchain_arg=(-DCMAKE_TOOLCHAIN_FILE="$root/$toolchain")
  cmake -S . -B "$dir/sdk" "${toolchain_arg[@]}" -DCMAKE_BUILD_TYPE=MinSizeRel -DOV_BUILD_TESTS=OFF \
    -DOV_BUILD_BENCH=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" > "$dir.log" 2>&1
  cmake --build "$dir/sdk" -j "$jobs" >> "$dir.log" 2>&1
  cmake --install "$dir/sdk" --prefix "$prefix" >> "$dir.log" 2>&1
  # The package named by its folder: a cross build looks for packages inside the target's sysroot only.
  local package
  package=$(dirname "$(ls "$prefix"/lib*/cmake/OrviaCamera/OrviaCameraConfig.cmake)")
  cmake -S tests/install/device_program -B "$dir/device" "${toolchain_arg[@]}" -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DOrviaCamera_DIR="$package" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-Wl,--gc-sections" >> "$dir.log" 2>&1
  cmake --build "$dir/device" >> "$dir.log" 2>&1
  "$strip" -o "$dir/device_program.stripped" "$dir/device/device_program"

  echo "== $name (-Os, -ffunction-sections -fdata-sections, -Wl,--gc-sections)"
  printf "%-24s %10s %8s %8s %10s\n" what text data bss text+data
  local total_text=0 total_data=0
  for lib in "$prefix"/lib*/lib*.a; do
    read -r text data bss _ < <("$size" -t "$lib" | tail -1)
    printf "%-24s %10d %8d %8d %10d\n" "$(basename "$lib" .a)" "$text" "$data" "$bss" $((text + data))
    total_text=$((total_text + text)); total_data=$((total_data + data))
  done
  printf "%-24s %10d %8d %8s %10d\n" "all libraries" "$total_text" "$total_data" "" $((total_text + total_data))
  read -r text data bss _ < <("$size" "$dir/device/device_program" | tail -1)
  printf "%-24s %10d %8d %8d %10d\n" "device program" "$text" "$data" "$bss" $((text + data))
  printf "%-24s %10d bytes\n" "device program, stripped" "$(stat -c %s "$dir/device_program.stripped")"
}

for target in "${targets[@]}"; do
  case "$target" in
    armhf) bash tools/cross/setup.sh armhf
           report armhf cmake/toolchains/arm-linux-gnueabihf.cmake arm-linux-gnueabihf-size arm-linux-gnueabihf-strip ;;
    x86-64) report x86-64 "" size strip ;;
    *) echo "usage: tools/size_report.sh [armhf] [x86-64]" >&2; exit 2 ;;
  esac
done
