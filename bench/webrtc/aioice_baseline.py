#!/usr/bin/python3
"""The peer's own figures for the peer-connection benchmark: python3-aioice connecting to itself on
127.0.0.1 (controlling to controlled), and the resident memory one gathered, idle aioice connection adds.
Usage: aioice_baseline.py COUNT. Prints one JSON object."""
import asyncio
import json
import sys
import time

import aioice

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]


def rss_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4


async def maybe_await(value):
    if asyncio.iscoroutine(value):
        await value


async def connect_once():
    viewer = aioice.Connection(ice_controlling=True, components=1, use_ipv6=False)
    device = aioice.Connection(ice_controlling=False, components=1, use_ipv6=False)
    await viewer.gather_candidates()
    start = time.monotonic()  # the device learns the viewer's offer here
    await device.gather_candidates()
    for a, b in ((viewer, device), (device, viewer)):
        a.remote_username, a.remote_password = b.local_username, b.local_password
        for c in b.local_candidates:
            await maybe_await(a.add_remote_candidate(c))
        await maybe_await(a.add_remote_candidate(None))
    await asyncio.gather(viewer.connect(), device.connect())
    elapsed = time.monotonic() - start
    await viewer.close()
    await device.close()
    return elapsed * 1000


async def idle_memory(count):
    before = rss_kib()
    kept = []
    for _ in range(count):
        c = aioice.Connection(ice_controlling=False, components=1, use_ipv6=False)
        await c.gather_candidates()
        kept.append(c)
    after = rss_kib()
    for c in kept:
        await c.close()
    return (after - before) / count


async def main(count):
    await connect_once()  # warm-up
    times = [await connect_once() for _ in range(count)]
    print(json.dumps({"connect_ms": times, "idle_kib": await idle_memory(count)}))


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1])))
