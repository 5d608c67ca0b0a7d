#!/usr/bin/python3
"""An SRTP/SRTCP reader and SRTCP writer written from RFC 3711 alone (AES-CM with HMAC-SHA1, key
derivation rate 0), to check the device's protection independently of libsrtp. Reads commands on stdin,
one per line, and answers each on stdout:
  key HEX30 TAGLEN      the sender's master key and salt (30 bytes), the SRTP tag length (10 or 4)
  rtp HEX               -> "rtp CLEARHEX" or "rtp bad"   (first roll-over period: ROC 0)
  rtcp HEX              -> "rtcp CLEARHEX INDEX" or "rtcp bad"
  protect_rtcp INDEX HEX -> "srtcp HEX", encrypted with the E flag set
"""
import hashlib
import hmac
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def aes_cm(key, iv_int, data):
    encryptor = Cipher(algorithms.AES(key), modes.CTR(iv_int.to_bytes(16, "big"))).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def derive(master_key, master_salt, label, length):
    # RFC 3711 4.3.1 with key_derivation_rate 0: x = label << 48 XOR master salt; keystream from x * 2^16.
    x = (label << 48) ^ int.from_bytes(master_salt, "big")
    return aes_cm(master_key, x << 16, bytes(length))


class Keys:
    def __init__(self, material, srtp_tag):
        key, salt = material[:16], material[16:30]
        self.rtp = (derive(key, salt, 0, 16), derive(key, salt, 1, 20), derive(key, salt, 2, 14))
        self.rtcp = (derive(key, salt, 3, 16), derive(key, salt, 4, 20), derive(key, salt, 5, 14))
        self.srtp_tag = srtp_tag


def iv(session_salt, ssrc, index):
    # RFC 3711 4.1.1: (k_s * 2^16) XOR (SSRC * 2^64) XOR (i * 2^16)
    return (int.from_bytes(session_salt, "big") << 16) ^ (ssrc << 64) ^ (index << 16)


def tag(auth_key, data, length):
    return hmac.new(auth_key, data, hashlib.sha1).digest()[:length]


def rtp_header_len(packet):
    cc = packet[0] & 0x0F
    length = 12 + 4 * cc
    if packet[0] & 0x10:
        length += 4 + 4 * int.from_bytes(packet[length + 2:length + 4], "big")
    return length


def read_rtp(keys, packet):
    enc_key, auth_key, salt = keys.rtp
    body, received = packet[:-keys.srtp_tag], packet[-keys.srtp_tag:]
    if tag(auth_key, body + bytes(4), keys.srtp_tag) != received:
        return None
    seq = int.from_bytes(body[2:4], "big")
    ssrc = int.from_bytes(body[8:12], "big")
    start = rtp_header_len(body)
    return body[:start] + aes_cm(enc_key, iv(salt, ssrc, seq), body[start:])


def read_rtcp(keys, packet):
    enc_key, auth_key, salt = keys.rtcp
    body, received = packet[:-10], packet[-10:]
    if tag(auth_key, body, 10) != received:
        return None
    e_index = int.from_bytes(body[-4:], "big")
    index, body = e_index & 0x7FFFFFFF, body[:-4]
    ssrc = int.from_bytes(body[4:8], "big")
    clear = body[:8] + (aes_cm(enc_key, iv(salt, ssrc, index), body[8:]) if e_index >> 31 else body[8:])
    return clear, index


def protect_rtcp(keys, index, packet):
    enc_key, auth_key, salt = keys.rtcp
    ssrc = int.from_bytes(packet[4:8], "big")
    body = packet[:8] + aes_cm(enc_key, iv(salt, ssrc, index), packet[8:]) + ((1 << 31) | index).to_bytes(4, "big")
    return body + tag(auth_key, body, 10)


def main():
    keys = None
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "key":
            keys = Keys(bytes.fromhex(words[1]), int(words[2]))
            continue
        if words[0] == "rtp":
            clear = read_rtp(keys, bytes.fromhex(words[1]))
            print("rtp " + (clear.hex() if clear is not None else "bad"))
        elif words[0] == "rtcp":
            result = read_rtcp(keys, bytes.fromhex(words[1]))
            print("rtcp " + ("%s %d" % (result[0].hex(), result[1]) if result else "bad"))
        elif words[0] == "protect_rtcp":
            print("srtcp " + protect_rtcp(keys, int(words[1]), bytes.fromhex(words[2])).hex())
        sys.stdout.flush()


if __name__ == "__main__":
    main()
