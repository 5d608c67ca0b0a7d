"""Finds, in the device program's output, the lines in which the device refused a cloud message, and tells
which of the commands the console sent each one concerns."""

import re
import threading
import time

# The warning both SDKs write for a message they drop: on a topic (or an SDK-channel topic suffix), or a
# service call by name; the reason follows the colon, maybe with a count of like ones not logged.
REFUSAL = re.compile(r"Dropped (?:message on (?P<topic>\S+)|service (?P<service>\S*) \(id (?P<id>[^)]*)\)): "
                     r"(?P<reason>.*?)(?: \(and \d+ more like it not logged\))?$")
ANSI = re.compile(r"\x1b\[[0-9;]*m")
# A refusal later than this after the command is taken for some other message.
WINDOW_S = 10.0


class SentCommand:
    def __init__(self, label, topic, service=None, message_id=None):
        self.label = label
        self.topic = topic
        self.service = service
        self.message_id = message_id
        self.at = time.monotonic()

    def concerns(self, refusal):
        if refusal["topic"] is not None:
            return self.topic.endswith(refusal["topic"])
        return refusal["service"] == self.service and refusal["id"] in (self.message_id, "")


def parse_refusal(line):
    """The refusal a line of the device's output reports, as a dict, or None."""
    match = REFUSAL.search(ANSI.sub("", line).rstrip("\r\n"))
    return match.groupdict() if match else None


class RefusalWatch:
    """Follows the device's output file and calls report(command, reason) for each refusal of a command
    sent within the window (the latest such command when several match)."""

    def __init__(self, path, report, poll_s=0.2):
        self.path = path
        self.report = report
        self.poll_s = poll_s
        self.sent = []
        self.lock = threading.Lock()
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.follow, daemon=True)
        self.thread.start()

    def remember(self, command):
        with self.lock:
            now = time.monotonic()
            self.sent = [c for c in self.sent if now - c.at < WINDOW_S] + [command]

    def match(self, refusal):
        with self.lock:
            now = time.monotonic()
            for command in reversed(self.sent):
                if now - command.at < WINDOW_S and command.concerns(refusal):
                    return command
        return None

    def follow(self):
        offset, pending = 0, ""
        while not self.stopped.wait(self.poll_s):
            try:
                with open(self.path, errors="replace") as f:
                    f.seek(0, 2)
                    if f.tell() < offset:  # a new run of the device program started the file again
                        offset, pending = 0, ""
                    f.seek(offset)
                    pending += f.read()
                    offset = f.tell()
            except OSError:
                continue
            *lines, pending = pending.split("\n")
            for line in lines:
                refusal = parse_refusal(line)
                command = self.match(refusal) if refusal else None
                if command is not None:
                    self.report(command, refusal["reason"])

    def stop(self):
        self.stopped.set()
        self.thread.join()
