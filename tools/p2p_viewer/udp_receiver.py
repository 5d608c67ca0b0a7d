"""The plain-UDP front: the camera's RTP on a loopback UDP socket, answered to whoever sent it."""

import select
import socket
import time

from .media_receiver import MediaReceiver


class Receiver:
    def __init__(self, args, sink):
        self.args = args
        self.sink = sink
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.sock.bind(("127.0.0.1", args.port))
        self.peer = None
        self.media = MediaReceiver(args, sink, bytes.fromhex(args.key), args.rtx_pt, self.send)

    def run(self):
        print("ready", flush=True)
        idle_since = time.monotonic()
        while not self.sink.full and time.monotonic() - idle_since < self.args.idle:
            readable, _, _ = select.select([self.sock], [], [], 0.01)
            if readable:
                data, self.peer = self.sock.recvfrom(65536)
                idle_since = time.monotonic()
                self.media.on_datagram(data)
            self.media.tick()
        return self.media.summary()

    def send(self, data):
        if self.peer is not None:
            self.sock.sendto(data, self.peer)
