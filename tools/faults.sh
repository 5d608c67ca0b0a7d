#!/usr/bin/env bash
# Measures how the demo device rides out broker faults (killed, hung) and a live push under a capped uplink,
# inside a network namespace of its own with only loopback up: nothing leaves it. Prints a table; options
# go to tools/faults/broker_faults.py (--kill-reps N --down-s S --hang-reps N --push-reps N
# --uplink-kbit K --timeout-s S --build DIR). Needs demo and live_push_stall_test built in build/asan.
# Usage: bash tools/faults.sh [OPTION...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec unshare -n sh -c 'ip link set lo up && exec /usr/bin/python3 "$0"/tools/faults/broker_faults.py "$@"' \
  "$root" "$@"
