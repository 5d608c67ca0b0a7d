#!/usr/bin/env bash
# Measures how the demo device rides out broker faults (killed, hung), inside a network namespace of its
# own with only loopback up: nothing leaves it. Prints a table; options go to tools/faults/broker_faults.py
# (--kill-reps N --down-s S --hang-reps N --timeout-s S --build DIR). Needs the demo built in build/asan.
# Usage: bash tools/faults.sh [OPTION...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec unshare -n sh -c 'ip link set lo up && exec /usr/bin/python3 "$0"/tools/faults/broker_faults.py "$@"' \
  "$root" "$@"
