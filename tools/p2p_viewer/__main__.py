"""python3 -m p2p_viewer udp --port P --key HEX --out DIR [options]
   python3 -m p2p_viewer ice --signal-port P --out DIR [--offer-rtx] [options]

udp receives on 127.0.0.1:P. ice listens for signalling on 127.0.0.1:P (see signalling.py), offers,
connects over ICE on 127.0.0.1 and takes the key from the answer. Both write DIR/video.es,
DIR/audio.es and DIR/summary.json, and exit 0 once N frames are complete (1 when they stopped for lack
of packets first, or could not connect)."""

import argparse
import asyncio
import sys

from . import ice_receiver, udp_receiver
from .media import sink
from .signalling import JsonLinesSignalling


def add_receive_options(parser):
    parser.add_argument("--out", required=True)
    parser.add_argument("--frames", type=int, default=0, help="stop after this many frames")
    parser.add_argument("--drop", type=float, default=0.0, help="share of RTP packets to lose on arrival")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--pli", action="store_true", help="send a picture loss indication at the start")
    parser.add_argument("--idle", type=float, default=10.0, help="seconds without packets before giving up")


def main():
    parser = argparse.ArgumentParser(prog="p2p_viewer")
    sub = parser.add_subparsers(dest="mode", required=True)
    udp = sub.add_parser("udp", help="receive RTP on a loopback UDP port")
    udp.add_argument("--port", type=int, required=True)
    udp.add_argument("--key", required=True, help="the channel's 16-byte key in hex")
    udp.add_argument("--rtx-pt", type=int, default=None, help="retransmission payload type, if negotiated")
    add_receive_options(udp)
    ice = sub.add_parser("ice", help="offer, connect over ICE on loopback and receive")
    ice.add_argument("--signal-port", type=int, required=True)
    ice.add_argument("--offer-rtx", action="store_true", help="offer a retransmission payload type")
    add_receive_options(ice)
    args = parser.parse_args()

    out = sink.FileSink(args.out, args.frames)
    try:
        if args.mode == "udp":
            stats = udp_receiver.Receiver(args, out).run()
        else:
            stats = asyncio.run(ice_receiver.IceReceiver(args, out, JsonLinesSignalling(args.signal_port)).run())
    except (ConnectionError, ValueError) as e:
        print("failed:", e, flush=True)
        stats = {"error": str(e)}
    out.close(stats)
    return 0 if out.full else 1


if __name__ == "__main__":
    sys.exit(main())
