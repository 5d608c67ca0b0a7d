#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need (nothing when all are present), then
# the web console's npm packages (nothing when they are current).
#   tools/setup.sh --cross armhf|arm64   also what an ARM cross build needs (tools/cross/setup.sh)
set -euo pipefail

if [ "${1:-}" = "--cross" ]; then
  bash "$(dirname "$0")/cross/setup.sh" "${2:-}"
fi

PACKAGES=(
  build-essential cmake pkg-config git openssl ca-certificates
  libmbedtls-dev libcjson-dev libevent-dev libsrtp2-dev libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev
  mosquitto mosquitto-clients nginx libnginx-mod-rtmp ffmpeg coturn
  python3 python3-paho-mqtt python3-aioice python3-cryptography python3-aiohttp
  chromium chromium-driver python3-selenium iproute2 python3-aiortc python3-av python3-numpy
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# npm comes with some builds of nodejs and as a package of its own with Debian's.
command -v npm >/dev/null || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # Packaged services must not hold the ports or files our own instances use.
  for svc in mosquitto nginx coturn; do
    $SUDO systemctl disable --now "$svc" >/dev/null 2>&1 || true
  done
fi

# The web console's browser-side library (hls.js) from the npm registry, at the version the lock file names.
bash "$(dirname "$0")/web_console/build.sh"
