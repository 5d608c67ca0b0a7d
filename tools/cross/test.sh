#!/usr/bin/env bash
# Cross builds the SDK, the demo and the tests for an ARM camera and runs the tests under qemu-user. The
# test peers (mosquitto, nginx, coturn, ffmpeg, the Python peers, the media maker) run natively and meet
# the emulated programs on loopback; programs built here that a test starts run through the emulator too.
#   tools/cross/test.sh armhf|arm64              every test
#   tools/cross/test.sh armhf|arm64 --reduced    the server-free tests, one live push of the demo to nginx
#                                                and one peer-to-peer viewer of the demo (what CI runs)
# OV_CROSS_TIME_SCALE (default 4) stretches the tests' time-outs for the emulator; OV_JOBS the parallelism.
set -euo pipefail
cd "$(dirname "$0")/../.."
arch=${1:-}
case "$arch" in
  armhf) triple=arm-linux-gnueabihf ;;
  arm64) triple=aarch64-linux-gnu ;;
  *) echo "usage: tools/cross/test.sh armhf|arm64 [--reduced]" >&2; exit 2 ;;
esac
reduced=0
[ "${2:-}" = "--reduced" ] && reduced=1
jobs=${OV_JOBS:-$(nproc)}
dir=build/cross-$arch

bash tools/setup.sh
bash tools/cross/setup.sh "$arch"

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$triple.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOV_BUILD_BENCH=OFF -DOV_TEST_TIME_SCALE="${OV_CROSS_TIME_SCALE:-4}"
if [ $reduced -eq 1 ]; then
  cmake --build "$dir" -j "$jobs" --target ov_server_free_tests demo_cloud_test
else
  cmake --build "$dir" -j "$jobs"
fi

run_ctest() {
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@"
}
if [ $reduced -eq 1 ]; then
  run_ctest -LE peer -E '_NOT_BUILT$'  # peer tests that this run does not build
  run_ctest -R '^DemoCloud\.LivePushDecodesAndSwitchesToTheSubStream$|^DemoP2p\.LiveStreamStopsWithTheLastViewer$'
else
  run_ctest
fi
