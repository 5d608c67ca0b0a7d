#!/bin/sh
# Runs a command inside a network namespace of its own whose loopback (the only link up) is capped at KBIT
# kbit/s by tc tbf; the command sees the cap in OV_UPLINK_CAP_KBIT. Nothing leaves the namespace.
# Usage: capped_uplink.sh KBIT COMMAND [ARGS...]
set -e
kbit=$1
shift
# tbf drops segments larger than its burst: loopback's 64 KB MTU has to come down first.
exec unshare -n sh -c 'ip link set lo mtu 1500 && ip link set lo up &&
  tc qdisc add dev lo root tbf rate "$0"kbit burst 16kb latency 300ms &&
  OV_UPLINK_CAP_KBIT=$0 exec "$@"' "$kbit" "$@"
