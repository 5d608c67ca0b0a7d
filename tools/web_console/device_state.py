"""What the web console knows of the device, rebuilt from the messages the device publishes and the broker's
connection log. Pure: messages in, events out; the caller passes the time and owns the threads.

Each event is a dict {"kind", "text", "at" (ms since the epoch), ...}; the kinds are those the page filters
by: connection, property, capability, monitor, answer, p2p, firmware, time, refusal, other."""

import json
import re
import threading

from cloud_wire import compact

# Properties that say what the device can do rather than how it is set.
CAPABILITY_KEYS = ("EncryptTypeList", "UploadPictureType", "PreRecordSupport")
# mosquitto's notice lines for a client coming and going (log_dest topic, $SYS/broker/log/N).
BROKER_CONNECTED = re.compile(r"New client connected from \S+ as (?P<client>\S+)")
BROKER_GONE = re.compile(r"Client (?P<client>\S+) (?:disconnected|closed its connection)")
BROKER_LOG_TOPIC = "$SYS/broker/log/N"


def json_object(text):
    try:
        value = json.loads(text)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


class DeviceState:
    """Thread-safe: the MQTT thread applies messages while the web server reads snapshots."""

    def __init__(self, product_key, device_name):
        self.prefix = "/sys/%s/%s/" % (product_key, device_name)
        self.ota_suffix = "/%s/%s" % (product_key, device_name)
        self.client_prefix = "%s.%s|" % (product_key, device_name)
        self.lock = threading.Lock()
        self.state = {"product_key": product_key, "device_name": device_name, "client_id": None, "online": None,
                      "last_message_at": None, "sdk_version": None, "firmware_version": None,
                      "capabilities": {}, "properties": {}, "time_requests": 0, "last_time_request_at": None,
                      "firmware": None}

    def snapshot(self):
        with self.lock:
            return json.loads(compact(self.state))

    # --- what comes in -------------------------------------------------------------------------

    def on_broker_log(self, text, now_ms):
        """A line of the broker's log; an event when it says the device came or went."""
        for pattern, online in ((BROKER_CONNECTED, True), (BROKER_GONE, False)):
            match = pattern.search(text)
            if match and match["client"].startswith(self.client_prefix):
                with self.lock:
                    self.state.update(online=online, client_id=match["client"])
                return [self.event("connection", "device %s the broker" % ("connected to" if online else
                                                                         "left"), now_ms, online=online)]
        return []

    def on_message(self, topic, text, now_ms, description):
        """A message the device published; description is the console's one-line account of it."""
        with self.lock:
            came_back = self.state["online"] is not True
            self.state.update(online=True, last_message_at=now_ms)
        events = [self.event("connection", "device online", now_ms, online=True)] if came_back else []
        body = json_object(text) or {}
        if topic.startswith(self.prefix):
            kind, extra = self.on_device_topic(topic[len(self.prefix):], body, now_ms)
        elif topic.startswith("/ext/ntp/"):
            kind, extra = self.on_time_request(now_ms)
        else:
            kind, extra = self.on_ota(topic, body)
        return events + [self.event(kind, description, now_ms, **extra)]

    def on_refusal(self, text, message_id, reason, now_ms):
        """A command the device refused; text is the console's account of it."""
        return [self.event("refusal", text, now_ms, reply_to=message_id, reason=reason)]

    # --- by topic ------------------------------------------------------------------------------

    def on_device_topic(self, rest, body, now_ms):
        params = body.get("params")
        if rest == "thing/event/property/post" and isinstance(params, dict):
            return "property" if self.take_properties(params) else "capability", {"params": params}
        if rest.startswith("rrpc/response/"):
            return "answer", {"reply_to": rest.split("/")[-1], "data": body.get("data"), "code": body.get("code")}
        if rest.startswith("thing/service/") and rest.endswith("_reply"):
            return "answer", {"reply_to": str(body.get("id")), "data": body.get("data"), "code": body.get("code")}
        if rest.endswith("p2p/dev/data/upstream"):
            return "p2p", {"params": params}
        if rest.endswith("/monitor/upstream"):
            self.take_monitor(body.get("method"), params)
            return "monitor", {"method": body.get("method"), "params": params}
        return "other", {"params": params}

    def take_properties(self, params):
        """Stores reported properties; True when any of them is a setting rather than a capability."""
        with self.lock:
            for key, value in params.items():
                table = "capabilities" if key in CAPABILITY_KEYS else "properties"
                self.state[table][key] = value
        return any(key not in CAPABILITY_KEYS for key in params)

    def take_monitor(self, method, params):
        if method == "IpcVersion" and isinstance(params, dict):
            with self.lock:
                self.state["sdk_version"] = params.get("version")
                self.state["capabilities"]["pic"] = params.get("pic")

    def on_time_request(self, now_ms):
        with self.lock:
            self.state["time_requests"] += 1
            self.state["last_time_request_at"] = now_ms
        return "time", {}

    def on_ota(self, topic, body):
        """/ota/device/<kind>/<pk>/<dn>: the device's firmware version and its download progress."""
        kind = topic.split("/")[3] if topic.count("/") >= 5 else ""
        params = body.get("params") if isinstance(body.get("params"), dict) else {}
        with self.lock:
            if kind == "inform":
                self.state["firmware_version"] = params.get("version")
            elif kind == "progress":
                self.state["firmware"] = {"step": int_or_none(params.get("step")), "desc": params.get("desc", "")}
        return "firmware", {"ota": kind, "params": params}

    @staticmethod
    def event(kind, text, now_ms, **extra):
        return dict(extra, kind=kind, text=text, at=now_ms)

    def firmware_announced(self, version):
        with self.lock:
            self.state["firmware"] = {"step": None, "desc": "announced %s" % version}


def int_or_none(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return None
