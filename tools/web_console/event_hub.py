"""Hands events from any thread to the pages that follow them (server-sent events), and keeps the latest
ones for a page that opens later. Each page has a bounded queue: a page that stops reading loses its
oldest events, never the console's memory."""

import asyncio
import collections
import threading

KEPT_EVENTS = 500
PAGE_QUEUE = 1000


class EventHub:
    def __init__(self):
        self.loop = None  # the web server's loop, set once it runs
        self.lock = threading.Lock()
        self.recent = collections.deque(maxlen=KEPT_EVENTS)
        self.pages = set()
        self.dropped = 0

    def attach(self, loop):
        self.loop = loop

    def publish(self, message):
        """From any thread: message is a dict with "type" (event, state, pictures)."""
        with self.lock:
            if message.get("type") == "event":
                self.recent.append(message)
            loop = self.loop
        if loop is not None and not loop.is_closed():
            loop.call_soon_threadsafe(self.deliver, message)

    def deliver(self, message):
        """On the server's loop."""
        for queue in self.pages:
            if queue.full():
                queue.get_nowait()
                self.dropped += 1
            queue.put_nowait(message)

    def events(self):
        with self.lock:
            return list(self.recent)

    def follow(self):
        """On the server's loop: a queue that gets every later message until forget()."""
        queue = asyncio.Queue(PAGE_QUEUE)
        self.pages.add(queue)
        return queue

    def forget(self, queue):
        self.pages.discard(queue)
