"""How the viewer meets the device through the cloud's broker, playing the cloud's part itself: it calls
the device's service "StartP2PStreaming" with the viewer's session and STUN server, and exchanges the
signalling messages on the device's SDK channel topics, each {"version":"1.0","params":{...}}:
  down (vision/p2p/dev/data/downstream): "offerSdp", "candidate", "startStreaming", "stopP2p"
  up (vision/p2p/dev/data/upstream): "answerSdp", "candidate", "p2pConnected", "p2pStopped", ...
Only the device's messages naming this viewer's session are taken."""

import asyncio
import itertools
import json
import threading
import time

import paho.mqtt.client as mqtt

from cloud_wire import DeviceTopics, compact, envelope, require_loopback

SUBSCRIBE_TIMEOUT_S = 10
_call_ids = itertools.count(1)


class MqttSignalling:
    def __init__(self, args, session):
        """args: host, port, cafile, user, password, product_key, device_name, stun (host:port), stun_key."""
        require_loopback(args.host, "p2p_viewer")
        require_loopback(args.stun.rsplit(":", 1)[0], "p2p_viewer")
        self.args = args
        self.session = session
        self.topics = DeviceTopics(args.product_key, args.device_name)
        self.upstream = self.topics.sys("vision/p2p/dev/data/upstream")
        self.downstream = self.topics.sys("vision/p2p/dev/data/downstream")
        self.loop = None
        self.inbox = None
        self.subscribed = threading.Event()
        self.client = mqtt.Client(client_id="p2p-viewer-" + session, protocol=mqtt.MQTTv311)
        self.client.tls_set(ca_certs=args.cafile)
        self.client.username_pw_set(args.user, args.password)
        self.offer_echo_at = None  # time.monotonic() when the broker handed out this viewer's offer
        self.client.on_connect = lambda client, *unused: client.subscribe([(self.upstream, 1), (self.downstream, 1)])
        self.client.on_subscribe = lambda *unused: self.subscribed.set()
        self.client.on_message = self.on_message

    async def open(self):
        self.loop = asyncio.get_running_loop()
        self.inbox = asyncio.Queue()
        self.client.connect(self.args.host, self.args.port, keepalive=60)
        self.client.loop_start()
        if not await self.loop.run_in_executor(None, self.subscribed.wait, SUBSCRIBE_TIMEOUT_S):
            raise ConnectionError("the broker did not take the subscription")

    def on_message(self, client, userdata, message):
        """On paho's thread: hands this session's messages to the viewer's event loop."""
        try:
            params = json.loads(message.payload)["params"]
        except (ValueError, KeyError, TypeError):
            return
        if not isinstance(params, dict) or params.get("sessionId") != self.session:
            return
        if message.topic == self.upstream:
            self.loop.call_soon_threadsafe(self.inbox.put_nowait, params)
        elif params.get("messageType") == "offerSdp":
            # The offer as the broker delivered it to its subscribers, the device among them.
            self.offer_echo_at = time.monotonic()

    def start_call(self):
        """The cloud's service call that announces the viewer; the session must end the signal URL."""
        params = {"SignalUrl": "mqtt://%s:%d/p2p?token=viewer&session=%s" % (self.args.host, self.args.port,
                                                                             self.session),
                  "StunUrl": "%s?key=%s" % (self.args.stun, self.args.stun_key)}
        self.publish(self.topics.sys("thing/service/StartP2PStreaming"),
                     envelope(next(_call_ids), "thing.service.StartP2PStreaming", params))

    def send(self, message_type, **members):
        params = dict(members, messageType=message_type, sessionId=self.session)
        self.publish(self.downstream, compact({"version": "1.0", "params": params}))

    def send_offer(self, sdp):
        self.send("offerSdp", sdp=sdp)

    def send_candidate(self, line):
        self.send("candidate", sdpMid="0", sdpMLineIndex=0, candidate=line)

    def publish(self, topic, payload):
        self.client.publish(topic, payload, qos=1).wait_for_publish()

    async def next(self, timeout):
        """The device's next message for this session (its params), or ConnectionError after timeout s."""
        try:
            return await asyncio.wait_for(self.inbox.get(), timeout)
        except asyncio.TimeoutError:
            raise ConnectionError("nothing from the device for %.0f s" % timeout) from None

    async def close(self):
        self.client.loop_stop()
        self.client.disconnect()
