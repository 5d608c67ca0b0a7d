"""STUN messages (RFC 5389) for the scripted test peers, written from the RFC with hmac and zlib."""
import hmac
import hashlib
import os
import struct
import zlib

COOKIE = 0x2112A442
BINDING_REQUEST, BINDING_SUCCESS, BINDING_ERROR = 0x0001, 0x0101, 0x0111
USERNAME, MESSAGE_INTEGRITY, ERROR_CODE, XOR_MAPPED_ADDRESS = 0x0006, 0x0008, 0x0009, 0x0020
PRIORITY, USE_CANDIDATE, SOFTWARE, FINGERPRINT = 0x0024, 0x0025, 0x8022, 0x8028
ICE_CONTROLLED, ICE_CONTROLLING = 0x8029, 0x802A


class Message:
    def __init__(self, mtype, tid=None, attrs=None):
        self.type = mtype
        self.tid = tid or os.urandom(12)
        self.attrs = attrs or []  # (type, bytes) in wire order
        self.integrity = None  # "valid", "invalid" or "absent" after parse with a key
        self.fingerprint = False

    def get(self, atype):
        for t, v in self.attrs:
            if t == atype:
                return v
        return None


def _attr(atype, value):
    return struct.pack("!HH", atype, len(value)) + value + b"\x00" * ((4 - len(value) % 4) % 4)


def encode(msg, key=None, fingerprint=True):
    body = b"".join(_attr(t, v) for t, v in msg.attrs)
    head = lambda extra: struct.pack("!HHI", msg.type, len(body) + extra, COOKIE) + msg.tid
    if key is not None:
        mac = hmac.new(key.encode(), head(24) + body, hashlib.sha1).digest()
        body += _attr(MESSAGE_INTEGRITY, mac)
    if fingerprint:
        crc = (zlib.crc32(head(8) + body) ^ 0x5354554E) & 0xFFFFFFFF
        body += _attr(FINGERPRINT, struct.pack("!I", crc))
    return head(0) + body


def decode(data, key=None):
    """The message, or None when it is not well-formed STUN with a correct FINGERPRINT (when present)."""
    if len(data) < 20 or data[0] & 0xC0:
        return None
    mtype, length, cookie = struct.unpack("!HHI", data[:8])
    if cookie != COOKIE or length + 20 != len(data):
        return None
    msg = Message(mtype, data[8:20])
    msg.integrity = "absent"
    pos = 20
    while pos + 4 <= len(data):
        atype, alen = struct.unpack("!HH", data[pos:pos + 4])
        value = data[pos + 4:pos + 4 + alen]
        if atype == MESSAGE_INTEGRITY and key is not None:
            head = struct.pack("!HHI", mtype, pos - 20 + 24, COOKIE) + msg.tid
            good = hmac.new(key.encode(), head + data[20:pos], hashlib.sha1).digest()
            msg.integrity = "valid" if hmac.compare_digest(good, value) else "invalid"
        elif atype == MESSAGE_INTEGRITY:
            msg.integrity = "unchecked"
        if atype == FINGERPRINT:
            crc = (zlib.crc32(data[:pos]) ^ 0x5354554E) & 0xFFFFFFFF
            if struct.unpack("!I", value)[0] != crc or pos + 8 != len(data):
                return None
            msg.fingerprint = True
        msg.attrs.append((atype, value))
        pos += 4 + alen + (4 - alen % 4) % 4
    return msg


def xor_address(ip, port, tid):
    import socket
    packed = socket.inet_pton(socket.AF_INET6 if ":" in ip else socket.AF_INET, ip)
    pad = struct.pack("!I", COOKIE) + tid
    family = 2 if len(packed) == 16 else 1
    return struct.pack("!BBH", 0, family, port ^ (COOKIE >> 16)) + bytes(a ^ b for a, b in zip(packed, pad))


def read_xor_address(value, tid):
    import socket
    family, port = value[1], struct.unpack("!H", value[2:4])[0] ^ (COOKIE >> 16)
    pad = struct.pack("!I", COOKIE) + tid
    raw = bytes(a ^ b for a, b in zip(value[4:], pad))
    return socket.inet_ntop(socket.AF_INET6 if family == 2 else socket.AF_INET, raw), port
