"""The viewer's assembler when the first packet to arrive does not start a frame: it asks for the packets
before it and starts at the frame start that comes back; past packets it gives up on, it goes on at the
next key frame. Run with /usr/bin/python3, tools/ on PYTHONPATH."""

import sys
import types

from p2p_viewer.media import assembler, rtp


def packet(seq, first=False, last=False, key=False):
    flags = (rtp.FIRST_PACKET if first else 0) | (rtp.KEY_FRAME if key else 0)
    return types.SimpleNamespace(seq=seq & 0xFFFF, flags=flags, marker=last, share=bytes([seq & 0xFF]),
                                 audio_byte=0, timestamp=seq, encrypted=False)


# Each case: packets in arrival order as (seq, first, last, key); the packets asked for on the first
# arrival; the first byte of each frame written; whether a skip to a key frame comes first.
CASES = [
    ("starts a frame", [(10, True, False, True), (11, False, True, False)], [], [10], False),
    ("mid-frame, its start comes back", [(12, False, True, False), (10, True, False, True), (11, False, False, False)],
     list(range(12 - assembler.BACKFILL, 12)), [10], False),
    ("mid-frame across the sequence wrap", [(1, False, True, False), (65535, True, False, True), (0, False, False, False)],
     [(1 - assembler.BACKFILL + i) for i in range(assembler.BACKFILL)], [255], False),
    ("mid-frame, its start never comes", [(12, False, True, False), (13, True, False, True), (14, False, True, False)],
     list(range(12 - assembler.BACKFILL, 12)), [13], True),
]


def run(name, arrivals, asked, written, skip):
    a = assembler.Assembler()
    first_gap = None
    frames = []
    for seq, first, last, key in arrivals:
        gap = a.add(packet(seq, first, last, key))
        if first_gap is None:
            first_gap = gap
        frames += [f.data[0] for f in a.frames()]
    if skip:
        a.skip_to_key_frame()
        frames += [f.data[0] for f in a.frames()]
    errors = []
    if [e & 0xFFFF for e in first_gap] != [e & 0xFFFF for e in asked]:
        errors.append("asked for %s" % first_gap)
    if frames != written:
        errors.append("wrote frames starting %s" % frames)
    if a.missing:
        errors.append("still missing %d" % len(a.missing))
    return ["%s: %s" % (name, e) for e in errors]


def main():
    errors = [e for case in CASES for e in run(*case)]
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
