"""The viewer's receive path, whatever carries it: loses packets on purpose if asked, repairs the losses
with generic NACKs, and writes the frames it rebuilds; past a packet it gives up on, it goes on at the
next key frame and asks for one with a PLI. A front feeds it datagrams and calls tick() often; it
answers through the send function the front gives it."""

import random
import time

from .media import assembler, rtcp, rtp

RENACK_INTERVAL_S = 0.04
MAX_NACKS_PER_PACKET = 10
PLI_INTERVAL_S = 0.5
VIEWER_SSRC = 0x0BADCAFE


class MediaReceiver:
    def __init__(self, options, sink, key, rtx_pt, send):
        """options: drop (share of first arrivals to lose), seed, pli (ask for a key frame at the start)."""
        self.options = options
        self.sink = sink
        self.key = key
        self.rtx_pt = rtx_pt
        self.send = send
        self.ssrc = None
        self.payload_type = None
        self.assembler = assembler.Assembler()
        self.random = random.Random(options.seed)
        self.dropped = set()
        self.recovered = set()
        self.nack_tries = {}
        self.last_renack = 0.0
        self.last_pli = 0.0
        self.written_until = 0  # extended sequence number after the last packet of the frames written
        self.stats = {"packets": 0, "dropped": 0, "recovered": 0, "nacks": 0, "duplicates": 0,
                      "retransmission_packets": 0, "encrypted_packets": 0, "sender_reports": 0,
                      "malformed": 0, "skipped_packets": 0, "plis": 0}

    def summary(self):
        """Losses are counted among the packets of the frames written: the stream may go on past them,
        and what is lost after the last one is never asked for again."""
        self.stats["dropped"] = sum(1 for e in self.dropped if e < self.written_until)
        self.stats["recovered"] = sum(1 for e in self.recovered if e < self.written_until)
        self.stats["frames_complete"] = len(self.sink.frames)
        self.stats["inconsistent"] = self.assembler.inconsistent
        return self.stats

    def on_datagram(self, data):
        if rtcp.is_rtcp(data):
            self.stats["sender_reports"] += len(rtcp.sender_reports(data))
            return
        try:
            self.on_rtp(data)
        except rtp.Malformed:
            self.stats["malformed"] += 1

    def on_rtp(self, data):
        payload_type = data[1] & 0x7F if len(data) > 1 else None
        if self.rtx_pt is not None and payload_type == self.rtx_pt:
            self.stats["retransmission_packets"] += 1
            data = rtp.unwrap_rtx(data, self.payload_type, self.ssrc)
        packet = rtp.parse(data, self.key)
        if self.ssrc is None:
            self.ssrc, self.payload_type = packet.ssrc, packet.payload_type
            if self.options.pli:
                self.send(rtcp.pli(VIEWER_SSRC, self.ssrc))
        elif self.lose(packet):
            return
        self.stats["packets"] += 1
        self.stats["encrypted_packets"] += packet.encrypted
        ext = self.assembler.extend(packet.seq)
        if ext in self.dropped:
            self.recovered.add(ext)
        elif ext <= (self.assembler.highest or -1) and ext not in self.assembler.missing:
            self.stats["duplicates"] += 1
            return
        gap = self.assembler.add(packet)
        if gap:
            self.request(gap)
        self.write_frames()

    def write_frames(self):
        for frame in self.assembler.frames():
            if not self.sink.full:
                self.sink.write(frame)
                self.written_until = self.assembler.next

    def lose(self, packet):
        """Drops a share of first arrivals, never a packet asked for again."""
        ext = self.assembler.extend(packet.seq)
        if ext in self.dropped or self.random.random() >= self.options.drop:
            return False
        self.dropped.add(ext)
        return True

    def request(self, exts):
        exts = [e for e in exts if self.nack_tries.get(e, 0) < MAX_NACKS_PER_PACKET]
        if not exts:
            return
        for e in exts:
            self.nack_tries[e] = self.nack_tries.get(e, 0) + 1
        seqs = [e & 0xFFFF for e in exts]
        for start in range(0, len(seqs), 64):
            self.send(rtcp.nack(VIEWER_SSRC, self.ssrc, seqs[start:start + 64]))
            self.stats["nacks"] += 1

    def tick(self):
        """Asks again for what is still missing, at most every RENACK_INTERVAL_S; past a packet given up,
        goes on at the next key frame and asks for one."""
        now = time.monotonic()
        if now - self.last_renack < RENACK_INTERVAL_S:
            return
        self.last_renack = now
        self.request(sorted(self.assembler.missing))
        if any(self.nack_tries.get(e, 0) >= MAX_NACKS_PER_PACKET for e in self.assembler.missing):
            self.skip(now)

    def skip(self, now):
        skipped = self.assembler.skip_to_key_frame()
        self.stats["skipped_packets"] += skipped
        if skipped:
            self.write_frames()
        elif now - self.last_pli >= PLI_INTERVAL_S and self.ssrc is not None:
            self.last_pli = now
            self.stats["plis"] += 1
            self.send(rtcp.pli(VIEWER_SSRC, self.ssrc))
