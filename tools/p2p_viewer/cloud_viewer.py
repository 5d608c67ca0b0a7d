"""The viewer as cloud and viewer at once, through the broker (mqtt_signalling.py): it announces itself
with "StartP2PStreaming", offers, trickles its candidates, takes the device's answer and candidates,
connects over ICE on 127.0.0.1, asks for the stream, watches, and says goodbye. It times each step."""

import asyncio
import json
import time

from . import session
from .ice_receiver import IceReceiver, loopback_candidates, maybe_await
from .media_receiver import MediaReceiver
from .viewer_text import binding_with_text

# The orders in which the device may get a viewer's first messages.
ORDERS = {
    "config": ("start", "offer", "candidates"),
    "offer-first": ("offer", "start", "candidates"),
    "candidates-first": ("start", "candidates", "offer"),
}
ANSWER_TIMEOUT_S = 10
CANDIDATE_SETTLE_S = 0.05  # more of the device's candidates may follow its first one this closely
STOPPED_TIMEOUT_S = 10


class CloudViewer(IceReceiver):
    def __init__(self, args, sink, signalling):
        super().__init__(args, sink, signalling)
        self.answer = None
        self.timings = {}
        self.marks = {}
        self.events = []

    def mark(self, name):
        self.marks[name] = time.monotonic()

    def elapsed_ms(self, since, until):
        self.timings["%s_to_%s_ms" % (since, until)] = round((self.marks[until] - self.marks[since]) * 1000, 1)

    async def run(self):
        await self.signalling.open()
        try:
            await self.connect()
            await self.watch()
            await self.leave()
        except ConnectionError as e:
            # The device may end the session first: what came until then is still reported and written.
            if self.media is None:
                raise
            self.events.append("ended: %s" % e)
            print("the session ended:", e, flush=True)
        finally:
            await self.conn.close()
            await self.signalling.close()
        return self.summary()

    async def connect(self):
        await self.negotiate()
        lines = self.answer.candidates + await self.device_candidates()
        self.mark("candidates")
        for candidate in loopback_candidates(lines):
            await maybe_await(self.conn.add_remote_candidate(candidate))
        await maybe_await(self.conn.add_remote_candidate(None))
        await self.conn.connect()
        self.mark("ice")
        self.elapsed_ms("answer", "ice")
        self.elapsed_ms("candidates", "ice")
        await self.expect("p2pConnected", ANSWER_TIMEOUT_S)
        self.media = MediaReceiver(self.args, self.sink, self.answer.key, self.answer.rtx_pt, self.outbox.append)

    async def negotiate(self):
        """Start call, offer and candidates in the chosen order; then the device's answer."""
        await self.conn.gather_candidates()
        offer = session.offer(self.conn.local_username, self.conn.local_password, [], self.args.offer_rtx,
                              trickle=True)
        steps = {"start": self.signalling.start_call, "offer": lambda: self.signalling.send_offer(offer),
                 "candidates": self.send_candidates}
        for step in ORDERS[self.args.order]:
            if step == "offer":
                self.mark("offer")
            steps[step]()
        self.answer = session.Answer((await self.expect("answerSdp", ANSWER_TIMEOUT_S))["sdp"])
        self.mark("answer")
        self.elapsed_ms("offer", "answer")
        if self.signalling.offer_echo_at is not None:
            self.marks["offer_delivered"] = self.signalling.offer_echo_at
            self.elapsed_ms("offer_delivered", "answer")
        self.conn.remote_username = self.answer.ufrag
        self.conn.remote_password = self.answer.pwd

    def send_candidates(self):
        for candidate in self.conn.local_candidates:
            self.signalling.send_candidate("candidate:" + candidate.to_sdp())

    async def device_candidates(self):
        """The device's candidate lines: its first, and whatever follows that within the settle time."""
        lines = [(await self.expect("candidate", ANSWER_TIMEOUT_S))["candidate"]]
        settle = time.monotonic() + CANDIDATE_SETTLE_S
        while time.monotonic() < settle:
            try:
                lines.append((await self.expect("candidate", settle - time.monotonic()))["candidate"])
            except ConnectionError:
                break
        return lines

    async def expect(self, message_type, timeout):
        """The device's next message of that type; the others on the way are noted as events."""
        deadline = time.monotonic() + timeout
        while True:
            params = await self.signalling.next(max(deadline - time.monotonic(), 0))
            if params.get("messageType") == message_type:
                return params
            self.events.append(params.get("messageType"))

    async def watch(self):
        self.signalling.send("startStreaming")
        self.mark("start")
        self.idle_since = self.marks["start"]
        self.until = self.marks["start"] + self.args.watch if self.args.watch else None
        print("asked for the stream", flush=True)
        await self.receive()

    async def leave(self):
        if self.args.stop_streaming:
            await self.send_text("stopStreaming")
            print("sent stopStreaming", flush=True)
            await asyncio.sleep(self.args.linger)
        if self.args.stop_p2p:
            self.signalling.send("stopP2p")
            await self.expect("p2pStopped", STOPPED_TIMEOUT_S)
            print("the device said p2pStopped", flush=True)

    async def send_text(self, message_type):
        if not self.conn.local_candidates:
            raise ConnectionError("the device closed the session before %s" % message_type)
        text = json.dumps({"params": {"messageType": message_type, "sessionId": self.signalling.session}})
        local = self.conn.local_candidates[0]
        await self.conn.send(binding_with_text(text, self.conn.local_username, self.answer.ufrag, self.answer.pwd,
                                               local.priority))

    def summary(self):
        stats = self.media.summary()
        if self.sink.first_frame_at is not None:
            self.marks["first_frame"] = self.sink.first_frame_at
            self.elapsed_ms("start", "first_frame")
        stats.update(self.timings, lost=len(self.media.nack_tries), missing=len(self.media.assembler.missing),
                     events=self.events)
        return stats
