#!/usr/bin/python3
"""A standard WebRTC viewer (python3-aiortc, a test peer only) on 127.0.0.1: a recvonly video offer with
DTLS-SRTP as a browser makes it, and H.264 decoded from what arrives.
Control on a loopback TCP port (argument), one JSON object per line:
  peer -> test: {"type": "offer", "sdp"}; later {"event": "decoded", "frames", "width", "height", "dtls"}
                once FRAMES (second argument) frames are decoded, or {"event": "failed", "error"}.
  test -> peer: {"type": "answer", "sdp"} with the device's candidates in it."""
import asyncio
import json
import sys

import aioice

# Only loopback, whatever interfaces the machine has.
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

from aiortc import RTCPeerConnection, RTCSessionDescription  # noqa: E402


async def watch(track, wanted, done):
    count = 0
    while not done.done():
        frame = await track.recv()
        count += 1
        if count >= wanted and not done.done():
            done.set_result((count, frame.width, frame.height))


async def session(reader, writer, wanted):
    def send(obj):
        writer.write((json.dumps(obj) + "\n").encode())

    pc = RTCPeerConnection()
    pc.addTransceiver("video", direction="recvonly")
    done = asyncio.get_event_loop().create_future()
    pc.on("track", lambda track: asyncio.ensure_future(watch(track, wanted, done)))
    await pc.setLocalDescription(await pc.createOffer())
    send({"type": "offer", "sdp": pc.localDescription.sdp})
    line = await reader.readline()
    if not line:
        await pc.close()
        return
    await pc.setRemoteDescription(RTCSessionDescription(sdp=json.loads(line)["sdp"], type="answer"))
    try:
        count, width, height = await asyncio.wait_for(done, 60)
        dtls = pc.getTransceivers()[0].receiver.transport.state
        send({"event": "decoded", "frames": count, "width": width, "height": height, "dtls": dtls})
    except Exception as e:  # reported to the test, which fails on it
        stats = [(s.type, getattr(s, "packetsReceived", None)) for s in (await pc.getStats()).values()]
        transport = pc.getTransceivers()[0].receiver.transport
        send({"event": "failed", "error": "%s: %s (ice %s, dtls %s, %s)" % (
            type(e).__name__, e, pc.iceConnectionState, transport.state, stats)})
    await reader.readline()
    await pc.close()


async def main():
    wanted = int(sys.argv[2])
    server = await asyncio.start_server(lambda r, w: session(r, w, wanted), "127.0.0.1", int(sys.argv[1]))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
