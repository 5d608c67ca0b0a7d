#!/usr/bin/python3
"""Independent check of a device's SDP answer against the offer it answers (RFC 8866 syntax, RFC 8829
answer rules, RFC 8839 ICE attributes). Usage: sdp_answer_check.py OFFER ANSWER. Exit 0 when the answer
is acceptable, 1 with the reasons on stderr otherwise."""
import re
import sys

ICE_CHAR = re.compile(r"^[A-Za-z0-9+/]+$")
SESSION_ORDER = "vosiuepcbtrzka"


def read_lines(path):
    with open(path, newline="") as f:
        text = f.read()
    if not text.endswith("\r\n"):
        raise ValueError("a description ends with CRLF")
    lines = text[:-2].split("\r\n")
    for line in lines:
        if not re.match(r"^[a-z]=", line):
            raise ValueError("not a <type>=<value> line: %r" % line)
    return lines


def sections(lines):
    session, media = [], []
    for line in lines:
        if line.startswith("m="):
            media.append([line])
        elif media:
            media[-1].append(line)
        else:
            session.append(line)
    return session, media


def attrs(section, name):
    prefix = "a=" + name
    return [l[len(prefix):].lstrip(":") for l in section if l == prefix or l.startswith(prefix + ":")]


def rtpmap(section):
    out = {}
    for value in attrs(section, "rtpmap"):
        pt, enc = value.split(" ", 1)
        out[int(pt)] = enc
    return out


def fmtp(section):
    out = {}
    for value in attrs(section, "fmtp"):
        pt, params = value.split(" ", 1)
        out[int(pt)] = dict(p.split("=", 1) for p in params.split(";"))
    return out


def check(offer_path, answer_path):
    errors = []
    offer_session, offer_media = sections(read_lines(offer_path))
    answer = read_lines(answer_path)
    session, media = sections(answer)
    types = [l[0] for l in session]
    if types[:4] != ["v", "o", "s", "t"]:
        errors.append("session must start with v, o, s, t: %s" % types[:4])
    if session[0] != "v=0":
        errors.append("version")
    if len(media) != len(offer_media):
        errors.append("%d m-lines answer %d offered" % (len(media), len(offer_media)))
    if any(l.startswith("a=fingerprint") for l in answer):
        errors.append("the answer must carry no fingerprint")
    video_index = next(i for i, m in enumerate(offer_media) if m[0].startswith("m=video") and m[0].split()[1] != "0")
    for i, (offered, answered) in enumerate(zip(offer_media, media)):
        o_fields, a_fields = offered[0].split(), answered[0].split()
        if a_fields[0] != o_fields[0] or a_fields[2] != o_fields[2]:
            errors.append("m-line %d kind or protocol differs" % i)
        if attrs(offered, "mid") != attrs(answered, "mid"):
            errors.append("m-line %d mid differs" % i)
        if i != video_index:
            if a_fields[1] != "0":
                errors.append("m-line %d should be rejected with port 0" % i)
            continue
        errors += check_video(offered, answered, a_fields)
    bundle = [l for l in session if l.startswith("a=group:BUNDLE")]
    if bundle and bundle[0].split()[1:] != attrs(media[video_index], "mid"):
        errors.append("BUNDLE must name the accepted mid only")
    return errors


def check_video(offered, answered, fields):
    errors = []
    o_map, a_map, a_fmtp = rtpmap(offered), rtpmap(answered), fmtp(answered)
    pts = [int(p) for p in fields[3:]]
    h264 = [p for p in pts if a_map.get(p, "").upper() == "H264/90000"]
    if fields[1] == "0" or len(h264) != 1:
        errors.append("the video m-line must be accepted with one H264 format")
        return errors
    pt = h264[0]
    if o_map.get(pt, "").upper() != "H264/90000":
        errors.append("payload type %d is not H264 in the offer" % pt)
    params = a_fmtp.get(pt, {})
    if params.get("profile-level-id", "").lower() != "42e01f" or params.get("level-asymmetry-allowed") != "1":
        errors.append("H264 parameters: %s" % params)
    for flag in ("sendonly", "rtcp-mux"):
        if not attrs(answered, flag):
            errors.append("missing a=" + flag)
    ufrag, pwd = attrs(answered, "ice-ufrag"), attrs(answered, "ice-pwd")
    if len(ufrag) != 1 or not 4 <= len(ufrag[0]) <= 256 or not ICE_CHAR.match(ufrag[0]):
        errors.append("ice-ufrag %s" % ufrag)
    if len(pwd) != 1 or not 22 <= len(pwd[0]) <= 256 or not ICE_CHAR.match(pwd[0]):
        errors.append("ice-pwd %s" % pwd)
    ssrcs = {int(v.split()[0]) for v in attrs(answered, "ssrc")}
    rtx = [p for p in pts if a_map.get(p, "").lower() == "rtx/90000"]
    offered_rtx = [p for p, enc in o_map.items() if enc.lower() == "rtx/90000" and fmtp(offered).get(p, {}).get("apt") == str(pt)]
    if rtx != offered_rtx[:1]:
        errors.append("rtx payload types %s, offered for %d: %s" % (rtx, pt, offered_rtx))
    groups = attrs(answered, "ssrc-group")
    if rtx:
        if a_fmtp.get(rtx[0], {}).get("apt") != str(pt):
            errors.append("rtx apt")
        if len(groups) != 1 or not groups[0].startswith("FID ") or {int(s) for s in groups[0].split()[1:]} != ssrcs:
            errors.append("ssrc-group FID %s for ssrcs %s" % (groups, ssrcs))
    elif groups or len(ssrcs) != 1:
        errors.append("without rtx: one ssrc and no group")
    return errors


if __name__ == "__main__":
    try:
        problems = check(sys.argv[1], sys.argv[2])
    except (ValueError, StopIteration, IndexError) as e:
        problems = ["unreadable: %s" % e]
    for p in problems:
        print(p, file=sys.stderr)
    sys.exit(1 if problems else 0)
