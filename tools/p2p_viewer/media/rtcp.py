"""RTCP the viewer sends (RFC 4585 generic NACK and PLI) and the sender reports it reads (RFC 3550)."""

import struct


def nack(sender_ssrc, media_ssrc, seqs):
    """One generic NACK (PT 205, FMT 1) asking for the given 16-bit sequence numbers."""
    items = []
    pending = sorted(set(seqs))
    while pending:
        pid = pending.pop(0)
        blp = 0
        for seq in list(pending):
            distance = (seq - pid) & 0xFFFF
            if 1 <= distance <= 16:
                blp |= 1 << (distance - 1)
                pending.remove(seq)
        items.append(struct.pack("!HH", pid, blp))
    body = struct.pack("!II", sender_ssrc, media_ssrc) + b"".join(items)
    return struct.pack("!BBH", 0x81, 205, len(body) // 4) + body


def pli(sender_ssrc, media_ssrc):
    """Picture loss indication (PT 206, FMT 1)."""
    return struct.pack("!BBHII", 0x81, 206, 2, sender_ssrc, media_ssrc)


def is_rtcp(data):
    """RFC 5761 4: RTCP packet types 192-223 share the port with RTP."""
    return len(data) >= 4 and data[0] >> 6 == 2 and 192 <= data[1] <= 223


def sender_reports(data):
    """(ssrc, packet count, octet count) of every sender report in a compound datagram."""
    reports = []
    pos = 0
    while pos + 4 <= len(data):
        packet_type = data[pos + 1]
        length = (struct.unpack_from("!H", data, pos + 2)[0] + 1) * 4
        if pos + length > len(data):
            break
        if packet_type == 200 and length >= 28:
            ssrc, _, _, _, packets, octets = struct.unpack_from("!IIIIII", data, pos + 4)
            reports.append((ssrc, packets, octets))
        pos += length
    return reports
