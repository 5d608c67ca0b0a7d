"""python3 -m p2p_viewer udp --port P --key HEX --out DIR [--frames N] [--drop 0.05] [--rtx-pt 97]

Receives on 127.0.0.1:P, writes DIR/video.es, DIR/audio.es and DIR/summary.json, and exits 0 once N
frames are complete (1 when it stopped for lack of packets first)."""

import argparse
import sys

from . import udp_receiver
from .media import sink


def main():
    parser = argparse.ArgumentParser(prog="p2p_viewer")
    sub = parser.add_subparsers(dest="mode", required=True)
    udp = sub.add_parser("udp", help="receive RTP on a loopback UDP port")
    udp.add_argument("--port", type=int, required=True)
    udp.add_argument("--key", required=True, help="the channel's 16-byte key in hex")
    udp.add_argument("--out", required=True)
    udp.add_argument("--frames", type=int, default=0, help="stop after this many frames")
    udp.add_argument("--drop", type=float, default=0.0, help="share of RTP packets to lose on arrival")
    udp.add_argument("--seed", type=int, default=1)
    udp.add_argument("--rtx-pt", type=int, default=None, help="retransmission payload type, if negotiated")
    udp.add_argument("--pli", action="store_true", help="send a picture loss indication at the start")
    udp.add_argument("--idle", type=float, default=10.0, help="seconds without packets before giving up")
    args = parser.parse_args()

    out = sink.FileSink(args.out, args.frames)
    stats = udp_receiver.Receiver(args, out).run()
    out.close(stats)
    return 0 if out.full else 1


if __name__ == "__main__":
    sys.exit(main())
