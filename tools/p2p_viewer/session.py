"""The viewer's side of the offer/answer exchange (RFC 8866 text, RFC 8829 usage): a browser-style
offer to receive one H.264 video stream, and what the viewer needs from the device's answer."""

import random

VIDEO_PT = 102
RTX_PT = 103


def offer(ufrag, pwd, candidates, rtx, trickle=False):
    """candidates: "candidate:..." lines. The audio section is there as a browser puts it; a device
    that sends video only rejects it. A trickling offer carries no candidates and does not end them:
    they follow in signalling messages of their own. It carries no a=fingerprint or a=setup: this viewer
    has no certificate, and an offer with a fingerprint would get the standard DTLS-SRTP path."""
    session_id = random.getrandbits(62)
    payload_types = [VIDEO_PT] + ([RTX_PT] if rtx else [])
    lines = ["v=0", "o=- %d 2 IN IP4 127.0.0.1" % session_id, "s=-", "t=0 0", "a=group:BUNDLE 0 1",
             "a=msid-semantic: WMS",
             "m=video 9 UDP/TLS/RTP/SAVPF " + " ".join(str(pt) for pt in payload_types),
             "c=IN IP4 0.0.0.0", "a=rtcp:9 IN IP4 0.0.0.0",
             "a=ice-ufrag:" + ufrag, "a=ice-pwd:" + pwd, "a=ice-options:trickle", "a=mid:0"]
    if not trickle:
        lines += ["a=" + c for c in candidates] + ["a=end-of-candidates"]
    lines += ["a=recvonly", "a=rtcp-mux", "a=rtcp-rsize",
              "a=rtpmap:%d H264/90000" % VIDEO_PT,
              "a=rtcp-fb:%d ccm fir" % VIDEO_PT, "a=rtcp-fb:%d nack" % VIDEO_PT, "a=rtcp-fb:%d nack pli" % VIDEO_PT,
              "a=fmtp:%d level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f" % VIDEO_PT]
    if rtx:
        lines += ["a=rtpmap:%d rtx/90000" % RTX_PT, "a=fmtp:%d apt=%d" % (RTX_PT, VIDEO_PT)]
    lines += ["m=audio 9 UDP/TLS/RTP/SAVPF 111", "c=IN IP4 0.0.0.0", "a=rtcp:9 IN IP4 0.0.0.0",
              "a=ice-ufrag:" + ufrag, "a=ice-pwd:" + pwd, "a=ice-options:trickle", "a=mid:1", "a=recvonly",
              "a=rtcp-mux",
              "a=rtpmap:111 opus/48000/2"]
    return "\r\n".join(lines) + "\r\n"


class Answer:
    """The accepted video section of an answer: ICE parameters, candidates, payload types."""

    def __init__(self, text):
        self.ufrag = self.pwd = None
        self.candidates = []
        self.payload_type = None
        self.rtx_pt = None
        session, video = {}, None
        target = session  # the attributes of the section being read; None for a section not taken
        for line in text.splitlines():
            if line.startswith("m="):
                fields = line[2:].split()
                target = None
                if fields[0] == "video" and fields[1] != "0" and video is None:
                    video = target = {}
                    self.payload_type = int(fields[3])
            elif target is not None:
                self.read_attribute(line, target)
        if video is None:
            raise ValueError("the answer accepts no video")
        self.ufrag = video.get("ice-ufrag") or session.get("ice-ufrag")
        self.pwd = video.get("ice-pwd") or session.get("ice-pwd")
        if not self.ufrag or not self.pwd:
            raise ValueError("the answer has no ICE credentials")

    def read_attribute(self, line, target):
        if line.startswith("a=ice-ufrag:"):
            target["ice-ufrag"] = line[len("a=ice-ufrag:"):]
        elif line.startswith("a=ice-pwd:"):
            target["ice-pwd"] = line[len("a=ice-pwd:"):]
        elif line.startswith("a=candidate:"):
            self.candidates.append(line[2:])
        elif line.startswith("a=rtpmap:") and " rtx/" in line:
            self.rtx_pt = int(line[len("a=rtpmap:"):].split()[0])

    @property
    def key(self):
        """The channel's key: the first 16 bytes of the device's ICE password."""
        return self.pwd.encode()[:16]

