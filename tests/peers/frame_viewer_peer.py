#!/usr/bin/python3
"""A viewer that receives the device's media: an aioice agent (controlling, 127.0.0.1 only) that rebuilds
frames with the camera's payload format as tools/p2p_viewer reads it.
Control on a loopback TCP port (argument), one JSON object per line:
  peer -> test: {"ufrag", "pwd", "candidates"}; then {"event": "connected"} or {"event": "failed", "error"};
                then one {"event": "frame", "len", "key", "audio", "hevc", "head": hex of the first 16 bytes}
                per complete frame.
  test -> peer: {"ufrag", "pwd", "candidates", "key"} (the device's answer; key: hex of the 16-byte media key)."""
import asyncio
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from ice_viewer_peer import connect_viewer  # noqa: E402  (also keeps aioice on 127.0.0.1)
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
    connected = await connect_viewer(reader, writer)
    if connected is not None:
        conn, answer, send = connected
        await receive(conn, bytes.fromhex(answer["key"]), send, writer)


async def main():
    server = await asyncio.start_server(session, "127.0.0.1", int(sys.argv[1]))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
