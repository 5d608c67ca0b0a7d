#!/usr/bin/python3
"""A viewer that receives the device's media: an aioice agent (controlling, 127.0.0.1 only) that rebuilds
frames with the camera's payload format as tools/p2p_viewer reads it.
Control on a loopback TCP port (argument), one JSON object per line:
  peer -> test: {"ufrag", "pwd", "candidates"}; then {"event": "connected"} or {"event": "failed", "error"};
                then one {"event": "frame", "len", "key", "audio", "hevc", "head": hex of the first 16 bytes}
                per complete frame.
  test -> peer: {"ufrag", "pwd", "candidates", "key"} (the device's answer; key: hex of the 16-byte media key)."""
import asyncio
import json
import os
import sys

import aioice

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from ice_viewer_peer import from_line, maybe_await  # noqa: E402  (also keeps aioice on 127.0.0.1)
from p2p_viewer.media import assembler, rtp  # noqa: E402


def is_rtp(data):
    # RFC 7983: RTP/RTCP start with 128..191; RTCP packet types 192..223 follow.
    return len(data) >= 12 and 128 <= data[0] <= 191 and not 192 <= data[1] <= 223


async def receive(conn, key, send, writer):
    frames = assembler.Assembler()
    while True:
        data = await conn.recv()
        if not is_rtp(data):
            continue
        try:
            frames.add(rtp.parse(data, key))
        except rtp.Malformed:
            continue
        for frame in frames.frames():
            info = frame.describe()
            send({"event": "frame", "len": info["len"], "key": info["key"], "audio": info["audio"],
                  "hevc": info["hevc"], "head": frame.data[:16].hex()})
        await writer.drain()


async def session(reader, writer):
    def send(obj):
        writer.write((json.dumps(obj) + "\n").encode())

    conn = aioice.Connection(ice_controlling=True, components=1, use_ipv6=False)
    await conn.gather_candidates()
    send({"ufrag": conn.local_username, "pwd": conn.local_password,
          "candidates": ["candidate:" + c.to_sdp() for c in conn.local_candidates]})
    line = await reader.readline()
    if not line:  # a readiness probe connects and leaves without a word
        await conn.close()
        return
    answer = json.loads(line)
    conn.remote_username = answer["ufrag"]
    conn.remote_password = answer["pwd"]
    for candidate in answer["candidates"]:
        await maybe_await(conn.add_remote_candidate(from_line(candidate)))
    await maybe_await(conn.add_remote_candidate(None))
    try:
        await conn.connect()
    except Exception as e:  # reported to the test, which fails on it
        send({"event": "failed", "error": str(e)})
        return
    send({"event": "connected"})
    await receive(conn, bytes.fromhex(answer["key"]), send, writer)


async def main():
    server = await asyncio.start_server(session, "127.0.0.1", int(sys.argv[1]))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
