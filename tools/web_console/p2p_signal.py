"""The page's peer-to-peer view meets the device through the cloud's signalling, which the console plays: the
service call "StartP2PStreaming" names the viewer's session and STUN server, and the page's offer, candidates
and requests travel on the device's SDK channel as {"version":"1.0","params":{...,"sessionId":...}}; the
device's answer and candidates come back as p2p events. Pure: checks and message texts only."""

import ipaddress
import re

from cloud_wire import compact

DOWNSTREAM = "vision/p2p/dev/data/downstream"
# "web_" sessions get H.264 video only, as a browser plays it.
SESSION = re.compile(r"web_\d{1,12}")
MAX_SDP = 64 * 1024
MAX_CANDIDATE = 512
# What the page may send; the device's answers come back on the upstream topic.
PAGE_MESSAGES = ("offerSdp", "candidate", "startStreaming", "stopP2p")


def start_params(session, broker_port, stun_port, stun_key):
    """The parameters of "StartP2PStreaming" for a page's session; the session ends the signal URL."""
    return {"SignalUrl": "mqtt://127.0.0.1:%d/p2p?token=viewer&session=%s" % (broker_port, session),
            "StunUrl": "127.0.0.1:%d?key=%s" % (stun_port, stun_key)}


def loopback_candidate(line):
    """Whether a candidate line names a loopback address (RFC 8839 5.1: the fifth field)."""
    fields = line.split()
    if len(fields) < 8 or not fields[0].startswith("candidate:"):
        return False
    try:
        return ipaddress.ip_address(fields[4]).is_loopback
    except ValueError:
        return False


def downstream_message(body):
    """The SDK-channel text for what the page sent, or (None, why it is refused)."""
    session, kind = body.get("session"), body.get("messageType")
    if not isinstance(session, str) or not SESSION.fullmatch(session):
        return None, "not a web viewer's session"
    if kind not in PAGE_MESSAGES:
        return None, "the page does not send %r" % (kind,)
    params = {"messageType": kind, "sessionId": session}
    if kind == "offerSdp":
        sdp = body.get("sdp")
        if not isinstance(sdp, str) or not sdp.startswith("v=0") or len(sdp) > MAX_SDP:
            return None, "not an offer"
        params["sdp"] = sdp
    elif kind == "candidate":
        line = body.get("candidate")
        if not isinstance(line, str) or len(line) > MAX_CANDIDATE or not loopback_candidate(line):
            return None, "only loopback candidates are sent to the device"
        params.update(sdpMid="0", sdpMLineIndex=0, candidate=line)
    return compact({"version": "1.0", "params": params}), None
