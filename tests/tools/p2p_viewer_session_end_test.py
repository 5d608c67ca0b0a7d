"""The cloud viewer whose session the device ends first (its ICE connection closed by the consent check,
as aioice does some 30 s after the device's last answer) still returns what it got, and its goodbye is
reported as the session's end instead of raising. Run with /usr/bin/python3, tools/ on PYTHONPATH."""

import asyncio
import sys
import tempfile
import types

import aioice

from p2p_viewer.cloud_viewer import CloudViewer
from p2p_viewer.media.sink import FileSink
from p2p_viewer.media_receiver import MediaReceiver

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]


class Signalling:
    session = "viewer_1"

    async def open(self):
        pass

    async def close(self):
        pass


class ClosedByDevice(CloudViewer):
    async def connect(self):
        await self.conn.gather_candidates()
        self.media = MediaReceiver(self.args, self.sink, bytes(16), None, self.outbox.append)
        self.answer = types.SimpleNamespace(ufrag="u", pwd="p")
        await self.conn.close()

    async def watch(self):
        pass


def main():
    args = types.SimpleNamespace(seed=1, drop=0.0, pli=False, stop_streaming=True, stop_p2p=False, linger=0)
    with tempfile.TemporaryDirectory() as out:
        sink = FileSink(out, 0)
        stats = asyncio.run(ClosedByDevice(args, sink, Signalling()).run())
        sink.close(stats)
    ended = [e for e in stats["events"] if e.startswith("ended: ")]
    if not ended or "stopStreaming" not in ended[0]:
        print("the session's end is not reported:", stats["events"])
        return 1
    print("reported:", ended[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
