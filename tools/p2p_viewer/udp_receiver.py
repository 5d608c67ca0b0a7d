"""Receives the camera's RTP on a loopback UDP socket, loses packets on purpose if asked, repairs the
losses with generic NACKs, and writes the frames it rebuilds."""

import random
import select
import socket
import time

from .media import assembler, rtcp, rtp

RENACK_INTERVAL_S = 0.04
MAX_NACKS_PER_PACKET = 10
VIEWER_SSRC = 0x0BADCAFE


class Receiver:
    def __init__(self, args, sink):
        self.args = args
        self.sink = sink
        self.key = bytes.fromhex(args.key)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.sock.bind(("127.0.0.1", args.port))
        self.peer = None
        self.ssrc = None
        self.payload_type = None
        self.assembler = assembler.Assembler()
        self.random = random.Random(args.seed)
        self.dropped = set()
        self.recovered = set()
        self.nack_tries = {}
        self.last_renack = 0.0
        self.stats = {"packets": 0, "dropped": 0, "recovered": 0, "nacks": 0, "duplicates": 0,
                      "retransmission_packets": 0, "encrypted_packets": 0, "sender_reports": 0,
                      "malformed": 0}

    def run(self):
        print("ready", flush=True)
        idle_since = time.monotonic()
        while not self.sink.full and time.monotonic() - idle_since < self.args.idle:
            readable, _, _ = select.select([self.sock], [], [], 0.01)
            if readable:
                data, self.peer = self.sock.recvfrom(65536)
                idle_since = time.monotonic()
                self.on_datagram(data)
            self.renack()
        self.stats["recovered"] = len(self.recovered)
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
        if self.args.rtx_pt is not None and payload_type == self.args.rtx_pt:
            self.stats["retransmission_packets"] += 1
            data = rtp.unwrap_rtx(data, self.payload_type, self.ssrc)
        packet = rtp.parse(data, self.key)
        if self.ssrc is None:
            self.ssrc, self.payload_type = packet.ssrc, packet.payload_type
            if self.args.pli:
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
        for frame in self.assembler.frames():
            self.sink.write(frame)

    def lose(self, packet):
        """Drops a share of first arrivals, never a packet asked for again."""
        ext = self.assembler.extend(packet.seq)
        if ext in self.dropped or self.random.random() >= self.args.drop:
            return False
        self.dropped.add(ext)
        self.stats["dropped"] += 1
        return True

    def request(self, exts):
        exts = [e for e in exts if self.nack_tries.get(e, 0) < MAX_NACKS_PER_PACKET]
        if not exts or self.peer is None:
            return
        for e in exts:
            self.nack_tries[e] = self.nack_tries.get(e, 0) + 1
        seqs = [e & 0xFFFF for e in exts]
        for start in range(0, len(seqs), 64):
            self.send(rtcp.nack(VIEWER_SSRC, self.ssrc, seqs[start:start + 64]))
            self.stats["nacks"] += 1

    def renack(self):
        now = time.monotonic()
        if now - self.last_renack < RENACK_INTERVAL_S:
            return
        self.last_renack = now
        self.request(sorted(self.assembler.missing))

    def send(self, data):
        self.sock.sendto(data, self.peer)
