// The client's timers and lists, driven by a fake clock and a scripted server.
#include "infra/mqtt/mqtt_client.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_platform.h"
#include "infra/mqtt/packets/fixed_header.h"
#include "cloud_log_capture.h"

namespace tessera::mqtt {
namespace {

using testing::Bytes;
using testing::FakePlatform;
using testing::FakeWire;
using testing::PublishBytes;

// Records every event type; received publishes add their topic, and other events add msg as an
// integer, which the tests compare with packet ids.
struct EventLog {
    std::vector<int> events;
    std::vector<uintptr_t> ids;
    std::vector<std::string> topics;  // of received publishes

    static void Handle(void* context, void*, zenq_mqtt_event_msg_t* msg) {
        auto* self = static_cast<EventLog*>(context);
        self->events.push_back(msg->event_type);
        if (msg->event_type == ZENQ_MQTT_EVENT_PUBLISH_RECEIVED) {
            auto* info = static_cast<zenq_mqtt_topic_info_t*>(msg->msg);
            self->topics.emplace_back(info->ptopic, info->topic_len);
        } else {
            self->ids.push_back(reinterpret_cast<uintptr_t>(msg->msg));
        }
    }
    int Count(int event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
};

// The packet type is the high four bits of the first byte.
PacketType TypeOf(const Bytes& packet) { return static_cast<PacketType>(packet[0] >> 4); }

// Counts the packets of one type that the client wrote to this wire.
int CountOf(const FakeWire& wire, PacketType type) {
    int count = 0;
    for (const Bytes& packet : wire.WrittenPackets()) count += TypeOf(packet) == type ? 1 : 0;
    return count;
}

class MqttClientTest : public ::testing::Test {
protected:
    // One-kilobyte buffers make the 2000-byte payloads below overflow; the 60 s keep-alive sets
    // the ping timings the tests trace.
    MqttClientTest() {
        params_.endpoint = Endpoint{"localhost", 8883, "ca"};
        params_.client_id = "client";
        params_.username = "user";
        params_.password = "pass";
        params_.keepalive_ms = 60000;
        params_.read_buf_size = 1024;
        params_.write_buf_size = 1024;
        params_.event_handler = &EventLog::Handle;
        params_.event_context = &events_;
    }

    std::shared_ptr<FakeWire> ConnectClient() {
        // The wire is queued before the client is built, so the client's first connect receives
        // it, and Connect must succeed on it.
        auto wire = platform_.AcceptNextConnect();
        client_ = std::make_unique<MqttClient>(params_, platform_);
        EXPECT_EQ(client_->Connect(), 0);
        return wire;
    }

    zenq_mqtt_topic_info_t Message(uint8_t qos) {
        zenq_mqtt_topic_info_t message{};
        message.qos = qos;
        message.payload = "{}";
        message.payload_len = 2;
        return message;
    }

    testsupport::CloudLogCapture log_;
    FakePlatform platform_;
    ClientParams params_;
    EventLog events_;
    std::unique_ptr<MqttClient> client_;
};

TEST_F(MqttClientTest, ConnectSendsTheCredentialsAndWaitsForConnack) {
    auto wire = ConnectClient();
    EXPECT_TRUE(client_->IsConnected());
    auto packets = wire->WrittenPackets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(TypeOf(packets[0]), PacketType::kConnect);
    // The keep-alive goes in whole seconds with the high byte first: 60000 ms / 1000 = 60, high
    // byte 0.
    EXPECT_EQ(packets[0][10], 0x00);  // keep-alive 60 s
    EXPECT_EQ(packets[0][11], 60);
    EXPECT_EQ(log_.Count("mqtt connect success!"), 1);
}

TEST_F(MqttClientTest, RefusedOrMissingConnackFailsTheConnect) {
    struct Case {
        const char* name;
        Bytes reply;
    };
    // Three ways connect fails: a CONNACK that refuses, no reply at all, and another packet
    // arriving before any CONNACK; each logs one line.
    const Case cases[] = {
        {"refused", testing::ConnackBytes(false, 5)},
        {"silent", {}},
        {"another packet first", {0xD0, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto wire = std::make_shared<FakeWire>();
        if (!c.reply.empty()) wire->Send(c.reply);
        auto accepted = platform_.AcceptNextConnect();
        *accepted = *wire;
        MqttClient client(params_, platform_);
        EXPECT_EQ(client.Connect(), -1);
        EXPECT_FALSE(client.IsConnected());
    }
    EXPECT_EQ(log_.Count("wait connect ACK timeout, or receive a ACK indicating error!"), 3);
}

TEST_F(MqttClientTest, ParametersAreClamped) {
    struct Case {
        uint32_t keepalive_ms;
        uint32_t request_timeout_ms;
        uint32_t expected_keepalive_ms;
        uint32_t expected_request_timeout_ms;
    };
    // Traced: 10000 rises to the 30000 minimum and 300000 falls to the 120000 maximum, while 45500
    // loses its 500 ms remainder; request time-outs of 100 and 5001 become 2000, while 500 and
    // 5000 are kept.
    const Case cases[] = {
        {10000, 100, 30000, 2000}, {300000, 5001, 120000, 2000}, {45500, 500, 45000, 500}, {60000, 5000, 60000, 5000},
    };
    for (const auto& c : cases) {
        params_.keepalive_ms = c.keepalive_ms;
        params_.request_timeout_ms = c.request_timeout_ms;
        ClientParams normalized = NormalizeParams(params_);
        EXPECT_EQ(normalized.keepalive_ms, c.expected_keepalive_ms) << c.keepalive_ms;
        EXPECT_EQ(normalized.request_timeout_ms, c.expected_request_timeout_ms) << c.request_timeout_ms;
    }
    EXPECT_EQ(log_.Count("Input heartbeat interval(10000 ms) < Allowed minimum(30000 ms)"), 1);
    EXPECT_EQ(log_.Count("Input heartbeat interval(300000 ms) > Allowed maximum(120000 ms)"), 1);
    EXPECT_EQ(log_.Count("Reset heartbeat interval => 120000 Millisecond"), 1);
}

TEST_F(MqttClientTest, AnsweredPingsKeepTheConnection) {
    auto wire = ConnectClient();
    for (int i = 0; i < 5; ++i) {
        // Each 60100 ms yield runs past a keep-alive interval, so one ping goes out; the reply
        // sent after it is read by the next yield.
        client_->Yield(60100);
        wire->Send({0xD0, 0x00});
    }
    client_->Yield(10);
    EXPECT_TRUE(client_->IsConnected());
    EXPECT_EQ(CountOf(*wire, PacketType::kPingreq), 5);
    EXPECT_EQ(log_.Count("receive ping response!"), 5);
    EXPECT_EQ(events_.Count(ZENQ_MQTT_EVENT_DISCONNECT), 0);
}

// A hung broker (the connection open, nothing answered) is noticed half a keep-alive interval after the
// ping it leaves unanswered: within one and a half intervals of its last word.
TEST_F(MqttClientTest, UnansweredPingDisconnectsHalfAKeepAliveLater) {
    auto wire = ConnectClient();
    // Tracing: no ping by 59000 ms, one by 61000, still connected at 89000, disconnected by 90100,
    // half an interval of 30000 ms after a ping sent near 60000.
    client_->Yield(59000);
    EXPECT_EQ(CountOf(*wire, PacketType::kPingreq), 0);
    client_->Yield(2000);
    EXPECT_EQ(CountOf(*wire, PacketType::kPingreq), 1);
    client_->Yield(28000);
    EXPECT_TRUE(client_->IsConnected());
    client_->Yield(1100);
    EXPECT_EQ(CountOf(*wire, PacketType::kPingreq), 1);
    EXPECT_EQ(log_.Count("ping not answered within 30000 ms, disconnected"), 1);
    EXPECT_EQ(log_.Count("network is disconnected!"), 1);
    EXPECT_EQ(events_.Count(ZENQ_MQTT_EVENT_DISCONNECT), 1);
    // After the disconnect the client is reconnecting rather than merely disconnected.
    EXPECT_EQ(client_->state(), ClientState::kReconnecting);
}

struct BackoffCase {
    bool random_max;
    std::vector<uint64_t> waits;
};

// Back within 12 s of the broker's return (plus the connection), while a fleet still spreads its
// attempts over 6 s at the cap: the jitter is never cut off there.
TEST_F(MqttClientTest, ReconnectWaitsDoubleToSixSecondsWithJitterBelowTheInterval) {
    // Without jitter the waits are 1000, doubling, capped at 6000; with maximal jitter each adds
    // the base minus one, for example 2000 + 1999 = 3999 and 6000 + 5999 = 11999.
    const BackoffCase cases[] = {
        {false, {1000, 2000, 4000, 6000, 6000, 6000}},
        {true, {1000, 3999, 7999, 11999, 11999, 11999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.random_max);
        // A fresh platform resets the fake clock and the recorded connect times for each case.
        platform_ = FakePlatform();
        platform_.set_random_max(c.random_max);
        auto wire = ConnectClient();
        wire->closed = true;
        // All attempts but the last are refused, so the last one gets the wire accepted below; six
        // attempts plus the first connect give seven times.
        platform_.RefuseNextConnects(static_cast<int>(c.waits.size()) - 1);
        client_->Yield(10);  // the read fails: disconnected, then reconnecting
        auto next = platform_.AcceptNextConnect();
        // The jittered waits add up to 1000 + 3999 + 7999 + 3 × 11999 = 48994 ms, well within
        // 100000.
        client_->Yield(100000);  // less than two keep-alive intervals after the reconnection
        ASSERT_TRUE(client_->IsConnected());
        const auto& times = platform_.connect_times();
        ASSERT_EQ(times.size(), c.waits.size() + 1);  // the first connect, then the attempts
        std::vector<uint64_t> waits;
        // The gaps start at times[2] - times[1], so the wait before the first attempt is not
        // compared; expected drops that first entry to match.
        for (size_t i = 2; i < times.size(); ++i) waits.push_back(times[i] - times[i - 1]);
        std::vector<uint64_t> expected(c.waits.begin() + 1, c.waits.end());
        EXPECT_EQ(waits, expected);
        EXPECT_EQ(events_.Count(ZENQ_MQTT_EVENT_RECONNECT), 1);
        // Clears the events before the next case, so each case must see exactly one RECONNECT.
        events_ = EventLog();
    }
}

TEST_F(MqttClientTest, ReconnectRenewsSubscriptionsTheBrokerLost) {
    auto wire = ConnectClient();
    EventLog topic_log;
    ASSERT_GT(client_->Subscribe("/sys/pk/dn/thing/service/+", 0, &EventLog::Handle, &topic_log), 0);
    // Acknowledges subscription 1, so the filter counts as acknowledged by the broker.
    wire->Send({0x90, 0x03, 0x00, 0x01, 0x00});
    client_->Yield(20);
    wire->closed = true;
    // false gives a broker without the old session, so the client must send the SUBSCRIBE again.
    auto fresh = platform_.AcceptNextConnect(false);
    // 1500 ms covers the first reconnect wait of 1000 ms.
    client_->Yield(1500);
    ASSERT_TRUE(client_->IsConnected());
    EXPECT_EQ(CountOf(*fresh, PacketType::kSubscribe), 1);

    // A broker that kept the session needs no new SUBSCRIBE for an acknowledged filter.
    fresh->Send({0x90, 0x03, 0x00, 0x02, 0x00});
    client_->Yield(20);
    fresh->closed = true;
    auto kept = platform_.AcceptNextConnect(true);
    client_->Yield(1500);
    ASSERT_TRUE(client_->IsConnected());
    EXPECT_EQ(CountOf(*kept, PacketType::kSubscribe), 0);
    kept->Send(PublishBytes("/sys/pk/dn/thing/service/StartVod", "{}", 0, 0));
    client_->Yield(20);
    EXPECT_EQ(topic_log.topics, std::vector<std::string>{"/sys/pk/dn/thing/service/StartVod"});
}

TEST_F(MqttClientTest, UnacknowledgedQos1PublishIsResentWithDup) {
    auto wire = ConnectClient();
    int id = client_->Publish("/sys/pk/dn/thing/event/property/post", Message(1));
    ASSERT_EQ(id, 1);
    // At 3900 ms the publish has still gone out only once.
    client_->Yield(3900);
    EXPECT_EQ(CountOf(*wire, PacketType::kPublish), 1);
    client_->Yield(200);  // past twice the request time-out
    auto packets = wire->WrittenPackets();
    ASSERT_EQ(CountOf(*wire, PacketType::kPublish), 2);
    EXPECT_EQ(packets.back()[0], 0x3A);  // PUBLISH, DUP, QoS 1
    // The acknowledgment of id 1 empties the waiting list and raises PUBLISH_SUCCESS; the 10000 ms
    // yield after it must bring no further resend.
    wire->Send({0x40, 0x02, 0x00, 0x01});
    client_->Yield(20);
    EXPECT_EQ(client_->waiting_publishes(), 0u);
    EXPECT_EQ(events_.Count(ZENQ_MQTT_EVENT_PUBLISH_SUCCESS), 1);
    client_->Yield(10000);
    EXPECT_EQ(CountOf(*wire, PacketType::kPublish), 2);
}

TEST_F(MqttClientTest, PublishRefusals) {
    auto wire = ConnectClient();
    // Ids 1 to 20 fill the republish list and the 21st QoS 1 publish is refused; QoS 0 is not kept
    // in that list, so it still returns 0.
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(client_->Publish("/a", Message(1)), i);
    EXPECT_EQ(client_->Publish("/a", Message(1)), -1);
    EXPECT_EQ(log_.Count("more than 20 elements in republish list. List overflow!"), 1);
    EXPECT_EQ(client_->Publish("/a", Message(0)), 0);

    struct Case {
        const char* topic;
        uint8_t qos;
        size_t payload_len;
    };
    // Refused: QoS 2, a wildcard in the topic, a topic without the leading '/', and a 1020-byte
    // payload that cannot fit the 1024-byte write buffer along with its topic and header.
    const Case refused[] = {{"/a", 2, 2}, {"/a/+", 0, 2}, {"a", 0, 2}, {"/a", 0, 1020}};
    std::string big(1020, 'x');
    for (const auto& c : refused) {
        zenq_mqtt_topic_info_t message = Message(c.qos);
        message.payload = big.c_str();
        message.payload_len = static_cast<uint32_t>(c.payload_len);
        EXPECT_EQ(client_->Publish(c.topic, message), -1) << c.topic << " " << int(c.qos);
    }
    EXPECT_EQ(log_.Count("MQTTPublish return error,MQTT_QOS2 is now not supported."), 1);
    EXPECT_EQ(log_.Count("topic format is error,topicFilter = /a/+"), 1);
}

TEST_F(MqttClientTest, FailedSendIsReportedAndNotResentLater) {
    auto wire = ConnectClient();
    wire->fail_writes = true;
    // A failed write drops the QoS 1 publish instead of keeping it for a resend and leaves the
    // client disconnected, so the next publish is refused by the state check.
    EXPECT_EQ(client_->Publish("/a", Message(1)), -1);
    EXPECT_EQ(client_->waiting_publishes(), 0u);
    EXPECT_EQ(client_->state(), ClientState::kDisconnected);
    EXPECT_EQ(client_->Publish("/a", Message(0)), -1);
    EXPECT_EQ(log_.Count("mqtt client state is error,state = 3"), 1);
}

TEST_F(MqttClientTest, PacketIdsWrapFrom65535ToOne) {
    auto wire = ConnectClient();
    int last = 0;
    for (int i = 0; i < 65535; ++i) {
        last = client_->Publish("/a", Message(1));
        // Acknowledges `last`, split into its high and low byte, so the 20-entry republish list
        // never fills during the 65535 publishes.
        wire->Send({0x40, 0x02, static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last & 0xFF)});
        client_->Yield(0);
    }
    EXPECT_EQ(last, 65535);
    // After 65535 the id wraps to 1, never 0.
    EXPECT_EQ(client_->Publish("/a", Message(1)), 1);
}

TEST_F(MqttClientTest, InboundPublishReachesTheFirstMatchingHandlerAndIsAcknowledged) {
    auto wire = ConnectClient();
    EventLog service_log;
    EventLog all_log;
    // Subscription order decides: a topic that both filters match goes to the first one, and a
    // repeated filter returns 0 and logs instead of adding a second entry.
    ASSERT_GT(client_->Subscribe("/sys/pk/dn/thing/service/+", 0, &EventLog::Handle, &service_log), 0);
    ASSERT_GT(client_->Subscribe("/sys/pk/dn/#", 0, &EventLog::Handle, &all_log), 0);
    EXPECT_EQ(client_->Subscribe("/sys/pk/dn/#", 0, &EventLog::Handle, &all_log), 0);
    EXPECT_EQ(log_.Count("dup sub,topic = /sys/pk/dn/#"), 1);
    wire->Send(PublishBytes("/sys/pk/dn/thing/service/StartVod", "{}", 1, 77));
    wire->Send(PublishBytes("/sys/pk/dn/rrpc/request/1", "{}", 0, 0));
    wire->Send(PublishBytes("/other/topic", "{}", 0, 0));
    client_->Yield(50);
    EXPECT_EQ(service_log.topics, std::vector<std::string>{"/sys/pk/dn/thing/service/StartVod"});
    EXPECT_EQ(all_log.topics, std::vector<std::string>{"/sys/pk/dn/rrpc/request/1"});
    EXPECT_EQ(events_.topics, std::vector<std::string>{"/other/topic"});  // the default handler
    auto packets = wire->WrittenPackets();
    // Only the QoS 1 publish with id 77 is acknowledged; the QoS 0 ones need no reply.
    EXPECT_EQ(packets.back(), (Bytes{0x40, 0x02, 0x00, 77}));
}

TEST_F(MqttClientTest, OversizedInboundPacketIsDroppedAndTheConnectionStays) {
    auto wire = ConnectClient();
    wire->Send(PublishBytes("/big", std::string(2000, 'b'), 0, 0));
    wire->Send(PublishBytes("/small", "{}", 0, 0));
    client_->Yield(50);
    EXPECT_EQ(events_.Count(ZENQ_MQTT_EVENT_BUFFER_OVERFLOW), 1);
    EXPECT_EQ(events_.topics, std::vector<std::string>{"/small"});
    EXPECT_TRUE(client_->IsConnected());
    EXPECT_EQ(log_.Count("Dropped message on /big: mqtt read buffer is too short, mqttReadBufLen : 1024, "
                         "remainDataLen : 2009"),
              1)
        << log_.Dump();
}

// A flood of oversized messages: five lines per second of the fake clock; the client's loop writes the
// count of the held-back ones when the second has passed, before any further message.
TEST_F(MqttClientTest, OversizedFloodIsLoggedAtMostFiveTimesPerSecond) {
    const std::string what = "/big: mqtt read buffer is too short, mqttReadBufLen : 1024, remainDataLen : 2009";
    const std::string line = "Dropped message on " + what;
    auto wire = ConnectClient();
    // Of 20 drops within one second, five are logged and 15 are held back; after the clock
    // advances 1000 ms, the next yield writes one summary with that count, and a later drop is
    // logged in full again.
    for (int i = 0; i < 20; ++i) wire->Send(PublishBytes("/big", std::string(2000, 'b'), 0, 0));
    client_->Yield(50);
    EXPECT_EQ(events_.Count(ZENQ_MQTT_EVENT_BUFFER_OVERFLOW), 20);
    EXPECT_EQ(log_.WithPrefix("Dropped message on /big"), std::vector<std::string>(5, line)) << log_.Dump();
    EXPECT_TRUE(log_.WithPrefix("Not logged").empty()) << log_.Dump();
    platform_.Advance(1000);
    client_->Yield(50);
    EXPECT_EQ(log_.WithPrefix("Not logged"),
              std::vector<std::string>{"Not logged: 15 more dropped messages like the last on " + what})
        << log_.Dump();
    wire->Send(PublishBytes("/big", std::string(2000, 'b'), 0, 0));
    client_->Yield(50);
    EXPECT_EQ(log_.WithPrefix("Dropped message on /big").back(), line);
    EXPECT_TRUE(client_->IsConnected());
}

TEST_F(MqttClientTest, SubscribeOutcomes) {
    auto wire = ConnectClient();
    int refused_id = client_->Subscribe("/refused", 1, nullptr, nullptr);
    int silent_id = client_->Subscribe("/silent", 1, nullptr, nullptr);
    ASSERT_GT(refused_id, 0);
    // The refused subscription is acknowledged with code 0x80; the silent one never is.
    wire->Send({0x90, 0x03, 0x00, static_cast<uint8_t>(refused_id), 0x80});
    // At 19000 ms the refusal has been reported but the silent subscription has not yet timed out.
    client_->Yield(19000);
    EXPECT_EQ(log_.Count("MQTT SUBSCRIBE failed, ack code is 0x80"), 1);
    EXPECT_EQ(events_.Count(ZENQ_MQTT_EVENT_SUBSCRIBE_NACK), 1);
    EXPECT_EQ(events_.Count(ZENQ_MQTT_EVENT_SUBSCRIBE_TIMEOUT), 0);
    client_->Yield(1100);  // ten request time-outs have passed
    ASSERT_EQ(events_.Count(ZENQ_MQTT_EVENT_SUBSCRIBE_TIMEOUT), 1);
    // The timeout names the silent subscription's id.
    EXPECT_EQ(events_.ids.back(), static_cast<uintptr_t>(silent_id));
}

TEST_F(MqttClientTest, MalformedPacketClosesTheConnection) {
    auto wire = ConnectClient();
    // The acknowledgment form used above, but declaring a length of 3 with an extra byte; the
    // client closes the connection rather than skipping the packet.
    wire->Send({0x40, 0x03, 0x00, 0x01, 0x00});
    client_->Yield(20);
    EXPECT_FALSE(client_->IsConnected());
}

}  // namespace
}  // namespace tessera::mqtt
