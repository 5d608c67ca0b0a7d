#!/usr/bin/python3
"""Cloud console: plays the IoT cloud towards the demo device over a local MQTT broker.

It connects to the broker as an ordinary MQTT client (paho, TLS), answers the device's time requests,
prints what the device sends, and reads commands from standard input:

  live                 start a live push to the local relay (nginx, stream "cam")
  main | sub           switch the live push to the main or the sub stream (property StreamVideoQuality)
  playback SECONDS     play the recordings back by time, from SECONDS in, to a playback relay (stream "vod")
  records              list the recordings (QueryRecordList)
  month [YYYYMM]       the days of a month that have recordings (QueryMonthRecord)
  set KEY VALUE        set a device property (VALUE is taken as JSON when it parses, else as text)
  call NAME [PARAMS]   call the device's service NAME with PARAMS (JSON when it parses, else text; default {})
  raw SUFFIX [TEXT]    publish TEXT as it is on the device's topic /sys/<pk>/<dn>/SUFFIX
  picture              ask for a picture, uploaded to the relay's HTTPS server
  firmware [VERSION]   announce a new firmware image, served by the relay's HTTPS server
  watch [cam|vod]      play what the relay receives with ffplay (needs a display)
  p2p [web] [SECONDS] [SESSION]
                       watch the camera peer to peer for SECONDS (10) with tools/p2p_viewer, which writes
                       a file (and plays it when there is a display); web: as a "web_" viewer (H.264 only);
                       SESSION: the viewer's session id (a second viewer with the same one is a reconnect)
  check [cam|vod]      decode what the relay has received so far and say what ffmpeg sees
  log                  the last lines of the device program's output
  help, quit           (Ctrl-C quits as well)

With --device-log the console follows the device program's output and says so when the device refuses a
command it sent (a message that is not JSON, lacks a member, names an unknown service, ...), with the
reason the device logged.

The relay stores each stream it receives as RECORDINGS/<stream>.flv. A playback only starts when the
relay server says it plays, which nginx does not: playbacks go to the project's scripted relay server
(tests/peers/rtmp_server_peer.py), started for each one, which says so and writes what it receives to
the same place. "p2p" needs --stun-port (a STUN server on loopback) and writes under --p2p-out. The
device pushes H.265 in FLV
(codec id 12), which Debian's ffmpeg does not read, so "watch" and "check" take the HEVC stream out of
the recording with tools/flv_hevc_extract.py and hand ffmpeg an Annex-B stream. Only loopback brokers
and relays are used.

Usage: cloud_console.py --port P --cafile CA --user U --password PW --product-key PK --device-name DN
                        --rtmp-port R --https-port H --www DIR --recordings DIR [--device-log FILE]
                        [--ready-file FILE] [--stun-port PORT --p2p-out DIR]
                        [--web-port PORT [--hls DIR] [--video-codec h264|h265]]
With --ready-file the console creates FILE once it listens to everything the device sends, so that a
device started then is heard from its first report on. With --web-port (0: a free port) the same process
also serves the web console (tools/web_console/) on 127.0.0.1 and prints its URL; --hls is where the relay
writes its HLS output, which the page plays when the camera sends H.264.
"""

import argparse
import collections
import hashlib
import itertools
import json
import os
import shlex
import socket
import subprocess
import sys
import threading
import time

import paho.mqtt.client as mqtt

from cloud_wire import DeviceTopics, compact, envelope, require_loopback
from device_refusals import ANSI, RefusalWatch, SentCommand
from web_console.server import WebConsole

TOOLS = os.path.dirname(os.path.abspath(__file__))
EXTRACT = os.path.join(TOOLS, "flv_hevc_extract.py")
P2P_WATCH_S = 10
PLAYBACK_RELAY = os.path.join(os.path.dirname(TOOLS), "tests", "peers", "rtmp_server_peer.py")
PLAYBACK_STEPS = [{"publish_ok": True}, {"send": "onStatus", "code": "NetStream.Play.Start", "description": "play"},
                  {"drain": True}]
# The simulated camera lists its recordings back to back from the asked begin time.
RECORDINGS_BEGIN = 1700000000
FIRMWARE_SIZE = 256 * 1024
DEVICE_SILENCE_S = 30
# A live push the device ended (send failed, connection lost, or the relay unreachable on a new attempt)
# is asked for again this long after, as the real cloud does.
REPUSH_AFTER_S = 2
REPUSH_CODES = ("1005", "1010", "1011")


def json_or_text(text):
    try:
        return json.loads(text)
    except ValueError:
        return text


class Console:
    def __init__(self, args):
        self.args = args
        self.topics = DeviceTopics(args.product_key, args.device_name)
        self.prefix = self.topics.prefix
        self.ids = itertools.count(1000)
        self.viewers = []
        self.p2p_runs = collections.Counter()  # viewers started per session: each writes its own folder
        self.playback_relay = None
        self.live_url = None  # the live push asked for, asked for again whenever the device ends it
        self.subscriptions = self.topics.subscriptions()
        self.recordings_begin = RECORDINGS_BEGIN
        self.web = None
        if args.web_port is not None:
            self.web = WebConsole(self, args.video_codec, args.hls)
            self.subscriptions.append(self.web.broker_log_topic)
        self.refusals = RefusalWatch(args.device_log, self.report_refusal) if args.device_log else None
        self.acknowledged = 0
        self.heard_device = False
        self.client = mqtt.Client(client_id="cloud-console", protocol=mqtt.MQTTv311)
        self.client.tls_set(ca_certs=args.cafile)
        self.client.username_pw_set(args.user, args.password)
        self.client.on_connect = self.on_connect
        self.client.on_subscribe = self.on_subscribe
        self.client.on_message = self.on_message
        self.client.connect("localhost", args.port, keepalive=60)
        self.client.loop_start()

    # --- what the device sends ---------------------------------------------------------------

    def on_connect(self, client, userdata, flags, rc):
        for topic in self.subscriptions:
            client.subscribe(topic, qos=1)
        self.say("cloud connected to the broker")

    def on_subscribe(self, client, userdata, mid, granted_qos):
        self.acknowledged += 1
        if self.acknowledged != len(self.subscriptions) or not self.args.ready_file:
            return
        with open(self.args.ready_file, "w"):
            pass
        self.say("listening to the device")
        timer = threading.Timer(DEVICE_SILENCE_S, self.check_device_heard)
        timer.daemon = True
        timer.start()

    def check_device_heard(self):
        if not self.heard_device:
            self.say("no word from the device after %d s: 'log' shows its output" % DEVICE_SILENCE_S)

    def on_message(self, client, userdata, message):
        topic, text = message.topic, message.payload.decode("utf-8", "replace")
        if topic.startswith("$SYS/"):
            if self.web is not None:
                self.web.on_broker_log(text)
            return
        self.heard_device = True
        if topic.endswith("/ntp/%s/%s/request" % (self.args.product_key, self.args.device_name)):
            now = str(int(time.time() * 1000))
            reply = {"deviceSendTime": json.loads(text).get("deviceSendTime", ""), "serverRecvTime": now,
                     "serverSendTime": now}
            # From the network thread itself: waiting for the send here would wait for this very thread.
            self.client.publish(topic[:-len("request")] + "response", compact(reply), qos=0)
            self.heard(topic, text, "device asked for the time: answered")
            return
        if self.topics.is_downstream(topic):
            return  # our own commands, back through the wildcard subscription
        if not topic.startswith(self.prefix):
            if topic.startswith("/ota/device/") and "/upgrade/" not in topic:
                self.heard(topic, text, "device firmware: %s %s" % (topic.split("/")[3], text))
            return
        self.heard(topic, text, self.describe(topic[len(self.prefix):], text))
        self.maybe_repush(topic, text)

    def heard(self, topic, text, description):
        self.say(description)
        if self.web is not None:
            self.web.on_device(topic, text, description)

    def maybe_repush(self, topic, text):
        if self.live_url is None or not topic.endswith("/monitor/upstream"):
            return
        try:
            params = json.loads(text).get("params", {})
        except (ValueError, AttributeError):
            return
        code = str(params.get("code"))
        if params.get("module") != "Relay" or code not in REPUSH_CODES:
            return
        # "time;url[;result]", the url signed by the device: its address and stream name are compared.
        fields = str(params.get("message", "")).split(";")
        url = fields[1] if len(fields) > 1 else ""
        def place(u):
            return u.split("?")[0], u.rsplit("/", 1)[-1]
        if place(url) != place(self.live_url):
            return
        self.say("the live push ended with %s: asking for it again in %d s" % (code, REPUSH_AFTER_S))
        timer = threading.Timer(REPUSH_AFTER_S, self.ask_live_push)
        timer.daemon = True
        timer.start()

    def ask_live_push(self):
        self.service("StartPushStreaming", {"PushUrl": self.live_url, "StreamType": 0})

    @staticmethod
    def describe(rest, text):
        try:
            body = json.loads(text)
        except ValueError:
            return "device %s: %s" % (rest, text)
        if rest == "thing/event/property/post":
            return "device reports property %s" % compact(body.get("params"))
        if rest.startswith("rrpc/response/"):
            return "device answers %s: %s" % (rest.split("/")[-1], compact(body.get("data")))
        if rest.endswith("p2p/dev/data/upstream"):
            params = body.get("params", {})
            return "device p2p: %s for %s" % (params.get("messageType"), params.get("sessionId"))
        if rest.endswith("/monitor/upstream"):
            return "device monitor: %s %s" % (body.get("method"), compact(body.get("params")))
        return "device %s: %s" % (rest, compact(body))

    def say(self, text):
        print("\r%s\n> " % text, end="", flush=True)

    def report_refusal(self, command, reason):
        text = "device refused %s (sent %.1f s before): %s" % (command.label, time.monotonic() - command.at, reason)
        self.say(text)
        if self.web is not None:
            self.web.on_refusal(command, reason, text)

    # --- commands ------------------------------------------------------------------------------

    def publish(self, topic, payload, command=None):
        """Sends payload; a refusal of it in the device's output is reported as one of command."""
        if self.refusals is not None and command is not None:
            self.refusals.remember(command)
        self.client.publish(topic, payload, qos=0).wait_for_publish()

    def envelope(self, method, params):
        message_id = str(next(self.ids))
        return message_id, envelope(message_id, method, params)

    def service(self, name, params):
        message_id, payload = self.envelope("thing.service." + name, params)
        topic = self.topics.sys("thing/service/" + name)
        self.publish(topic, payload, SentCommand("%s (%s)" % (name, message_id), topic, name, message_id))
        return message_id

    def rrpc(self, name, params):
        rrpc_id, payload = self.envelope("thing.service." + name, params)
        topic = self.topics.sys("rrpc/request/" + rrpc_id)
        self.publish(topic, payload, SentCommand("%s (%s)" % (name, rrpc_id), topic, name, rrpc_id))
        print("asked %s (%s); the answer follows" % (name, rrpc_id))
        return rrpc_id

    def relay_url(self, query, stream, port=None):
        return "rtmp://127.0.0.1:%d/live?%s/%s" % (port or self.args.rtmp_port, query, stream)

    def start_playback_relay(self):
        """The scripted relay on a free port, writing what it gets to the recordings; its port, or None."""
        self.stop_playback_relay()
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        record = os.path.join(self.args.recordings, "vod-relay.txt")
        if os.path.exists(record):
            os.remove(record)
        self.playback_relay = subprocess.Popen(
            [sys.executable, PLAYBACK_RELAY, "--port", str(port), "--record", record, "--steps",
             compact(PLAYBACK_STEPS), "--flv", self.recording("vod")], start_new_session=True)
        for _ in range(100):
            if os.path.exists(record) and open(record).read().startswith("listening"):
                return port
            time.sleep(0.05)
        return None

    def stop_playback_relay(self):
        if self.playback_relay is not None and self.playback_relay.poll() is None:
            self.playback_relay.terminate()
            self.playback_relay.wait()

    def recording(self, stream):
        return os.path.join(self.args.recordings, stream + ".flv")

    def cmd_live(self, words):
        self.live_url = self.relay_url("token=console", "cam")
        self.ask_live_push()
        print("live push asked for: the relay stores it in %s; 'watch' plays it, 'check' decodes it"
              % self.recording("cam"))

    def property_set(self, params):
        message_id, payload = self.envelope("thing.service.property.set", params)
        topic = self.topics.sys("thing/service/property/set")
        self.publish(topic, payload, SentCommand("property set %s" % compact(params), topic, None, message_id))
        print("property set %s sent" % compact(params))
        return message_id

    def cmd_main(self, words):
        self.property_set({"StreamVideoQuality": 1})

    def cmd_sub(self, words):
        self.property_set({"StreamVideoQuality": 0})

    def cmd_set(self, words):
        if len(words) != 2:
            print("usage: set KEY VALUE")
            return
        self.property_set({words[0]: json_or_text(words[1])})

    def cmd_call(self, words):
        if not words:
            print("usage: call NAME [PARAMS]")
            return
        params = json_or_text(" ".join(words[1:])) if len(words) > 1 else {}
        print("service %s (%s) called" % (words[0], self.service(words[0], params)))

    def cmd_raw(self, words):
        if not words:
            print("usage: raw SUFFIX [TEXT]")
            return
        topic = self.topics.sys(words[0])
        self.publish(topic, " ".join(words[1:]), SentCommand("the message on %s" % words[0], topic))
        print("sent on %s" % topic)

    def cmd_playback(self, words):
        seek = int(words[0]) if words and words[0].isdigit() else 0
        port = self.start_playback_relay()
        if port is None:
            print("the playback relay did not start")
            return
        url = self.relay_url("token=console&session=console-vod&seek=%d" % seek, "vod", port)
        self.service("StartVodByTime", {"BeginTime": RECORDINGS_BEGIN, "EndTime": RECORDINGS_BEGIN + 3600,
                                        "SessionID": "console-vod", "PushUrl": url})
        print("playback from %d s asked for: the relay stores it in %s" % (seek, self.recording("vod")))

    def cmd_records(self, words):
        return self.rrpc("QueryRecordList", {"BeginTime": RECORDINGS_BEGIN, "EndTime": RECORDINGS_BEGIN + 86400,
                                             "QuerySize": 20, "Type": 99})

    def cmd_month(self, words):
        return self.rrpc("QueryMonthRecord", {"Month": words[0] if words else time.strftime("%Y%m")})

    def cmd_picture(self, words):
        name = "picture-%s.jpg" % time.strftime("%H%M%S")
        path = os.path.join(self.args.www, "up", name)
        url = "https://localhost:%d/up/%s?Expires=%d" % (self.args.https_port, name, int(time.time()) + 600)
        self.service("TriggerPicCapture", {"UploadUrl": url})
        for _ in range(100):
            if os.path.exists(path) and os.path.getsize(path) > 0:
                with open(path, "rb") as f:
                    jpeg = f.read(2) == b"\xff\xd8"
                print("picture uploaded: %s, %d bytes%s" % (path, os.path.getsize(path), ", a JPEG" if jpeg else ""))
                return
            time.sleep(0.1)
        print("no picture arrived at %s yet ('log' shows what the device did)" % path)

    def cmd_firmware(self, words):
        version = words[0] if words else time.strftime("demo-%Y%m%d-%H%M%S")
        name = "firmware-%s.bin" % version
        os.makedirs(os.path.join(self.args.www, "fw"), exist_ok=True)
        image = os.urandom(FIRMWARE_SIZE)
        with open(os.path.join(self.args.www, "fw", name), "wb") as f:
            f.write(image)
        announcement = {"code": "1000", "id": next(self.ids), "message": "success",
                        "data": {"size": len(image), "version": version, "md5": hashlib.md5(image).hexdigest(),
                                 "url": "https://localhost:%d/fw/%s" % (self.args.https_port, name)}}
        self.publish("/ota/device/upgrade/%s/%s" % (self.args.product_key, self.args.device_name),
                     compact(announcement))
        print("firmware %s announced (%d bytes): the device downloads it and reports its progress"
              % (version, len(image)))

    def cmd_watch(self, words):
        path = self.recording(words[0] if words else "cam")
        pipeline = "%s %s --follow %s | ffplay -loglevel error -f hevc -i -" % (
            shlex.quote(sys.executable), shlex.quote(EXTRACT), shlex.quote(path))
        if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
            print("no display here; on a machine with one, run:\n  " + pipeline)
            return
        self.viewers.append(subprocess.Popen(pipeline, shell=True, start_new_session=True))
        print("ffplay started; close its window to stop watching")

    def cmd_p2p(self, words):
        if not self.args.stun_port:
            print("no STUN server given (--stun-port): tools/demo.sh starts one")
            return
        seconds = next((w for w in words if w.replace(".", "", 1).isdigit()), str(P2P_WATCH_S))
        web = "web" in words
        named = [w for w in words if w != "web" and not w.replace(".", "", 1).isdigit()]
        session = named[0] if named else ("web_" if web else "viewer_") + "%d" % next(self.ids)
        self.p2p_runs[session] += 1
        out = session if self.p2p_runs[session] == 1 else "%s-%d" % (session, self.p2p_runs[session])
        command = [sys.executable, "-m", "p2p_viewer", "cloud", "--port", str(self.args.port),
                   "--cafile", self.args.cafile, "--user", self.args.user, "--password", self.args.password,
                   "--product-key", self.args.product_key, "--device-name", self.args.device_name,
                   "--stun", "localhost:%d" % self.args.stun_port, "--session", session,
                   "--out", os.path.abspath(os.path.join(self.args.p2p_out, out)), "--watch", seconds,
                   "--stop-streaming", "--stop-p2p", "--play"]
        viewer = subprocess.Popen(command, env=dict(os.environ, PYTHONPATH=TOOLS), stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, start_new_session=True)
        self.viewers.append(viewer)
        threading.Thread(target=self.relay_output, args=(viewer, session), daemon=True).start()
        if session.startswith("web_") and self.args.device_log:
            threading.Thread(target=self.relay_web_warning, args=(viewer, session), daemon=True).start()
        print("viewer %s started: it watches for %s s" % (session, seconds))

    def relay_output(self, viewer, session):
        for line in viewer.stdout:
            self.say("p2p %s: %s" % (session, line.rstrip()))

    def relay_web_warning(self, viewer, session):
        """Says so when the device logs that this web viewer gets no picture (an H.265 camera)."""
        wanted = "web viewer %s gets no picture" % session
        offset = os.path.getsize(self.args.device_log) if os.path.exists(self.args.device_log) else 0
        while True:
            running = viewer.poll() is None
            with open(self.args.device_log, errors="replace") as f:
                f.seek(offset)
                line = next((ANSI.sub("", l).strip() for l in f if wanted in l), None)
            if line is not None:
                self.say("device: " + line[line.index(wanted):])
                return
            if not running:
                return
            time.sleep(0.5)

    def cmd_check(self, words):
        path = self.recording(words[0] if words else "cam")
        if not os.path.exists(path):
            print("the relay has received nothing on %s yet" % path)
            return
        annexb = path[:-len(".flv")] + ".hevc"
        extract = subprocess.run([sys.executable, EXTRACT, path, annexb], capture_output=True, text=True)
        if extract.returncode != 0:
            print("could not read the recording: " + extract.stderr.strip())
            return
        summary = json.loads(extract.stdout)
        probe = subprocess.run(["ffprobe", "-v", "error", "-f", "hevc", "-show_entries", "frame=width,height",
                                "-of", "csv=p=0", annexb], capture_output=True, text=True)
        sizes = [line.replace(",", "x") for line in probe.stdout.split()]
        runs = [(size, len(list(group))) for size, group in itertools.groupby(sizes)]
        frames = summary["frames"]
        span = (frames[-1]["ts"] - frames[0]["ts"]) / 1000.0 if frames else 0
        print("%s: %d frames over %.1f s received; ffmpeg decodes %d pictures: %s%s" % (
            path, len(frames), span, len(sizes), ", ".join("%d at %s" % (n, s) for s, n in runs) or "none",
            "" if not probe.stderr.strip() else " (decoder said: %s)" % probe.stderr.strip().splitlines()[0]))
        print("the Annex-B stream is in %s: ffplay -f hevc %s" % (annexb, annexb))
        if self.playback_complete(path):
            print("the device said the playback is complete (NetStream.VOD.Complete)")

    def playback_complete(self, path):
        """Whether the playback relay that wrote path was told that no recording follows."""
        if path != self.recording("vod"):
            return False
        record = os.path.join(self.args.recordings, "vod-relay.txt")
        return os.path.exists(record) and "NetStream.VOD.Complete" in open(record, errors="replace").read()

    def cmd_log(self, words):
        if not self.args.device_log or not os.path.exists(self.args.device_log):
            print("no device log")
            return
        with open(self.args.device_log, errors="replace") as f:
            print("".join(f.readlines()[-20:]), end="")

    def cmd_help(self, words):
        print(__doc__.split("\n\n")[2])

    def run(self):
        self.cmd_help([])
        while True:
            try:
                line = input("> ")
            except (EOFError, KeyboardInterrupt):
                print()
                return
            words = line.split()
            if not words:
                continue
            if words[0] in ("quit", "exit"):
                return
            handler = getattr(self, "cmd_" + words[0], None)
            if handler is None:
                print("unknown command %s; 'help' lists them" % words[0])
                continue
            handler(words[1:])

    def close(self):
        if self.web is not None:
            self.web.stop()
        if self.refusals is not None:
            self.refusals.stop()
        self.stop_playback_relay()
        for viewer in self.viewers:
            if viewer.poll() is None:
                os.killpg(viewer.pid, 15)
        self.client.loop_stop()
        self.client.disconnect()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("--cafile", "--user", "--password", "--product-key", "--device-name", "--www", "--recordings"):
        parser.add_argument(name, required=True)
    for name in ("--port", "--rtmp-port", "--https-port"):
        parser.add_argument(name, type=int, required=True)
    parser.add_argument("--device-log")
    parser.add_argument("--ready-file")
    parser.add_argument("--stun-port", type=int)
    parser.add_argument("--p2p-out", default=".")
    parser.add_argument("--web-port", type=int)
    parser.add_argument("--hls")
    parser.add_argument("--video-codec", choices=("h264", "h265"), default="h265")
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)  # each line as it happens, also into a pipe or a file
    require_loopback("localhost", "cloud_console.py")
    console = Console(args)
    if console.web is not None:
        print("web console: %s" % console.web.start(args.web_port))
    try:
        console.run()
    finally:
        console.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
