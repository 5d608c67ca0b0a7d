#!/usr/bin/python3
"""Stands in for a camera that answers web viewers with standard WebRTC (DTLS-SRTP), to test the web
console's peer-to-peer view before the camera has that path: it listens on the device's SDK-channel
downstream topic like the device does, answers each "web_" session's offer with python3-aiortc (a test peer
only), takes the viewer's trickled candidates, says "p2pConnected" once connected and sends a moving
gradient. ICE on 127.0.0.1 only.

Usage: dtls_device_peer.py --port P --cafile CA --user U --password PW --product-key PK --device-name DN
Prints "listening" once subscribed and one line per signalling step."""

import argparse
import asyncio
import fractions
import json
import os
import sys
import time

import aioice.ice
import numpy
import paho.mqtt.client as mqtt
from aiortc import RTCPeerConnection, RTCSessionDescription, VideoStreamTrack
from aiortc.sdp import candidate_from_sdp
from av import VideoFrame

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from cloud_wire import DeviceTopics, compact, require_loopback  # noqa: E402

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]
FPS = 15


class Gradient(VideoStreamTrack):
    """A picture that is not uniform and changes every frame."""

    def __init__(self):
        super().__init__()
        self.count = 0
        self.base = numpy.tile(numpy.arange(320, dtype=numpy.uint8)[numpy.newaxis, :, numpy.newaxis], (240, 1, 3))

    async def recv(self):
        await asyncio.sleep(1 / FPS)
        self.count += 1
        frame = VideoFrame.from_ndarray(numpy.roll(self.base, self.count * 4, axis=1), format="rgb24")
        frame.pts, frame.time_base = self.count, fractions.Fraction(1, FPS)
        return frame


class StandIn:
    def __init__(self, args, loop):
        self.loop = loop
        self.topics = DeviceTopics(args.product_key, args.device_name)
        self.downstream = self.topics.sys("vision/p2p/dev/data/downstream")
        self.upstream = self.topics.sys("vision/p2p/dev/data/upstream")
        self.sessions = {}
        self.client = mqtt.Client(client_id="dtls-device-peer", protocol=mqtt.MQTTv311)
        self.client.tls_set(ca_certs=args.cafile)
        self.client.username_pw_set(args.user, args.password)
        self.client.on_connect = lambda client, *unused: client.subscribe(self.downstream, qos=1)
        self.client.on_subscribe = lambda *unused: print("listening", flush=True)
        self.client.on_message = lambda client, userdata, message: loop.call_soon_threadsafe(
            asyncio.ensure_future, self.take(message.payload))
        self.client.connect("localhost", args.port, keepalive=60)
        self.client.loop_start()

    def send(self, session, message_type, **members):
        params = dict(members, messageType=message_type, sessionId=session)
        self.client.publish(self.upstream, compact({"version": "1.0", "params": params}), qos=1)
        print("sent %s for %s" % (message_type, session), flush=True)

    async def take(self, payload):
        try:
            params = json.loads(payload)["params"]
            session, kind = params["sessionId"], params["messageType"]
        except (ValueError, KeyError, TypeError):
            return
        if not str(session).startswith("web_"):
            return
        print("got %s for %s" % (kind, session), flush=True)
        if kind == "offerSdp":
            await self.answer(session, params["sdp"])
        elif kind == "candidate" and session in self.sessions:
            candidate = candidate_from_sdp(params["candidate"].split(":", 1)[1])
            candidate.sdpMid, candidate.sdpMLineIndex = params.get("sdpMid", "0"), 0
            await self.sessions[session].addIceCandidate(candidate)
        elif kind == "stopP2p" and session in self.sessions:
            await self.sessions.pop(session).close()
            self.send(session, "p2pStopped")

    async def answer(self, session, sdp):
        pc = RTCPeerConnection()
        self.sessions[session] = pc
        pc.addTrack(Gradient())

        @pc.on("iceconnectionstatechange")
        def connected():
            if pc.iceConnectionState == "completed":
                self.send(session, "p2pConnected")

        await pc.setRemoteDescription(RTCSessionDescription(sdp=sdp, type="offer"))
        await pc.setLocalDescription(await pc.createAnswer())
        self.send(session, "answerSdp", sdp=pc.localDescription.sdp)


async def run(args, seconds):
    StandIn(args, asyncio.get_running_loop())
    await asyncio.sleep(seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("--cafile", "--user", "--password", "--product-key", "--device-name"):
        parser.add_argument(name, required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--seconds", type=float, default=120)
    args = parser.parse_args()
    require_loopback("localhost", "dtls_device_peer.py")
    started = time.monotonic()
    asyncio.run(run(args, args.seconds))
    print("done after %.0f s" % (time.monotonic() - started), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
