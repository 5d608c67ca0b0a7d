"""Viewer text over the connection itself: an extra ICE Binding request (RFC 8445 7.2.2) that carries the
text in a SOFTWARE attribute (RFC 5389 15.10), signed like any check with the device's ICE password."""

import random

from aioice import stun


def binding_with_text(text, local_ufrag, remote_ufrag, remote_pwd, priority):
    request = stun.Message(message_method=stun.Method.BINDING, message_class=stun.Class.REQUEST)
    request.attributes["USERNAME"] = "%s:%s" % (remote_ufrag, local_ufrag)
    request.attributes["PRIORITY"] = priority
    request.attributes["ICE-CONTROLLING"] = random.getrandbits(64)
    request.attributes["SOFTWARE"] = text
    request.add_message_integrity(remote_pwd.encode())  # adds FINGERPRINT after it
    return bytes(request)
