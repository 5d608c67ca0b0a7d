#!/usr/bin/python3
"""A minimal controlling ICE peer (RFC 8445) for the text-inside-checks tests, with its own STUN codec.
Control on a loopback TCP port (first argument; a second argument "ipv6" puts the peer on ::1 instead of
127.0.0.1), one JSON object per line:
  peer -> test: {"ufrag", "pwd", "candidates"} first; then events "connected", "text" (a request carrying
                SOFTWARE, with whether its integrity and fingerprint verified), "text_answered".
  test -> peer: {"ufrag", "pwd", "candidates"} (the device's answer); {"cmd": "send_text", "text": ...,
                optionally "count": N to send N requests at once}.
Only loopback addresses are ever used."""
import json
import os
import select
import socket
import struct
import sys
import time

import stun_wire

UFRAG, PWD = "txtp", "textpeerpassword12345678"


def send_line(conn, obj):
    conn.sendall((json.dumps(obj) + "\n").encode())


def loopback_target(candidates, host):
    for line in candidates:
        f = line.split()
        if f[2].lower() == "udp" and f[4] == host:
            return f[4], int(f[5])
    raise SystemExit("no loopback candidate")


def request(remote_ufrag, remote_pwd, software=None, nominate=False):
    attrs = [(stun_wire.USERNAME, ("%s:%s" % (remote_ufrag, UFRAG)).encode()),
             (stun_wire.PRIORITY, struct.pack("!I", 1845501695)),
             (stun_wire.ICE_CONTROLLING, os.urandom(8))]
    if nominate:
        attrs.append((stun_wire.USE_CANDIDATE, b""))
    if software is not None:
        attrs.append((stun_wire.SOFTWARE, software.encode()))
    return stun_wire.Message(stun_wire.BINDING_REQUEST, attrs=attrs)


def main():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", int(sys.argv[1])))
    server.listen(1)
    ipv6 = len(sys.argv) > 2 and sys.argv[2] == "ipv6"
    host = "::1" if ipv6 else "127.0.0.1"
    udp = socket.socket(socket.AF_INET6 if ipv6 else socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((host, 0))
    port = udp.getsockname()[1]
    line = ""
    while not line:  # a readiness probe connects and leaves without a word
        conn, _ = server.accept()
        send_line(conn, {"ufrag": UFRAG, "pwd": PWD, "candidates": ["candidate:1 1 udp 2130706431 %s %d typ host" % (host, port)]})
        reader = conn.makefile()
        try:
            line = reader.readline()
        except OSError:
            line = ""
    answer = json.loads(line)
    target = loopback_target(answer["candidates"], host)
    pending = {}  # transaction id -> (what, bytes)
    check = request(answer["ufrag"], answer["pwd"], nominate=True)
    pending[check.tid] = ("connect", stun_wire.encode(check, answer["pwd"]))
    connected = False
    next_send = 0
    while True:
        if time.monotonic() >= next_send:
            for what, data in pending.values():
                udp.sendto(data, target)
            next_send = time.monotonic() + 0.2
        ready, _, _ = select.select([udp, conn], [], [], 0.05)
        if conn in ready:
            line = reader.readline()
            if not line:
                return
            cmd = json.loads(line)
            if cmd.get("cmd") == "send_text":
                for _ in range(int(cmd.get("count", 1))):
                    msg = request(answer["ufrag"], answer["pwd"], software=cmd["text"])
                    pending[msg.tid] = ("text", stun_wire.encode(msg, answer["pwd"]))
                next_send = 0
        if udp in ready:
            data, source = udp.recvfrom(4096)
            if source[0] != target[0]:
                continue
            msg = stun_wire.decode(data, PWD if data[:2] == b"\x00\x01" else answer["pwd"])
            if msg is None:
                continue
            if msg.type == stun_wire.BINDING_REQUEST:
                software = msg.get(stun_wire.SOFTWARE)
                if software is not None:
                    send_line(conn, {"event": "text", "text": software.decode(), "integrity": msg.integrity,
                                     "fingerprint": msg.fingerprint,
                                     "username": msg.get(stun_wire.USERNAME).decode()})
                reply = stun_wire.Message(stun_wire.BINDING_SUCCESS, msg.tid,
                                          [(stun_wire.XOR_MAPPED_ADDRESS, stun_wire.xor_address(source[0], source[1], msg.tid))])
                udp.sendto(stun_wire.encode(reply, PWD), source)
            elif msg.tid in pending and msg.integrity == "valid":
                what, _ = pending.pop(msg.tid)
                ok = msg.type == stun_wire.BINDING_SUCCESS
                if what == "connect" and ok and not connected:
                    connected = True
                    send_line(conn, {"event": "connected"})
                elif what == "text":
                    send_line(conn, {"event": "text_answered", "success": ok})


if __name__ == "__main__":
    main()
