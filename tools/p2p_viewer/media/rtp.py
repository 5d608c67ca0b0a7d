"""RTP packets (RFC 3550 5.1) in the camera's payload format.

After the RTP header every packet carries a 2-byte payload header and one share of a frame. Byte 0:
0x01 key frame, 0x02 first packet of the frame, 0x04 audio, 0x08 H.265, 0x10 AAC. Byte 1 (audio): bits
0-3 the MPEG-4 sampling-frequency index, 0x10 16-bit samples, 0x40 stereo. A packet whose header has
the X bit and the extension profile 0xBBBB has the bytes after its 16-byte header encrypted with
AES-128-CBC in whole blocks, with a fixed initialisation vector restarted for each packet.
"""

import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

FIXED_IV = b"0123456789ABCDEF"
MARK_PROFILE = 0xBBBB
MARKED_HEADER = 16

KEY_FRAME = 0x01
FIRST_PACKET = 0x02
AUDIO = 0x04
HEVC = 0x08
AAC = 0x10

STEREO = 0x40
SIXTEEN_BIT = 0x10
SAMPLE_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350]


class Malformed(Exception):
    """A datagram that is not an RTP packet of this format."""


class Packet:
    """One parsed RTP packet; payload is the clear payload (payload header included)."""

    def __init__(self, payload_type, marker, seq, timestamp, ssrc, encrypted, payload):
        self.payload_type = payload_type
        self.marker = marker
        self.seq = seq
        self.timestamp = timestamp
        self.ssrc = ssrc
        self.encrypted = encrypted
        self.payload = payload

    @property
    def flags(self):
        return self.payload[0]

    @property
    def audio_byte(self):
        return self.payload[1]

    @property
    def share(self):
        return self.payload[2:]


def split_header(data):
    """Returns (header fields, offset of the payload, extension profile or None)."""
    if len(data) < 12 or data[0] >> 6 != 2:
        raise Malformed("not RTP version 2")
    csrc_count = data[0] & 0x0F
    offset = 12 + 4 * csrc_count
    profile = None
    if data[0] & 0x10:
        if len(data) < offset + 4:
            raise Malformed("extension header cut short")
        profile, words = struct.unpack_from("!HH", data, offset)
        offset += 4 + 4 * words
    if data[0] & 0x20:
        padding = data[-1]
        if padding == 0 or offset + padding > len(data):
            raise Malformed("bad padding")
        data = data[:-padding]
    if len(data) < offset:
        raise Malformed("header longer than the packet")
    seq, timestamp, ssrc = struct.unpack_from("!HII", data, 2)
    fields = (data[1] & 0x7F, bool(data[1] & 0x80), seq, timestamp, ssrc)
    return fields, offset, profile, data


def decrypt_marked(key, data):
    """Decrypts the whole blocks after the 16-byte marked header; the tail stays as it is."""
    body = data[MARKED_HEADER:]
    whole = len(body) // 16 * 16
    if whole == 0:
        return data
    decryptor = Cipher(algorithms.AES(key), modes.CBC(FIXED_IV)).decryptor()
    clear = decryptor.update(body[:whole]) + decryptor.finalize()
    return data[:MARKED_HEADER] + clear + body[whole:]


def parse(data, key):
    """Parses and, when marked, decrypts one RTP packet of the format."""
    fields, offset, profile, data = split_header(data)
    encrypted = profile == MARK_PROFILE and offset == MARKED_HEADER
    if encrypted:
        data = decrypt_marked(key, data)
    payload = data[offset:]
    if len(payload) < 2:
        raise Malformed("no payload header")
    return Packet(*fields, encrypted, payload)


def unwrap_rtx(data, media_payload_type, media_ssrc):
    """RFC 4588 4.1: the original packet of a retransmission packet (header kept, OSN removed)."""
    _, offset, _, data = split_header(data)
    if len(data) < offset + 2:
        raise Malformed("retransmission packet without OSN")
    original = bytearray(data[:offset] + data[offset + 2:])
    original[1] = (data[1] & 0x80) | media_payload_type
    original[2:4] = data[offset:offset + 2]
    struct.pack_into("!I", original, 8, media_ssrc)
    return bytes(original)
