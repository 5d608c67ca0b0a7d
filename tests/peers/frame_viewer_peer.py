#!/usr/bin/python3
"""A viewer that receives the device's media: an aioice agent (controlling, 127.0.0.1 only) that rebuilds
frames with the camera's payload format as tools/p2p_viewer reads it.
Control on a loopback TCP port (argument), one JSON object per line:
  peer -> test: {"ufrag", "pwd", "candidates"}; then {"event": "connected"} or {"event": "failed", "error"};
                then one {"event": "frame", "len", "key", "audio", "hevc", "head": hex of the first 16 bytes}
                per complete frame; {"event": "pli_sent"} after a "pli" command.
  test -> peer: {"ufrag", "pwd", "candidates", "key"} (the device's answer; key: hex of the 16-byte media key);
                then {"cmd": "pli"} sends a picture loss indication for the stream received."""
import asyncio
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from ice_viewer_peer import connect_viewer, serve  # noqa: E402  (also keeps aioice on 127.0.0.1)
from p2p_viewer.media import assembler, rtcp, rtp  # noqa: E402


async def receive(conn, key, send, writer, state):
    frames = assembler.Assembler()
    while True:
        data = await conn.recv()
        if rtcp.is_rtcp(data):
            continue
        try:
            packet = rtp.parse(data, key)
        except rtp.Malformed:
            continue
        state["ssrc"] = packet.ssrc
        frames.add(packet)
        for frame in frames.frames():
            info = frame.describe()
            send({"event": "frame", "len": info["len"], "key": info["key"], "audio": info["audio"],
                  "hevc": info["hevc"], "head": frame.data[:16].hex()})
        await writer.drain()


async def commands(reader, conn, send, state):
    while True:
        line = await reader.readline()
        if not line:
            return
        if json.loads(line).get("cmd") == "pli" and "ssrc" in state:
            await conn.send(rtcp.pli(1, state["ssrc"]))
            send({"event": "pli_sent"})


async def session(reader, writer):
    connected = await connect_viewer(reader, writer)
    if connected is not None:
        conn, answer, send = connected
        state = {}
        asyncio.create_task(commands(reader, conn, send, state))
        await receive(conn, bytes.fromhex(answer["key"]), send, writer, state)


if __name__ == "__main__":
    asyncio.run(serve(session))
