"""The web console's pure parts: the device state rebuilt from the device's messages and the broker's
notices, and the checks of what a person types in the page."""

import json
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

from web_console import input_checks, p2p_signal  # noqa: E402
from web_console.device_state import DeviceState  # noqa: E402

PREFIX = "/sys/pk/dn/"
CLIENT = "pk.dn|securemode=2,_v=sdk-c-2.3.0|"


class DeviceStateTest(unittest.TestCase):
    def setUp(self):
        self.state = DeviceState("pk", "dn")

    def message(self, topic, text):
        return self.state.on_message(topic, text, 1000, "described")

    def test_messages_fill_the_panel(self):
        cases = [
            (PREFIX + "thing/event/property/post", '{"id":"1","params":{"MicSwitch":"0"}}', "property",
             ("properties", {"MicSwitch": "0"})),
            (PREFIX + "thing/event/property/post", '{"id":"2","params":{"EncryptTypeList":[0]}}', "capability",
             ("capabilities", {"EncryptTypeList": [0]})),
            (PREFIX + "vision/biz/dev/monitor/upstream",
             '{"version":"1.0","method":"IpcVersion","params":{"version":"1_2_3_4_5_6_","pic":"obx"}}', "monitor",
             ("sdk_version", "1_2_3_4_5_6_")),
            ("/ota/device/inform/pk/dn", '{"id":0,"params":{"version":"1.0.0"}}', "firmware",
             ("firmware_version", "1.0.0")),
            ("/ota/device/progress/pk/dn", '{"id":0,"params":{"step":"40","desc":""}}', "firmware",
             ("firmware", {"step": 40, "desc": ""})),
            ("/ext/ntp/pk/dn/request", '{"deviceSendTime":"1234"}', "time", ("time_requests", 1)),
            (PREFIX + "rrpc/response/1005", '{"id":"3","code":200,"data":{"RecordFlags":"1"}}', "answer", (None, None)),
            (PREFIX + "thing/event/property/post", "not json", "other", (None, None)),
        ]
        for topic, text, kind, (field, value) in cases:
            with self.subTest(topic=topic, text=text):
                state = DeviceState("pk", "dn")
                events = state.on_message(topic, text, 1000, "described")
                self.assertEqual(events[-1]["kind"], kind)
                if field is not None:
                    self.assertEqual(state.snapshot()[field], value)

    def test_answers_name_the_request_they_answer(self):
        event = self.message(PREFIX + "rrpc/response/1005", '{"id":"3","code":200,"data":{"a":1}}')[-1]
        self.assertEqual((event["reply_to"], event["data"], event["code"]), ("1005", {"a": 1}, 200))
        event = self.message(PREFIX + "thing/service/Foo_reply", '{"id":"1007","code":200,"data":{}}')[-1]
        self.assertEqual(event["reply_to"], "1007")

    def test_online_follows_the_broker_and_the_device(self):
        self.assertIsNone(self.state.snapshot()["online"])
        first = self.message(PREFIX + "thing/event/property/post", '{"params":{"MicSwitch":"0"}}')
        self.assertEqual([e["kind"] for e in first], ["connection", "property"])
        self.assertEqual(self.message(PREFIX + "thing/event/property/post", '{"params":{"A":1}}')[0]["kind"],
                         "property")
        gone = self.state.on_broker_log("1700000000: Client %s disconnected." % CLIENT, 2000)
        self.assertEqual((gone[0]["online"], self.state.snapshot()["online"]), (False, False))
        self.assertEqual(self.state.on_broker_log("1: Client other|x| disconnected.", 2000), [])
        back = self.state.on_broker_log("1: New client connected from 127.0.0.1:4 as %s (p2, c1, k60)." % CLIENT, 3000)
        self.assertTrue(back[0]["online"])
        self.assertEqual(self.state.snapshot()["client_id"], CLIENT)
        self.assertEqual(self.message(PREFIX + "thing/event/property/post", '{"params":{"A":1}}')[0]["kind"],
                         "property")

    def test_mangled_messages_never_raise(self):
        """What arrives from the broker or the page is untrusted: bytes flipped, cut or repeated."""
        samples = [(PREFIX + "thing/event/property/post", '{"id":"1","params":{"MicSwitch":"0"}}'),
                   (PREFIX + "rrpc/response/7", '{"id":"3","code":200,"data":{"RecordList":[]}}'),
                   (PREFIX + "vision/biz/dev/monitor/upstream", '{"method":"IpcVersion","params":{"version":"1"}}'),
                   ("/ota/device/progress/pk/dn", '{"id":0,"params":{"step":"40","desc":""}}')]
        rng = random.Random(28)
        for _ in range(3000):
            topic, text = rng.choice(samples)
            data = bytearray(text.encode())
            for _ in range(rng.randint(1, 4)):
                at = rng.randrange(len(data))
                data[at:at + rng.randint(0, 3)] = bytes(rng.randrange(256) for _ in range(rng.randint(0, 3)))
            mangled = data.decode("utf-8", "replace")
            self.state.on_message(topic, mangled, 1000, "described")
            self.state.on_broker_log(mangled, 1000)
            json.dumps(self.state.snapshot())
            input_checks.property_value(mangled)
            input_checks.service_params(mangled)
            p2p_signal.downstream_message({"session": "web_1", "messageType": "candidate", "candidate": mangled})


class InputChecksTest(unittest.TestCase):
    def test_property_values(self):
        cases = [("1", 1, None), (" -7 ", -7, None), ('"text"', "text", None), ("day mode", "day mode", None),
                 ("12abc", "12abc", None), ("", None, "a value is needed"), ("[1, 2]", None, "not list"),
                 ('{"a"', None, "not valid JSON"), ("true", None, "not bool"), ("1.5", None, "not float"),
                 ("null", None, "not NoneType"), ("99999999999", None, "out of the camera's range")]
        for text, value, error in cases:
            with self.subTest(text=text):
                got, message = input_checks.property_value(text)
                self.assertEqual(got, value)
                if error is None:
                    self.assertIsNone(message)
                else:
                    self.assertIn(error, message)

    def test_service_calls(self):
        cases = [("", {}, None), ('{"StreamType":0}', {"StreamType": 0}, None), ("[1]", None, "not list"),
                 ('{"PushUrl": ', None, "not valid JSON"), ('"text"', None, "not str")]
        for text, value, error in cases:
            with self.subTest(text=text):
                got, message = input_checks.service_params(text)
                self.assertEqual(got, value)
                self.assertTrue(message is None if error is None else error in message)
        for name, good in [("QueryRecordList", True), ("", False), ("1abc", False), ("a/b", False), (None, False)]:
            self.assertEqual(input_checks.name(name, "the service")[1] is None, good, name)



class P2pSignalTest(unittest.TestCase):
    def test_what_the_page_may_send(self):
        offer = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"
        cases = [
            ({"session": "web_1001", "messageType": "offerSdp", "sdp": offer}, '"sdp":"v=0', None),
            ({"session": "web_1001", "messageType": "candidate",
              "candidate": "candidate:1 1 udp 1686052607 127.0.0.1 50000 typ srflx raddr 0.0.0.0 rport 0"},
             '"candidate":"candidate:1 1 udp', None),
            ({"session": "web_1001", "messageType": "startStreaming"}, '"messageType":"startStreaming"', None),
            ({"session": "web_1001", "messageType": "candidate",
              "candidate": "candidate:1 1 udp 2122260223 192.168.1.5 50000 typ host"}, None, "only loopback"),
            ({"session": "web_1001", "messageType": "candidate", "candidate": "candidate:1 1 udp"}, None,
             "only loopback"),
            ({"session": "web_1001", "messageType": "offerSdp", "sdp": "hello"}, None, "not an offer"),
            ({"session": "web_1001", "messageType": "answerSdp", "sdp": offer}, None, "does not send"),
            ({"session": "viewer_1", "messageType": "startStreaming"}, None, "not a web viewer"),
            ({"messageType": "startStreaming"}, None, "not a web viewer"),
        ]
        for body, text, error in cases:
            with self.subTest(body=body):
                message, why = p2p_signal.downstream_message(body)
                if error is None:
                    self.assertIn(text, message)
                    self.assertIn('"sessionId":"web_1001"', message)
                else:
                    self.assertIsNone(message)
                    self.assertIn(error, why)

    def test_the_start_call_names_the_session_and_the_stun_server(self):
        params = p2p_signal.start_params("web_7", 8883, 3478, "k")
        self.assertTrue(params["SignalUrl"].endswith("session=web_7"))
        self.assertEqual(params["StunUrl"], "127.0.0.1:3478?key=k")


if __name__ == "__main__":
    unittest.main()
