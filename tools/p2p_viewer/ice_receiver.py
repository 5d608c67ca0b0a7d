"""The ICE front: an independent ICE agent (python3-aioice, controlling) on 127.0.0.1 only offers to
receive video, connects with the device's answer, and feeds what arrives on the nominated pair to the
media receiver. RTP and RTCP share the pair with STUN and are told apart by their first byte."""

import asyncio
import inspect
import ipaddress
import time

import aioice

from . import session
from .media_receiver import MediaReceiver

# aioice leaves loopback out of its host addresses; the viewer uses nothing else.
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

TICK_S = 0.01


def is_media(data):
    """RFC 7983 7: 128-191 is RTP or RTCP; 0-3 is STUN."""
    return len(data) > 0 and 128 <= data[0] <= 191


async def maybe_await(value):
    if inspect.isawaitable(value):
        await value


def loopback_candidates(lines):
    """The device's candidates the viewer may check: loopback ones only, whatever it offers."""
    for line in lines:
        candidate = aioice.Candidate.from_sdp(line[len("candidate:"):] if line.startswith("candidate:") else line)
        if candidate.transport.lower() == "udp" and ipaddress.ip_address(candidate.host).is_loopback:
            yield candidate


class IceReceiver:
    def __init__(self, args, sink, signalling):
        self.args = args
        self.sink = sink
        self.signalling = signalling
        self.conn = aioice.Connection(ice_controlling=True, components=1, use_ipv6=False)
        self.outbox = []
        self.media = None
        self.idle_since = time.monotonic()
        self.until = None  # time.monotonic() at which to stop receiving, if any

    async def run(self):
        await self.signalling.open()
        try:
            await self.connect()
            await self.signalling.report({"event": "connected"})
            await self.receive()
        finally:
            await self.conn.close()
            await self.signalling.close()
        return self.media.summary()

    async def connect(self):
        await self.conn.gather_candidates()
        lines = ["candidate:" + c.to_sdp() for c in self.conn.local_candidates]
        await self.signalling.send_offer(session.offer(self.conn.local_username, self.conn.local_password, lines,
                                                       self.args.offer_rtx))
        text, signalled = await self.signalling.answer()
        answer = session.Answer(text)
        self.conn.remote_username = answer.ufrag
        self.conn.remote_password = answer.pwd
        for candidate in loopback_candidates(answer.candidates + signalled):
            await maybe_await(self.conn.add_remote_candidate(candidate))
        await maybe_await(self.conn.add_remote_candidate(None))
        await self.conn.connect()
        self.media = MediaReceiver(self.args, self.sink, answer.key, answer.rtx_pt, self.outbox.append)

    async def receive(self):
        reader = asyncio.ensure_future(self.read())
        try:
            while self.receiving() and not reader.done():
                await asyncio.sleep(TICK_S)
                self.media.tick()
                await self.flush()
        finally:
            reader.cancel()

    def receiving(self):
        now = time.monotonic()
        within_watch = self.until is None or now < self.until
        return not self.sink.full and now - self.idle_since < self.args.idle and within_watch

    async def read(self):
        while not self.sink.full:
            data = await self.conn.recv()
            self.idle_since = time.monotonic()
            if is_media(data):
                self.media.on_datagram(data)

    async def flush(self):
        while self.outbox:
            await self.conn.send(self.outbox.pop(0))

