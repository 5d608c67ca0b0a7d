#!/usr/bin/python3
"""A TCP proxy on 127.0.0.1 that forwards every connection to a target port and, once, stops reading
from its client for a while: a relay server that stalls, as seen by the client.

    pausing_tcp_proxy.py LISTEN_PORT TARGET_PORT PAUSE_AFTER_BYTES PAUSE_SECONDS RECORD_FILE

The first connection whose client has sent PAUSE_AFTER_BYTES stops being read for PAUSE_SECONDS. The
client's bytes then pile up in its own send buffer, since this side's receive buffer is kept small. The
record file gets "paused" and "resumed" lines with the client bytes forwarded so far.
"""
import socket
import sys
import threading
import time

RECEIVE_BUFFER = 4096
LOOPBACK = "127.0.0.1"


class Pause:
    def __init__(self, after_bytes, seconds, record_path):
        self.after_bytes = after_bytes
        self.seconds = seconds
        self.record_path = record_path
        self.lock = threading.Lock()
        self.taken = False

    def record(self, line):
        with open(self.record_path, "a") as record:
            record.write(line + "\n")

    def maybe_pause(self, forwarded):
        with self.lock:
            if self.taken or forwarded < self.after_bytes:
                return
            self.taken = True
        self.record("paused %d" % forwarded)
        time.sleep(self.seconds)
        self.record("resumed %d" % forwarded)


def pump(source, sink, pause):
    forwarded = 0
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
            forwarded += len(data)
            if pause is not None:
                pause.maybe_pause(forwarded)
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client, target_port, pause):
    server = socket.create_connection((LOOPBACK, target_port))
    threading.Thread(target=pump, args=(server, client, None), daemon=True).start()
    pump(client, server, pause)
    client.close()
    server.close()


def main():
    listen_port, target_port, after_bytes = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    pause = Pause(after_bytes, float(sys.argv[4]), sys.argv[5])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # Set before listening, so accepted sockets start with it and the window stays small.
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)
    listener.bind((LOOPBACK, listen_port))
    listener.listen(8)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, target_port, pause), daemon=True).start()


if __name__ == "__main__":
    main()
