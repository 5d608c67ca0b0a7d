// The MQTT client against a real mosquitto over TLS: credentials, publish, subscribe, oversized packets,
// keep-alive, a broker crash and restart, and refused certificates.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "broker_fixture.h"
#include "cloud_log_capture.h"
#include "tessera_conn.h"
#include "tessera_hal.h"
#include "tessera_mqtt.h"

namespace tessera {
namespace {

using testsupport::CaptureCommand;
using testsupport::ChildProcess;
using testsupport::RunCommand;
using testsupport::TempDir;

// Records every event type in arrival order, and for received publishes only the topic and
// payload, each copied by its given length rather than read as a C string.
struct Received {
    std::vector<int> events;
    std::vector<std::string> topics;
    std::vector<std::string> payloads;
    int Count(int event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }

    // Used both as the client's default handler, with events_ as context, and as a
    // per-subscription handler with its own Received.
    static void Handle(void* context, void*, zenq_mqtt_event_msg_t* msg) {
        auto* self = static_cast<Received*>(context);
        self->events.push_back(msg->event_type);
        if (msg->event_type != ZENQ_MQTT_EVENT_PUBLISH_RECEIVED) return;
        auto* info = static_cast<zenq_mqtt_topic_info_t*>(msg->msg);
        self->topics.emplace_back(info->ptopic, info->topic_len);
        self->payloads.emplace_back(info->payload, info->payload_len);
    }
};

class MqttBrokerTest : public ::testing::Test {
protected:
    // cert_name selects the certificate that the fixture's broker presents; the untrusted-broker
    // suite passes names the client must refuse.
    explicit MqttBrokerTest(const std::string& cert_name = "server") : fixture_(cert_name) {}

    void SetUp() override {
        // An ASSERT in SetUp skips the test body when the broker cannot start.
        ASSERT_TRUE(fixture_.Start());
        fixture_.PointSdkAtBroker();
    }
    void TearDown() override {
        // Destroy takes the address of client_; IOT_SetCACert(nullptr) then resets the SDK's CA
        // setting, so the next test starts without it.
        if (client_ != nullptr) IOT_MQTT_Destroy(&client_);
        IOT_SetCACert(nullptr);
    }

    // The thing model's parameters, from the connection information.
    void* Construct(uint32_t read_buf_size = 16384) {
        zenq_mqtt_init_params_t params{};
        // When the identity cannot be filled, nullptr is returned before any client is
        // constructed.
        if (!testing::FillIdentityParams(fixture_.device(), &params)) return nullptr;
        params.request_timeout_ms = 2000;
        // A 30 s keep-alive puts the first ping about 30 s after connecting, which
        // KeepAlivePingIsAnswered waits for.
        params.keepalive_interval_ms = 30000;
        params.write_buf_size = 16384;
        // The default of 16384 is what the 20000-byte publish in the oversize test overflows.
        params.read_buf_size = read_buf_size;
        params.handle_event.h_fp = &Received::Handle;
        params.handle_event.pcontext = &events_;
        client_ = IOT_MQTT_Construct(&params);
        return client_;
    }

    // Yields in short steps until done() or max_ms of yielding; false when it never became true.
    bool YieldUntil(const std::function<bool()>& done, int max_ms = 15000) {
        // waited counts only the 50 ms yield steps, so time the yields spend doing other work is
        // not counted against max_ms.
        for (int waited = 0; waited < max_ms; waited += 50) {
            if (done()) return true;
            IOT_MQTT_Yield(client_, 50);
        }
        return done();
    }

    bool WaitForBrokerLog(const std::string& text, int max_ms = 10000) {
        for (int waited = 0; waited < max_ms; waited += 50) {
            if (fixture_.broker().Log().find(text) != std::string::npos) return true;
            // With no client, or when Yield reports an error, it sleeps instead, so the loop still
            // waits rather than spinning.
            if (client_ == nullptr || IOT_MQTT_Yield(client_, 50) != 0) HAL_SleepMs(50);
        }
        return false;
    }

    int Publish(const std::string& topic, const std::string& payload, uint8_t qos) {
        zenq_mqtt_topic_info_t message{};
        message.qos = qos;
        message.payload = payload.c_str();
        message.payload_len = static_cast<uint32_t>(payload.size());
        // Returns 0 for a QoS 0 publish and the packet id, above 0, for QoS 1, as the tests
        // expect.
        return IOT_MQTT_Publish(client_, topic.c_str(), &message);
    }

    void MosquittoPub(const std::string& topic, const std::string& args) {
        // The topic is single-quoted so that the shell passes it as one argument, wildcards
        // included.
        ASSERT_EQ(RunCommand("mosquitto_pub " + fixture_.ClientArgs() + " -t '" + topic + "' " + args), 0);
    }

    std::string Prefix() const { return "/sys/" + fixture_.device().product_key + "/" + fixture_.device().device_name; }

    testsupport::CloudLogCapture log_;
    testing::BrokerFixture fixture_;
    Received events_;
    void* client_ = nullptr;
};

// The reports that follow a device's connection belong to the thing model (see its cloud test).
TEST_F(MqttBrokerTest, CredentialsAreAcceptedByTheBroker) {
    ASSERT_NE(Construct(), nullptr) << log_.Dump();
    EXPECT_EQ(IOT_MQTT_CheckStateNormal(client_), 1);
}

TEST_F(MqttBrokerTest, WrongSecretIsRefusedByTheBroker) {
    void* info = nullptr;
    // The identity set up here carries a wrong secret; constructing with null params then fails,
    // with exactly one connect-ACK failure logged.
    ASSERT_EQ(IOT_SetupConnInfo("a1B2", "cam01", "not-the-secret", &info), 0);
    EXPECT_EQ(IOT_MQTT_Construct(nullptr), nullptr);
    EXPECT_EQ(log_.Count("wait connect ACK timeout, or receive a ACK indicating error!"), 1);
}

TEST_F(MqttBrokerTest, Qos0AndQos1PublishesReachASubscriber) {
    ASSERT_NE(Construct(), nullptr);
    TempDir dir;
    ChildProcess sub;
    // -C 2 makes mosquitto_sub exit after two messages and -W 20 after 20 seconds, so Running()
    // turning false means both arrived or time ran out; its output goes to sub.txt.
    ASSERT_TRUE(sub.Start({"sh", "-c", "exec mosquitto_sub -i observer-sub " + fixture_.ClientArgs() + " -t '" + Prefix() +
                                           "/thing/event/+/post' -v -C 2 -W 20"},
                          dir.File("sub.txt")));
    // Publishing waits for the broker to log the observer's subscription, since a QoS 0 message
    // sent earlier would reach no subscriber.
    ASSERT_TRUE(WaitForBrokerLog(testing::BrokerFixture::kObserverSubscribed));
    EXPECT_EQ(Publish(Prefix() + "/thing/event/property/post", "{\"q\":0}", 0), 0);
    int id = Publish(Prefix() + "/thing/event/alarm/post", "{\"q\":1}", 1);
    EXPECT_GT(id, 0);
    // The QoS 1 publish is complete once the broker has acknowledged it and the client has
    // reported PUBLISH_SUCCESS.
    ASSERT_TRUE(YieldUntil([&] { return events_.Count(ZENQ_MQTT_EVENT_PUBLISH_SUCCESS) >= 1; }));
    ASSERT_TRUE(YieldUntil([&] { return !sub.Running(); }));
    EXPECT_EQ(testsupport::ReadFile(dir.File("sub.txt")),
              Prefix() + "/thing/event/property/post {\"q\":0}\n" + Prefix() + "/thing/event/alarm/post {\"q\":1}\n");
}

TEST_F(MqttBrokerTest, SubscriptionDeliversToItsHandlerAndUnsubscribeStopsIt) {
    ASSERT_NE(Construct(), nullptr);
    Received service;
    // Messages on matching topics go to `service`, while the outcome of the subscribe and
    // unsubscribe still arrives at the default handler's events_.
    int id = IOT_MQTT_Subscribe(client_, (Prefix() + "/thing/service/+").c_str(), 1, &Received::Handle, &service);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(YieldUntil([&] { return events_.Count(ZENQ_MQTT_EVENT_SUBSCRIBE_SUCCESS) == 1; }));
    MosquittoPub(Prefix() + "/thing/service/StartVod", "-q 1 -m '{\"id\":\"1\"}'");
    ASSERT_TRUE(YieldUntil([&] { return service.topics.size() == 1; }));
    EXPECT_EQ(service.topics[0], Prefix() + "/thing/service/StartVod");
    EXPECT_EQ(service.payloads[0], "{\"id\":\"1\"}");

    ASSERT_GT(IOT_MQTT_Unsubscribe(client_, (Prefix() + "/thing/service/+").c_str()), 0);
    ASSERT_TRUE(YieldUntil([&] { return events_.Count(ZENQ_MQTT_EVENT_UNSUBSCRIBE_SUCCESS) == 1; }));
    MosquittoPub(Prefix() + "/thing/service/StopVod", "-q 1 -m '{}'");
    // The yield gives StopVod time to arrive; service must still hold only StartVod.
    IOT_MQTT_Yield(client_, 500);
    EXPECT_EQ(service.topics.size(), 1u);
}

TEST_F(MqttBrokerTest, OversizedInboundPublishIsDroppedAndTheConnectionStays) {
    ASSERT_NE(Construct(), nullptr);
    // The "/#" subscription reports to events_ itself, so received topics and overflow events land
    // in the same record.
    ASSERT_GT(IOT_MQTT_Subscribe(client_, (Prefix() + "/#").c_str(), 0, &Received::Handle, &events_), 0);
    ASSERT_TRUE(YieldUntil([&] { return events_.Count(ZENQ_MQTT_EVENT_SUBSCRIBE_SUCCESS) == 1; }));
    TempDir dir;
    ASSERT_TRUE(testsupport::WriteFile(dir.File("big"), std::string(20000, 'x')));
    // The 20000-byte payload exceeds the 16384-byte read buffer; the small message sent after it
    // must be the only one recorded.
    MosquittoPub(Prefix() + "/big", "-f '" + dir.File("big") + "'");
    MosquittoPub(Prefix() + "/small", "-m '{}'");
    ASSERT_TRUE(YieldUntil([&] { return events_.topics.size() == 1; }));
    EXPECT_EQ(events_.topics[0], Prefix() + "/small");
    EXPECT_EQ(events_.Count(ZENQ_MQTT_EVENT_BUFFER_OVERFLOW), 1);
    EXPECT_EQ(IOT_MQTT_CheckStateNormal(client_), 1);
}

TEST_F(MqttBrokerTest, KeepAlivePingIsAnswered) {
    ASSERT_NE(Construct(), nullptr);
    // A 35 s limit covers one 30 s keep-alive interval plus slack.
    ASSERT_TRUE(YieldUntil([&] { return log_.Count("receive ping response!") == 1; }, 35000)) << log_.Dump();
    EXPECT_EQ(log_.Count("send MQTT ping..."), 1);
    EXPECT_EQ(IOT_MQTT_CheckStateNormal(client_), 1);
}

TEST_F(MqttBrokerTest, BrokerCrashIsFollowedByReconnectionWithGrowingWaits) {
    ASSERT_NE(Construct(), nullptr);
    Received service;
    ASSERT_GT(IOT_MQTT_Subscribe(client_, (Prefix() + "/thing/service/+").c_str(), 0, &Received::Handle, &service), 0);
    ASSERT_TRUE(YieldUntil([&] { return events_.Count(ZENQ_MQTT_EVENT_SUBSCRIBE_SUCCESS) == 1; }));

    // The port is kept so that the restarted broker listens where the client reconnects.
    const int port = fixture_.port();
    fixture_.broker().Kill();
    // Two failed attempts are needed, so that two reconnect waits are logged before the broker
    // returns.
    ASSERT_TRUE(YieldUntil([&] { return log_.Count("mqtt reconnect failed rc = -1") == 2; }, 20000)) << log_.Dump();
    EXPECT_EQ(events_.Count(ZENQ_MQTT_EVENT_DISCONNECT), 1);
    EXPECT_EQ(log_.Count("network is disconnected!"), 1);
    // While disconnected, a publish is refused with -1.
    EXPECT_EQ(IOT_MQTT_Publish(client_, (Prefix() + "/x").c_str(), nullptr), -1);
    ASSERT_TRUE(fixture_.Start(port));
    ASSERT_TRUE(YieldUntil([&] { return events_.Count(ZENQ_MQTT_EVENT_RECONNECT) == 1; }, 20000)) << log_.Dump();

    std::vector<std::string> waits = log_.WithPrefix("next reconnect in ");
    ASSERT_EQ(waits.size(), 2u);
    // 18 is the length of "next reconnect in ", so what remains starts with the wait in
    // milliseconds.
    int first = std::stoi(waits[0].substr(18));
    int second = std::stoi(waits[1].substr(18));
    // The first wait is in [2000, 4000) and the second in [4000, 8000): the base doubles after
    // each failure and the added jitter stays below that base.
    EXPECT_GE(first, 2000);
    EXPECT_LT(first, 4000);
    EXPECT_GE(second, 4000);
    EXPECT_LT(second, 8000);

    // The restarted broker lost the session: the client subscribed again.
    ASSERT_TRUE(YieldUntil([&] { return events_.Count(ZENQ_MQTT_EVENT_SUBSCRIBE_SUCCESS) == 2; }));
    MosquittoPub(Prefix() + "/thing/service/StartVod", "-m '{}'");
    ASSERT_TRUE(YieldUntil([&] { return service.topics.size() == 1; }));
}

// Once the waits have reached their cap (after the fourth failed attempt), a device is still back within
// 15 s of its broker's return.
TEST_F(MqttBrokerTest, BackWithin15sOfTheBrokersReturnOnceTheWaitsHaveReachedTheirCap) {
    ASSERT_NE(Construct(), nullptr);
    const int port = fixture_.port();
    fixture_.broker().Kill();
    // Four failed attempts bring the waits to their cap before the broker comes back.
    ASSERT_TRUE(YieldUntil([&] { return log_.Count("mqtt reconnect failed rc = -1") == 4; }, 60000)) << log_.Dump();
    ASSERT_TRUE(fixture_.Start(port));
    // The clock starts when the broker can accept again, so back_ms covers only the client's
    // remaining wait and its reconnection.
    const auto returned = std::chrono::steady_clock::now();
    ASSERT_TRUE(YieldUntil([&] { return events_.Count(ZENQ_MQTT_EVENT_RECONNECT) == 1; }, 30000)) << log_.Dump();
    const auto back_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - returned).count();
    // Printed for reading the run's output; only the 15 s bound is asserted.
    std::printf("back %lld ms after the broker's return\n", static_cast<long long>(back_ms));
    EXPECT_LE(back_ms, 15000);
}

// A QoS 1 publish that the broker never acknowledged (it hung, then died) reaches a subscriber of the
// restarted broker: the client sends it again once it is back.
TEST_F(MqttBrokerTest, AnUnacknowledgedQos1PublishSurvivesTheBrokersOutage) {
    ASSERT_NE(Construct(), nullptr);
    const int port = fixture_.port();
    // SIGSTOP freezes the broker with its socket still open, so the QoS 1 publish is sent but
    // never acknowledged.
    ASSERT_EQ(kill(fixture_.broker().pid(), SIGSTOP), 0);
    ASSERT_GT(Publish(Prefix() + "/thing/event/alarm/post", "{\"kept\":1}", 1), 0);
    // The short yield lets the publish go out before the frozen broker is killed.
    IOT_MQTT_Yield(client_, 200);
    fixture_.broker().Kill();
    ASSERT_TRUE(fixture_.Start(port));
    TempDir dir;
    ChildProcess sub;
    ASSERT_TRUE(sub.Start({"sh", "-c", "exec mosquitto_sub -i observer-sub " + fixture_.ClientArgs() + " -t '" + Prefix() +
                                           "/thing/event/+/post' -v -C 1 -W 40"},
                          dir.File("sub.txt")));
    // The client stays still until the subscriber is in, or the resent publish could reach no one.
    for (int waited = 0; waited < 10000; waited += 50) {
        // The loop sleeps instead of yielding, so the client neither reconnects nor resends before
        // the observer is subscribed.
        if (fixture_.broker().Log().find(testing::BrokerFixture::kObserverSubscribed) != std::string::npos) break;
        HAL_SleepMs(50);
    }
    // 40 s covers the reconnect waits plus the resend and its acknowledgment.
    ASSERT_TRUE(YieldUntil([&] { return events_.Count(ZENQ_MQTT_EVENT_PUBLISH_SUCCESS) == 1; }, 40000)) << log_.Dump();
    ASSERT_TRUE(YieldUntil([&] { return !sub.Running(); }));
    EXPECT_EQ(testsupport::ReadFile(dir.File("sub.txt")), Prefix() + "/thing/event/alarm/post {\"kept\":1}\n");
}

struct RefusedCertificate {
    const char* cert_name;
    const char* verification_log;
};

class MqttUntrustedBrokerTest : public MqttBrokerTest, public ::testing::WithParamInterface<RefusedCertificate> {
protected:
    // GetParam is already usable in the constructor, so the fixture starts its broker with the
    // parameter's certificate.
    MqttUntrustedBrokerTest() : MqttBrokerTest(GetParam().cert_name) {}
};

TEST_P(MqttUntrustedBrokerTest, ConnectionIsRefused) {
    // Construction fails, with one connection failure logged and at least one line matching the
    // certificate problem.
    EXPECT_EQ(Construct(), nullptr);
    EXPECT_EQ(log_.Count("TCP or TLS Connection failed"), 1);
    EXPECT_GE(log_.Count(GetParam().verification_log), 1) << log_.Dump();
}

INSTANTIATE_TEST_SUITE_P(Certificates, MqttUntrustedBrokerTest,
                         ::testing::Values(RefusedCertificate{"other", "! fail ! self-signed or not signed by a trusted CA"},
                                           RefusedCertificate{"wrongname", "! fail ! CN mismatch"}));

}  // namespace
}  // namespace tessera
