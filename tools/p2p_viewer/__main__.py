"""python3 -m p2p_viewer udp --port P --key HEX --out DIR [options]
   python3 -m p2p_viewer ice --signal-port P --out DIR [--offer-rtx] [options]
   python3 -m p2p_viewer cloud --port P --cafile CA --user U --password PW --product-key PK
                               --device-name DN --stun HOST:PORT --out DIR [options]

udp receives on 127.0.0.1:P. ice listens for signalling on 127.0.0.1:P (see signalling.py), offers,
connects over ICE on 127.0.0.1 and takes the key from the answer. Both write DIR/video.es,
DIR/audio.es and DIR/summary.json, and exit 0 once N frames are complete (1 when they stopped for lack
of packets first, or could not connect).

cloud plays the cloud and the viewer through the MQTT broker (see mqtt_signalling.py, cloud_viewer.py):
it watches the device for --watch seconds, writes the same files plus DIR/viewer.mkv, prints what it
measured, and exits 0 when it received pictures (1 otherwise). Run with PYTHONPATH=tools."""

import argparse
import asyncio
import secrets
import sys

from . import cloud_viewer, ice_receiver, playable, udp_receiver
from .media import sink
from .mqtt_signalling import MqttSignalling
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
    add_cloud_parser(sub)
    args = parser.parse_args()

    out = sink.FileSink(args.out, args.frames)
    try:
        if args.mode == "udp":
            stats = udp_receiver.Receiver(args, out).run()
        elif args.mode == "ice":
            stats = asyncio.run(ice_receiver.IceReceiver(args, out, JsonLinesSignalling(args.signal_port)).run())
        else:
            return watch_through_cloud(args, out)
    except (ConnectionError, ValueError) as e:
        print("failed:", e, flush=True)
        stats = {"error": str(e)}
    out.close(stats)
    return 0 if out.full else 1


def add_cloud_parser(sub):
    cloud = sub.add_parser("cloud", help="act as cloud and viewer through the MQTT broker")
    cloud.add_argument("--host", default="localhost", help="broker host (loopback; the certificate's name)")
    cloud.add_argument("--port", type=int, required=True)
    for name in ("--cafile", "--user", "--password", "--product-key", "--device-name"):
        cloud.add_argument(name, required=True)
    cloud.add_argument("--stun", required=True, help="the STUN server HOST:PORT given to the device (loopback)")
    cloud.add_argument("--stun-key", default=secrets.token_hex(8), help="the session's STUN key")
    cloud.add_argument("--order", choices=sorted(cloud_viewer.ORDERS), default="config",
                       help="config: start call, offer, candidates; offer-first: the offer before the start "
                            "call; candidates-first: the candidates before the offer")
    cloud.add_argument("--web", action="store_true", help='a "web_" session: H.264 video only')
    cloud.add_argument("--session", help="the viewer's session id (default: made up, web_ first with --web)")
    cloud.add_argument("--watch", type=float, default=10.0, help="seconds to watch after asking for the stream")
    cloud.add_argument("--stop-streaming", action="store_true", help='send "stopStreaming" after watching')
    cloud.add_argument("--linger", type=float, default=0.0, help="seconds to stay connected after that")
    cloud.add_argument("--stop-p2p", action="store_true", help='then send "stopP2p" and wait for "p2pStopped"')
    cloud.add_argument("--offer-rtx", action="store_true", help="offer a retransmission payload type")
    cloud.add_argument("--play", action="store_true", help="play the file with ffplay afterwards")
    add_receive_options(cloud)


def watch_through_cloud(args, out):
    viewer_session = args.session or ("web_" if args.web else "viewer_") + secrets.token_hex(4)
    print("session", viewer_session, flush=True)
    try:
        stats = asyncio.run(cloud_viewer.CloudViewer(args, out, MqttSignalling(args, viewer_session)).run())
    except (ConnectionError, ValueError) as e:
        print("failed:", e, flush=True)
        out.close({"error": str(e)})
        return 1
    out.close(stats)
    report(stats)
    path = playable.mux(args.out, stats["frames"])
    if not path:
        print("received no pictures%s" % (" (a web viewer gets H.264 only)" if viewer_session.startswith("web_")
                                          else ""), flush=True)
        return 1
    print("wrote", path, flush=True)
    if args.play:
        playable.play(path)
    return 0


def report(stats):
    frames = stats["frames"]
    audio = sum(1 for f in frames if f["audio"])
    if "start_to_first_frame_ms" in stats:
        print("first picture %.1f ms after startStreaming, %s" % (
            stats["start_to_first_frame_ms"], "a key frame" if frames[0]["key"] else "NOT a key frame"))
    print("offer to answer %.1f ms, answer to ICE connected %.1f ms" % (stats["offer_to_answer_ms"],
                                                                       stats["answer_to_ice_ms"]))
    print("frames: %d video, %d audio; packets %d, lost %d (still missing %d), retransmitted %d, NACKs %d" % (
        len(frames) - audio, audio, stats["packets"], stats["lost"], stats["missing"],
        stats["retransmission_packets"], stats["nacks"]), flush=True)


if __name__ == "__main__":
    sys.exit(main())
