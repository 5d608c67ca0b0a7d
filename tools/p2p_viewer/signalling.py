"""How the viewer meets the device: offer out, answer and the device's candidates in. This one speaks
JSON objects, one per line, over the first loopback TCP connection made to it:
  viewer -> other side: {"type": "offer", "sdp": ...}, then events such as {"event": "connected"}
  other side -> viewer: {"type": "answer", "sdp": ..., "candidates": ["candidate:...", ...]}"""

import asyncio
import json


class JsonLinesSignalling:
    def __init__(self, port):
        self.port = port
        self.connected = asyncio.Event()
        self.reader = self.writer = None
        self.server = None

    async def open(self):
        self.server = await asyncio.start_server(self.accept, "127.0.0.1", self.port)
        print("ready", flush=True)
        await self.connected.wait()

    async def accept(self, reader, writer):
        if self.connected.is_set():
            writer.close()
            return
        self.reader, self.writer = reader, writer
        self.connected.set()

    async def send_offer(self, sdp):
        await self.write({"type": "offer", "sdp": sdp})

    async def answer(self):
        """(answer SDP, candidate lines signalled beside it)."""
        while True:
            line = await self.reader.readline()
            if not line:
                raise ConnectionError("signalling closed before an answer")
            message = json.loads(line)
            if message.get("type") == "answer":
                return message["sdp"], message.get("candidates", [])

    async def report(self, event):
        await self.write(event)

    async def write(self, message):
        self.writer.write((json.dumps(message) + "\n").encode())
        await self.writer.drain()

    async def close(self):
        if self.writer:
            self.writer.close()
        self.server.close()
