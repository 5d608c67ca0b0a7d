#!/bin/sh
# Runs the command in a network namespace of its own whose only interface is lo, up: whatever it starts
# (servers, the device, a browser) reaches loopback and nothing else.
exec unshare -n sh -c 'ip link set lo up && exec "$@"' in_loopback_namespace "$@"
