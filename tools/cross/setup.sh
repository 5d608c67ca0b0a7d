#!/usr/bin/env bash
# Installs what a cross build for an ARM camera needs: Debian's cross compiler, qemu-user, and a private
# sysroot holding the target's -dev packages (mbedtls, cJSON, libevent, GoogleTest, libsrtp2). The target's
# packages come through Debian multiarch but are only downloaded and unpacked (dpkg-deb -x), never
# installed: libevent-dev of another architecture cannot be installed beside the host's.
#   tools/cross/setup.sh armhf|arm64     prints nothing when all is present
# The sysroot lands in ${OV_CROSS_ROOT:-/opt/orvia-cross}/<triple>, where cmake/toolchains/ looks for it.
set -euo pipefail
arch=${1:-}
case "$arch" in
  armhf) triple=arm-linux-gnueabihf ;;
  arm64) triple=aarch64-linux-gnu ;;
  *) echo "usage: tools/cross/setup.sh armhf|arm64" >&2; exit 2 ;;
esac
sysroot=${OV_CROSS_ROOT:-/opt/orvia-cross}/$triple

HOST_PACKAGES=("g++-$triple" qemu-user)
# Each -dev package with the run-time libraries its .so links point at, and what those link against.
TARGET_PACKAGES=(
  libmbedtls-dev libmbedtls14 libmbedx509-1 libmbedcrypto7
  libcjson-dev libcjson1
  libevent-dev libevent-core-2.1-7 libevent-pthreads-2.1-7
  libgtest-dev libgmock-dev
  libsrtp2-dev libsrtp2-1 libnspr4 libnss3 libsqlite3-0
)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

missing=()
for pkg in "${HOST_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
known_arch=1
dpkg --print-foreign-architectures | grep -qx "$arch" || known_arch=0
if [ ${#missing[@]} -gt 0 ] || [ $known_arch -eq 0 ]; then
  [ $known_arch -eq 0 ] && $SUDO dpkg --add-architecture "$arch"
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "cross setup: installing ${missing[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The stamp names every package with its version, so a changed list or a security update refreshes it.
wanted=$(apt-cache policy "${TARGET_PACKAGES[@]/%/:$arch}" |
  awk -v suffix=":$arch:" '/^[^ ]/ {name = $1; sub(suffix "$", "", name)} /Candidate:/ {print name "=" $2}')
[ -f "$sysroot/.packages" ] && [ "$(cat "$sysroot/.packages")" = "$wanted" ] && exit 0

echo "cross setup: unpacking the $arch packages into $sysroot"
work=$(mktemp -d)
chmod 755 "$work"  # apt fetches as its own user
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -qq $(echo "$wanted" | sed "s/=/:$arch=/"))
$SUDO rm -rf "$sysroot"
$SUDO mkdir -p "$sysroot"
for deb in "$work"/*.deb; do
  $SUDO dpkg-deb -x "$deb" "$sysroot"
done
echo "$wanted" | $SUDO tee "$sysroot/.packages" >/dev/null
