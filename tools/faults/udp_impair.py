"""A user-space impairment between two UDP peers, for link faults the kernel here cannot make (no netem).

    python3 tools/faults/udp_impair.py --a-peer HOST:PORT --b-peer HOST:PORT [--a-port P] [--b-port P]
                                       [--delay-ms D] [--jitter-ms J] [--loss L] [--seed S]

Socket A (on 127.0.0.1, --a-port, 0 for any) faces peer a, socket B faces peer b: what a sends to A
leaves B for b, what b sends to B leaves A for a, so each peer sees the other at the proxy's address.
Every datagram is lost with probability L, else held D ms plus a uniform 0..J ms. SIGUSR1 turns the
link dark (everything dropped, both ways) and light again. Prints "ready A_PORT B_PORT" once it
listens, then "dark T" / "light T" (monotonic seconds) and, on SIGTERM, one line of counts."""

import argparse
import heapq
import random
import select
import signal
import socket
import sys
import time

LOOPBACK = "127.0.0.1"


def address(text):
    host, port = text.rsplit(":", 1)
    if not host.startswith("127.") and host != "localhost":
        raise argparse.ArgumentTypeError("loopback peers only: " + text)
    return host, int(port)


class Link:
    def __init__(self, args):
        self.args = args
        self.random = random.Random(args.seed)
        self.dark = False
        self.queue = []  # (due, order, socket, data, peer)
        self.order = 0
        self.counts = {"forwarded": 0, "lost": 0, "dark": 0}
        self.a = self.bind(args.a_port)
        self.b = self.bind(args.b_port)
        self.route = {self.a: (self.b, args.b_peer), self.b: (self.a, args.a_peer)}

    @staticmethod
    def bind(port):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        s.bind((LOOPBACK, port))
        s.setblocking(False)
        return s

    def toggle(self, *_):
        self.dark = not self.dark
        print("dark" if self.dark else "light", "%.3f" % time.monotonic(), flush=True)

    def receive(self, sock):
        try:
            data, _ = sock.recvfrom(65536)
        except BlockingIOError:
            return
        if self.dark:
            self.counts["dark"] += 1
            return
        if self.random.random() < self.args.loss:
            self.counts["lost"] += 1
            return
        out, peer = self.route[sock]
        hold = (self.args.delay_ms + self.random.uniform(0, self.args.jitter_ms)) / 1000.0
        self.order += 1
        heapq.heappush(self.queue, (time.monotonic() + hold, self.order, out, data, peer))

    def send_due(self):
        now = time.monotonic()
        while self.queue and self.queue[0][0] <= now:
            _, _, out, data, peer = heapq.heappop(self.queue)
            if self.dark:
                self.counts["dark"] += 1
                continue
            try:
                out.sendto(data, peer)
                self.counts["forwarded"] += 1
            except OSError:
                self.counts["lost"] += 1

    def run(self, stop):
        print("ready", self.a.getsockname()[1], self.b.getsockname()[1], flush=True)
        while not stop():
            wait = 0.05 if not self.queue else max(0.0, self.queue[0][0] - time.monotonic())
            try:
                readable, _, _ = select.select([self.a, self.b], [], [], wait)
            except InterruptedError:
                readable = []
            for sock in readable:
                self.receive(sock)
            self.send_due()


def main():
    parser = argparse.ArgumentParser(prog="udp_impair")
    parser.add_argument("--a-peer", type=address, required=True)
    parser.add_argument("--b-peer", type=address, required=True)
    parser.add_argument("--a-port", type=int, default=0)
    parser.add_argument("--b-port", type=int, default=0)
    parser.add_argument("--delay-ms", type=float, default=0.0)
    parser.add_argument("--jitter-ms", type=float, default=0.0)
    parser.add_argument("--loss", type=float, default=0.0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    link = Link(args)
    stopping = []
    signal.signal(signal.SIGUSR1, link.toggle)
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    link.run(lambda: bool(stopping))
    print("counts", " ".join("%s=%d" % kv for kv in sorted(link.counts.items())), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
