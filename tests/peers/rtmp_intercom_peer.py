#!/usr/bin/python3
"""Scripted RTMP intercom server for tests: the scripted RTMP server plus a viewer's two-way audio.

It accepts the device's publish as an intercom server does (reporting "NetStream.TalkReady" during the
set-up), sends a viewer's audio (AAC from an ADTS file, G.711 A-law from a raw file), optionally
encrypted with AES-128-CBC, and keeps the device's audio, decrypted, as an FLV file that a standard
decoder can read. Cryptography comes from python3-cryptography; nothing here uses the engine under test.

Usage: rtmp_intercom_peer.py --port P --record FILE (--scenario FILE | --steps JSON) [--s2 echo|random]
           [--key BASE64 --iv BASE64] [--device-flv FILE] [--viewer-frames FILE]
The two output files default to device.flv and viewer_frames.bin beside the record file; the FLV file
is written when the scenario ends.

Steps: those of rtmp_server_peer.py, and
  {"intercom_ok": true}            answer connect, createStream and publish; "NetStream.TalkReady" comes
                                   before "NetStream.Publish.Start"
  {"viewer_audio": "aac", "file": F}              the ADTS file's frames without their headers, after
                                                  the AudioSpecificConfig message
  {"viewer_audio": "g711a", "file": F, "frame_bytes": 160}   the raw A-law file in frames, after the
                                                  configuration message
Viewer audio is paced at twice real time. Every payload sent goes to --viewer-frames as a 4-byte
big-endian length and the bytes, in order.

Extra record lines:
  device_audio body=<hex>          each audio message of the device, decrypted
  viewer_audio frames=<n> bytes=<n>
"""

import argparse
import base64
import json
import os
import struct
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rtmp_server_peer as base  # noqa: E402

from cryptography.hazmat.primitives import padding  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

AUDIO = 8
AUDIO_CSID = 6
STREAM = 1


class AesCbc:
    """Every message is encrypted on its own from the configured IV, with PKCS#7 padding."""

    def __init__(self, key, iv):
        self.key, self.iv = key, iv

    def encrypt(self, data):
        padder = padding.PKCS7(128).padder()
        padded = padder.update(data) + padder.finalize()
        encryptor = Cipher(algorithms.AES(self.key), modes.CBC(self.iv)).encryptor()
        return encryptor.update(padded) + encryptor.finalize()

    def decrypt(self, data):
        decryptor = Cipher(algorithms.AES(self.key), modes.CBC(self.iv)).decryptor()
        padded = decryptor.update(data) + decryptor.finalize()
        unpadder = padding.PKCS7(128).unpadder()
        return unpadder.update(padded) + unpadder.finalize()


# --- Viewer audio ---------------------------------------------------------------------------------

AAC_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350]


def adts_frames(data):
    """ISO/IEC 13818-7 6.2: yields (profile, frequency index, channel configuration, raw frame)."""
    pos = 0
    while pos + 7 <= len(data):
        if data[pos] != 0xFF or data[pos + 1] & 0xF0 != 0xF0:
            raise ValueError("lost ADTS sync at %d" % pos)
        protection_absent = data[pos + 1] & 1
        profile = data[pos + 2] >> 6
        index = (data[pos + 2] >> 2) & 0x0F
        channels = ((data[pos + 2] & 1) << 2) | (data[pos + 3] >> 6)
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        header = 7 if protection_absent else 9
        yield profile, index, channels, data[pos + header:pos + length]
        pos += length


def aac_messages(path):
    """(body, duration in ms, payload) of the configuration message and the frames."""
    frames = list(adts_frames(open(path, "rb").read()))
    profile, index, channels, _ = frames[0]
    config = ((profile + 1) << 11) | (index << 7) | (channels << 3)  # AudioSpecificConfig, 1.6.2.1
    yield bytes([0xAF, 0]) + struct.pack(">H", config), 0, None
    frame_ms = 1024 * 1000 / AAC_RATES[index]
    for _, _, _, raw in frames:
        yield bytes([0xAF, 1]) + raw, frame_ms, raw


def g711a_messages(path, frame_bytes):
    samples = open(path, "rb").read()
    header = 0x72  # FLV SoundFormat 7 (A-law), SoundRate 0, SoundSize 16-bit, mono
    rate_index = 11  # 8000 Hz
    yield bytes([header, 0, rate_index << 4, 0]), 0, None
    for pos in range(0, len(samples), frame_bytes):
        chunk = samples[pos:pos + frame_bytes]
        yield bytes([header, 1]) + chunk, len(chunk) * 1000 / 8000, chunk


# --- Device audio as FLV --------------------------------------------------------------------------

def flv_audio_tag(body):
    """The device's G.711 messages carry a marker byte after the sound header (0: configuration, 1:
    samples); an FLV decoder expects the samples right after the sound header."""
    if body[0] >> 4 in (7, 8):
        if len(body) < 2 or body[1] != 1:
            return None
        return body[:1] + body[2:]
    return body


def write_flv(path, messages):
    out = bytearray(b"FLV\x01\x04" + struct.pack(">I", 9) + struct.pack(">I", 0))
    for ts, body in messages:
        body = flv_audio_tag(body)
        if body is None:
            continue
        out += bytes([AUDIO]) + len(body).to_bytes(3, "big") + (ts & 0xFFFFFF).to_bytes(3, "big")
        out += bytes([(ts >> 24) & 0xFF]) + b"\x00\x00\x00" + body
        out += struct.pack(">I", 11 + len(body))
    with open(path, "wb") as f:
        f.write(out)


class IntercomPeer(base.Peer):
    def __init__(self, conn, record, cipher, frames_file):
        super().__init__(conn, record)
        self.cipher = cipher
        self.frames_file = frames_file
        self.device_audio = []

    def next_message(self):
        msg = super().next_message()
        if msg["type"] == AUDIO:
            body = self.cipher.decrypt(msg["body"]) if self.cipher else msg["body"]
            self.device_audio.append((msg["ts"], body))
            self.log("device_audio body=%s" % body.hex())
        return msg

    def intercom_ok(self):
        self.publish_ok(("NetStream.TalkReady", "NetStream.Publish.Start"))

    def viewer_audio(self, step):
        if step["viewer_audio"] == "aac":
            messages = aac_messages(step["file"])
        else:
            messages = g711a_messages(step["file"], step.get("frame_bytes", 160))
        ts, frames, total = 0.0, 0, 0
        for body, duration, payload in messages:
            wire = self.cipher.encrypt(body) if self.cipher else body
            self.conn.write_message(AUDIO_CSID, AUDIO, STREAM, int(ts), wire)
            if payload is not None:
                self.frames_file.write(struct.pack(">I", len(payload)) + payload)
                self.frames_file.flush()
                frames, total = frames + 1, total + len(payload)
            ts += duration
            time.sleep(duration / 2000)
        self.log("viewer_audio frames=%d bytes=%d" % (frames, total))

    def run_step(self, step):
        if step.get("intercom_ok"):
            self.intercom_ok()
        elif "viewer_audio" in step:
            self.viewer_audio(step)
        else:
            return super().run_step(step)
        return True


def main():
    parser = argparse.ArgumentParser(description="Scripted RTMP intercom server for tests")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--scenario")
    parser.add_argument("--steps")
    parser.add_argument("--s2", choices=("echo", "random"), default="echo")
    parser.add_argument("--key")
    parser.add_argument("--iv")
    parser.add_argument("--device-flv", help="default: device.flv beside the record file")
    parser.add_argument("--viewer-frames", help="default: viewer_frames.bin beside the record file")
    args = parser.parse_args()
    folder = os.path.dirname(os.path.abspath(args.record))
    device_flv = args.device_flv or os.path.join(folder, "device.flv")
    viewer_frames = args.viewer_frames or os.path.join(folder, "viewer_frames.bin")
    steps = json.loads(args.steps) if args.steps else json.load(open(args.scenario))
    cipher = AesCbc(base64.b64decode(args.key), base64.b64decode(args.iv)) if args.key else None

    with open(args.record, "w") as record, open(viewer_frames, "wb") as frames_file:
        peer = IntercomPeer(base.accept_client(args.port, record), record, cipher, frames_file)
        base.play(peer, steps, args.s2)
        write_flv(device_flv, peer.device_audio)
        peer.log("end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
