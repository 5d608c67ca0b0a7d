#!/usr/bin/python3
"""An independent ICE agent playing the viewer: python3-aioice, controlling, on 127.0.0.1 only.
Control on a loopback TCP port (argument), one JSON object per line:
  peer -> test: {"ufrag", "pwd", "candidates"}; then {"event": "connected"} or {"event": "failed", "error"};
                {"event": "sent"} after a send command.
  test -> peer: {"ufrag", "pwd", "candidates"} (the device's answer); {"cmd": "send", "hex": ...} sends a
                datagram on the nominated pair."""
import asyncio
import json
import os
import sys

import aioice

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
# The viewer's own ICE helpers (and its restriction of aioice to 127.0.0.1).
from p2p_viewer.ice_receiver import loopback_candidates, maybe_await  # noqa: E402


async def connect_viewer(reader, writer):
    """Offers this agent's ICE parameters, takes the device's answer and connects. (connection, answer, send)
    once connected; None after a readiness probe or a failure (reported)."""
    def send(obj):
        writer.write((json.dumps(obj) + "\n").encode())

    conn = aioice.Connection(ice_controlling=True, components=1, use_ipv6=False)
    await conn.gather_candidates()
    send({"ufrag": conn.local_username, "pwd": conn.local_password,
          "candidates": ["candidate:" + c.to_sdp() for c in conn.local_candidates]})
    try:
        line = await reader.readline()
    except OSError:
        line = b""
    if not line:  # a readiness probe connects and leaves without a word
        await conn.close()
        return None
    answer = json.loads(line)
    conn.remote_username = answer["ufrag"]
    conn.remote_password = answer["pwd"]
    for candidate in loopback_candidates(answer["candidates"]):
        await maybe_await(conn.add_remote_candidate(candidate))
    await maybe_await(conn.add_remote_candidate(None))
    try:
        await conn.connect()
        send({"event": "connected"})
    except Exception as e:  # reported to the test, which fails on it
        send({"event": "failed", "error": str(e)})
        return None
    return conn, answer, send


async def session(reader, writer):
    connected = await connect_viewer(reader, writer)
    if connected is None:
        return
    conn, _, send = connected
    while True:
        line = await reader.readline()
        if not line:
            break
        cmd = json.loads(line)
        if cmd.get("cmd") == "send":
            await conn.send(bytes.fromhex(cmd["hex"]))
            send({"event": "sent"})
    await conn.close()


async def serve(handler):
    """Runs handler for every control connection on the loopback port given as argument."""
    server = await asyncio.start_server(handler, "127.0.0.1", int(sys.argv[1]))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(serve(session))
