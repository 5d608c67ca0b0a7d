"""The console's web page, served by the console process itself on 127.0.0.1 (aiohttp, on a thread of its
own with its own event loop). The page follows the device through server-sent events and acts through the
same console that the terminal drives: one broker connection for both.

Threads: the console's MQTT thread calls on_device, on_broker_log and on_refusal; the server thread runs
the loop; actions that wait on the broker or the device run on the loop's executor."""

import asyncio
import json
import os
import secrets
import socket
import threading
import time

from aiohttp import web

from web_console import input_checks, p2p_signal
from web_console.device_state import BROKER_LOG_TOPIC, DeviceState
from web_console.event_hub import EventHub
from web_console.playback_hls import PlaybackHls

HERE = os.path.dirname(os.path.abspath(__file__))
STATIC = os.path.join(HERE, "static")
HLS_JS = os.path.join(HERE, "node_modules", "hls.js", "dist", "hls.min.js")
PICTURE_POLL_S = 0.5
PICTURES_SHOWN = 60
SSE_KEEPALIVE_S = 15


def now_ms():
    return int(time.time() * 1000)


class WebConsole:
    def __init__(self, console, video_codec, hls_dir):
        self.console = console
        self.video_codec = video_codec
        self.hls_dir = hls_dir
        self.pictures_dir = os.path.join(console.args.www, "up")
        self.state = DeviceState(console.args.product_key, console.args.device_name)
        self.hub = EventHub()
        # Its own folder: nginx cleans up files in its HLS folder that it did not write.
        self.playback_dir = os.path.join(console.args.recordings, "vod-hls")
        self.playback = PlaybackHls(console.recording("vod"), self.playback_dir) if hls_dir else None
        self.pictures = []
        self.runner = None
        self.loop = None
        self.thread = None

    broker_log_topic = BROKER_LOG_TOPIC

    # --- from the console's MQTT thread ----------------------------------------------------------

    def on_device(self, topic, text, description):
        self.tell(self.state.on_message(topic, text, now_ms(), description))

    def on_broker_log(self, text):
        self.tell(self.state.on_broker_log(text, now_ms()))

    def on_refusal(self, command, reason, text):
        self.tell(self.state.on_refusal(text, command.message_id, reason, now_ms()))

    def tell(self, events):
        if not events:
            return
        self.hub.publish({"type": "state", "state": self.state.snapshot()})
        for event in events:
            self.hub.publish({"type": "event", "event": event})

    # --- the server's life -------------------------------------------------------------------------

    def start(self, port):
        """Starts serving on 127.0.0.1:port (0: a free port); returns the page's URL."""
        ready = threading.Event()
        result = {}
        self.thread = threading.Thread(target=self.serve, args=(port, ready, result), daemon=True)
        self.thread.start()
        ready.wait(10)
        if "url" not in result:
            raise RuntimeError("the web console did not start: %s" % result.get("error", "time-out"))
        return result["url"]

    def serve(self, port, ready, result):
        self.loop = asyncio.new_event_loop()
        asyncio.set_event_loop(self.loop)
        try:
            self.runner = web.AppRunner(self.application(), access_log=None)
            self.loop.run_until_complete(self.runner.setup())
            listener = socket.socket()
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("127.0.0.1", port))  # loopback only, whatever the machine's other interfaces
            self.loop.run_until_complete(web.SockSite(self.runner, listener).start())
            result["url"] = "http://127.0.0.1:%d/" % listener.getsockname()[1]
        except OSError as error:
            result["error"] = str(error)
            ready.set()
            return
        self.hub.attach(self.loop)
        watcher = self.loop.create_task(self.watch_pictures())
        ready.set()
        self.loop.run_forever()
        watcher.cancel()
        self.loop.run_until_complete(self.runner.cleanup())
        self.loop.close()

    def stop(self):
        if self.playback is not None:
            self.playback.stop()
        if self.loop is not None and self.thread.is_alive():
            self.loop.call_soon_threadsafe(self.loop.stop)
            self.thread.join(10)

    def application(self):
        app = web.Application(client_max_size=64 * 1024)
        app.router.add_get("/", self.index)
        app.router.add_get("/vendor/hls.min.js", self.hls_js)
        app.router.add_get("/api/state", self.api_state)
        app.router.add_get("/api/events", self.api_events)
        app.router.add_post("/api/property", self.api_property)
        app.router.add_post("/api/service", self.api_service)
        app.router.add_post("/api/action/{name}", self.api_action)
        app.router.add_post("/api/p2p/start", self.api_p2p_start)
        app.router.add_post("/api/p2p/signal", self.api_p2p_signal)
        app.router.add_static("/static/", STATIC)
        os.makedirs(self.pictures_dir, exist_ok=True)
        app.router.add_static("/pictures/", self.pictures_dir)
        if self.hls_dir:
            os.makedirs(self.hls_dir, exist_ok=True)
            app.router.add_static("/hls/", self.hls_dir)
            os.makedirs(self.playback_dir, exist_ok=True)
            app.router.add_static("/playback/", self.playback_dir)
        return app

    # --- pages and data ----------------------------------------------------------------------------

    async def index(self, request):
        return web.FileResponse(os.path.join(STATIC, "index.html"))

    async def hls_js(self, request):
        if not os.path.exists(HLS_JS):
            raise web.HTTPNotFound(text="hls.js is not installed: run bash tools/setup.sh")
        return web.FileResponse(HLS_JS)

    async def api_state(self, request):
        return web.json_response({"state": self.state.snapshot(), "events": [m["event"] for m in self.hub.events()],
                                  "pictures": self.pictures, "video_codec": self.video_codec,
                                  "hls": bool(self.hls_dir), "p2p": bool(self.console.args.stun_port),
                                  "recordings_begin": self.console.recordings_begin})

    async def api_events(self, request):
        response = web.StreamResponse(headers={"Content-Type": "text/event-stream", "Cache-Control": "no-cache"})
        await response.prepare(request)
        queue = self.hub.follow()
        try:
            while True:
                try:
                    message = await asyncio.wait_for(queue.get(), SSE_KEEPALIVE_S)
                except asyncio.TimeoutError:
                    await response.write(b": keep-alive\n\n")
                    continue
                await response.write(("data: %s\n\n" % json.dumps(message)).encode())
        except (ConnectionResetError, asyncio.CancelledError):
            pass
        finally:
            self.hub.forget(queue)
        return response

    async def watch_pictures(self):
        while True:
            try:
                names = [n for n in os.listdir(self.pictures_dir) if n.lower().endswith((".jpg", ".jpeg"))]
            except OSError:
                names = []
            paths = [os.path.join(self.pictures_dir, n) for n in names]
            done = [(os.path.getmtime(p), os.path.basename(p)) for p in paths if os.path.getsize(p) > 0]
            pictures = [{"name": n, "at": int(t * 1000)} for t, n in sorted(done, reverse=True)[:PICTURES_SHOWN]]
            if pictures != self.pictures:
                self.pictures = pictures
                self.hub.publish({"type": "pictures", "pictures": pictures})
            await asyncio.sleep(PICTURE_POLL_S)

    # --- actions -----------------------------------------------------------------------------------

    async def body(self, request):
        try:
            body = await request.json()
        except ValueError:
            raise web.HTTPBadRequest(text="the request is not JSON")
        if not isinstance(body, dict):
            raise web.HTTPBadRequest(text="the request is not a JSON object")
        return body

    async def run(self, work, *args):
        return await asyncio.get_running_loop().run_in_executor(None, work, *args)

    @staticmethod
    def refused(error):
        return web.json_response({"error": error}, status=422)

    async def named_input(self, request, name_key, what, check, value_key):
        """The name and the checked value the page sent, and why they are refused (or None)."""
        body = await self.body(request)
        name, error = input_checks.name(body.get(name_key), what)
        value, error = (None, error) if error else check(body.get(value_key))
        return name, value, error

    async def api_property(self, request):
        key, value, error = await self.named_input(request, "key", "the property", input_checks.property_value,
                                                   "value")
        if error:
            return self.refused(error)
        return web.json_response({"id": await self.run(self.console.property_set, {key: value}), "sent": {key: value}})

    async def api_service(self, request):
        name, params, error = await self.named_input(request, "name", "the service", input_checks.service_params,
                                                     "params")
        if error:
            return self.refused(error)
        return web.json_response({"id": await self.run(self.console.service, name, params), "sent": params})

    async def api_action(self, request):
        action = ACTIONS.get(request.match_info["name"])
        if action is None:
            raise web.HTTPNotFound(text="no such action")
        body = await self.body(request)
        result, error = await self.run(action, self, body)
        return self.refused(error) if error else web.json_response(result or {})

    async def api_p2p_start(self, request):
        args = self.console.args
        if not args.stun_port:
            return self.refused("the console has no STUN server (--stun-port)")
        session = "web_%d" % next(self.console.ids)
        params = p2p_signal.start_params(session, args.port, args.stun_port, secrets.token_hex(8))
        await self.run(self.console.service, "StartP2PStreaming", params)
        return web.json_response({"session": session, "stun": "stun:127.0.0.1:%d" % args.stun_port})

    async def api_p2p_signal(self, request):
        payload, error = p2p_signal.downstream_message(await self.body(request))
        if error:
            return self.refused(error)
        await self.run(self.console.publish, self.console.topics.sys(p2p_signal.DOWNSTREAM), payload)
        return web.json_response({})

    def live(self, body):
        self.console.cmd_live([])
        return {"hls": "/hls/cam.m3u8" if self.hls_dir else None}, None

    def stream(self, body):
        quality = {"main": 1, "sub": 0}.get(body.get("stream"))
        if quality is None:
            return None, "stream must be main or sub"
        return {"id": self.console.property_set({"StreamVideoQuality": quality})}, None

    def playback(self, body):
        seek, error = input_checks.whole_number(body.get("seek"), "the time", 0, 86400)
        if error:
            return None, error
        self.console.cmd_playback([str(seek)])  # the relay starts its recording afresh
        if self.playback is not None:
            self.playback.restart()
        return {"hls": "/playback/vod.m3u8" if self.playback else None}, None

    def records(self, body):
        return {"id": self.console.cmd_records([])}, None

    def month(self, body):
        month, error = input_checks.pattern(body.get("month"), input_checks.MONTH, "the month (YYYYMM)")
        return (None, error) if error else ({"id": self.console.cmd_month([month])}, None)

    def picture(self, body):
        self.console.cmd_picture([])
        return {}, None

    def firmware(self, body):
        version, error = input_checks.pattern(body.get("version"), input_checks.VERSION, "the version")
        if error:
            return None, error
        self.state.firmware_announced(version)
        self.tell([self.state.event("firmware", "firmware %s announced" % version, now_ms())])
        self.console.cmd_firmware([version])
        return {}, None


ACTIONS = {"live": WebConsole.live, "stream": WebConsole.stream, "playback": WebConsole.playback,
           "records": WebConsole.records, "month": WebConsole.month, "picture": WebConsole.picture,
           "firmware": WebConsole.firmware}
