"""Frames rebuilt from packets in sequence order, with the losses they still wait for."""

from . import rtp

# Packets asked for before a first arrival that does not start a frame: the start of that frame was lost.
BACKFILL = 64


class Frame:
    def __init__(self, packets):
        first = packets[0]
        self.flags = first.flags & ~rtp.FIRST_PACKET
        self.audio_byte = first.audio_byte
        self.timestamp = first.timestamp
        self.data = b"".join(p.share for p in packets)
        self.encrypted_packets = sum(1 for p in packets if p.encrypted)

    @property
    def audio(self):
        return bool(self.flags & rtp.AUDIO)

    def describe(self):
        return {
            "len": len(self.data),
            "timestamp": self.timestamp,
            "key": bool(self.flags & rtp.KEY_FRAME),
            "audio": self.audio,
            "hevc": bool(self.flags & rtp.HEVC),
            "aac": bool(self.flags & rtp.AAC),
            "audio_byte": self.audio_byte,
            "stereo": bool(self.audio_byte & rtp.STEREO),
            "encrypted_packets": self.encrypted_packets,
        }


class Assembler:
    """Keeps packets by extended sequence number and hands out complete frames in order."""

    def __init__(self):
        self.base = None
        self.highest = None
        self.packets = {}
        self.next = None
        self.missing = set()
        self.inconsistent = 0
        self.first = None  # the first arrival, while the packets before it are still asked for

    def extend(self, seq):
        """Extended sequence number nearest to the highest one seen (RFC 3550 A.1)."""
        if self.highest is None:
            return seq
        delta = (seq - self.highest) & 0xFFFF
        return self.highest + delta if delta < 0x8000 else self.highest - (0x10000 - delta)

    def add(self, packet):
        """Stores a packet; returns the extended sequence numbers found missing by it."""
        ext = self.extend(packet.seq)
        if self.highest is None:
            backfill = 0 if packet.flags & rtp.FIRST_PACKET else BACKFILL
            self.highest = ext - 1 - backfill
            self.next = ext - backfill
            self.first = ext if backfill else None
        gap = []
        if ext > self.highest:
            gap = list(range(self.highest + 1, ext))
            self.missing.update(gap)
            self.highest = ext
        self.missing.discard(ext)
        if ext >= self.next:
            self.packets[ext] = packet
        return gap

    def skip_to_key_frame(self):
        """Gives up the frames before the first key frame held past the next one due; returns the number
        of packets given up, 0 (nothing skipped) while no such key frame has arrived."""
        starts = [e for e, p in self.packets.items()
                  if e > self.next and p.flags & rtp.FIRST_PACKET and p.flags & rtp.KEY_FRAME and not p.flags & rtp.AUDIO]
        if not starts:
            return 0
        key = min(starts)
        skipped = [e for e in self.packets if e < key]
        for e in skipped:
            del self.packets[e]
        self.missing = {e for e in self.missing if e > key}
        given_up = key - self.next
        self.next = key
        self.first = None
        return given_up

    def settle_start(self):
        """Before the first arrival, starts at the earliest frame start from which every packet up to it is
        held; what lies before that belongs to frames that began before this viewer."""
        if self.first is None:
            return
        start = None
        e = self.first - 1
        while e >= self.next and e in self.packets:
            if self.packets[e].flags & rtp.FIRST_PACKET:
                start = e
            e -= 1
        if start is None:
            return
        self.missing = {m for m in self.missing if m > start}
        self.next = start
        self.first = None

    def frames(self):
        """Complete frames from the start of the stream onwards, in order."""
        self.settle_start()
        while self.next in self.packets:
            start = self.packets[self.next]
            if not start.flags & rtp.FIRST_PACKET:
                self.inconsistent += 1
                del self.packets[self.next]
                self.next += 1
                continue
            end = self.next
            while end in self.packets and not self.packets[end].marker:
                end += 1
            if end not in self.packets:
                return
            parts = [self.packets.pop(s) for s in range(self.next, end + 1)]
            self.next = end + 1
            yield Frame(parts)
