#!/usr/bin/python3
"""A STUN server for tests (RFC 5389 Binding): answers every Binding request with the XOR-MAPPED-ADDRESS of
its source and prints one JSON line per request saying which credentials it carried, whether its
MESSAGE-INTEGRITY verifies with the expected key, and the family it came over. Listens on 127.0.0.1, and
with --ipv6 on ::1 as well, at the same port. Usage: stun_server_peer.py PORT KEY [--ipv6]."""
import json
import select
import socket
import sys

import stun_wire


def main():
    port, key = int(sys.argv[1]), sys.argv[2]
    sockets = []
    for family, host in [(socket.AF_INET, "127.0.0.1")] + ([(socket.AF_INET6, "::1")] if "--ipv6" in sys.argv else []):
        sock = socket.socket(family, socket.SOCK_DGRAM)
        sock.bind((host, port))
        sockets.append(sock)
    print(json.dumps({"event": "listening", "port": port}), flush=True)
    while True:
        for sock in select.select(sockets, [], [])[0]:
            data, source = sock.recvfrom(2048)
            msg = stun_wire.decode(data, key)
            if msg is None or msg.type != stun_wire.BINDING_REQUEST:
                continue
            user = msg.get(stun_wire.USERNAME)
            print(json.dumps({"event": "request", "username": user.decode() if user is not None else None,
                              "integrity": msg.integrity, "fingerprint": msg.fingerprint,
                              "family": "ipv6" if sock.family == socket.AF_INET6 else "ipv4"}), flush=True)
            reply = stun_wire.Message(stun_wire.BINDING_SUCCESS, msg.tid,
                                      [(stun_wire.XOR_MAPPED_ADDRESS,
                                        stun_wire.xor_address(source[0], source[1], msg.tid))])
            sock.sendto(stun_wire.encode(reply), source)


if __name__ == "__main__":
    main()
