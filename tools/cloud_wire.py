"""What the local cloud's scripts share about the device's MQTT side: its topics, the thing-model
request envelope, and the rule that they talk to loopback servers only."""

import ipaddress
import json
import re
import socket
import sys


def compact(value):
    """JSON text without spaces, so that a script can predict the exact bytes the device echoes."""
    return json.dumps(value, separators=(",", ":"))


def envelope(message_id, method, params):
    """A request in the thing-model envelope, params serialised compactly."""
    return compact({"id": str(message_id), "version": "1.0", "params": params, "method": method})


def require_loopback(host, program):
    for info in socket.getaddrinfo(host, None):
        if not ipaddress.ip_address(info[4][0]).is_loopback:
            sys.exit("%s talks to loopback servers only, not %s" % (program, host))


class DeviceTopics:
    """The topics of one device, from the cloud's side."""

    def __init__(self, product_key, device_name):
        self.product_key = product_key
        self.device_name = device_name
        self.prefix = "/sys/%s/%s/" % (product_key, device_name)
        self.ntp = "/ext/ntp/%s/%s/" % (product_key, device_name)

    def sys(self, suffix):
        return self.prefix + suffix

    def subscriptions(self):
        """Everything the device publishes (and, through the wildcards, what the cloud sends it)."""
        return [self.prefix + "#", self.ntp + "#", "/ota/device/#"]

    def is_downstream(self, topic):
        """True for the topics the cloud sends on: its own messages come back through the subscriptions."""
        if not topic.startswith(self.prefix):
            return topic.startswith(self.ntp) and topic.endswith("/response")
        rest = topic[len(self.prefix):]
        return (re.fullmatch(r"thing/service/[^/]+(/set)?", rest) is not None and not rest.endswith("_reply")
                or rest.startswith("rrpc/request/") or rest == "_thing/event/notify"
                or re.fullmatch(r"vision/[^/]+/[^/]+/[^/]+/(downstream|invoke)", rest) is not None)
