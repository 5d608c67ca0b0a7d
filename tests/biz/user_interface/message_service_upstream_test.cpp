// Upstream messages of the message service: what reaches the cloud device SDK, from which thread, in which
// order, and what happens to messages still queued when the service or the configuration goes away.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "biz/user_interface/device_dispatch.h"
#include "biz/user_interface/message_service.h"
#include "cloud_upstream.h"
#include "log_capture.h"
#include "recording_publisher.h"
#include "utils/logger.h"

namespace {

using messagingtest::DrainNetworkQueue;
using messagingtest::NetworkQueueGate;
using messagingtest::RecordingPublisher;
using messagingtest::SentMessage;

class MessageServiceUpstreamTest : public testing::Test {
protected:
    // Starts the upstream path with this fixture's recording publisher, then clears the captured
    // logs so start-up lines are not counted by HasErrorLine, Has or Count.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(messagingtest::StartUpstream(publisher_));
        logs_.Clear();
    }
    void TearDown() override {
        messagingtest::StopUpstream();
    }
    static MessageService* Service() { return MessageService::GetInstance(); }
    // Scans every captured record and reports whether any was logged at LEVEL_ERROR, whatever its
    // text.
    bool HasErrorLine() const {
        for (const auto& record : logs_.Records()) {
            if (record.level == LEVEL_ERROR) return true;
        }
        return false;
    }

    // Handed to StartUpstream in SetUp; the first test replaces it for each case and registers the
    // new one through SetPublisher, so each case's Sent list starts empty.
    std::shared_ptr<RecordingPublisher> publisher_ = std::make_shared<RecordingPublisher>();
    testsupport::LogCapture logs_;
};

// Builds the expected reply envelope by plain concatenation: the id is quoted without escaping and
// the data is inserted as is, so Reply("123", "{\"Ok\":1}") gives
// {"id":"123","code":200,"data":{"Ok":1}}.
std::string Reply(const std::string& id, const std::string& data) {
    return "{\"id\":\"" + id + "\",\"code\":200,\"data\":" + data + "}";
}

struct UpstreamCase {
    const char* name;
    std::function<int()> add;
    std::string add_line;  // debug line of the Add operation; empty for none
    SentMessage expected;
};

// Expected record of a publish call, with dup and retain set to zero; dev_id keeps SentMessage's
// default.
SentMessage Publish(const std::string& topic, const std::string& payload, int qos) {
    SentMessage sent;
    sent.call = "publish";
    sent.topic = topic;
    sent.payload = payload;
    sent.qos = qos;
    sent.dup = 0;
    sent.retain = 0;
    return sent;
}

// Expected record of a report call such as property or event, where the key travels in the topic
// field; qos, dup and retain keep SentMessage's defaults, which the comparisons below then
// require.
SentMessage Post(const char* call, int dev_id, const std::string& topic, const std::string& payload) {
    SentMessage sent;
    sent.call = call;
    sent.dev_id = dev_id;
    sent.topic = topic;
    sent.payload = payload;
    return sent;
}

TEST_F(MessageServiceUpstreamTest, EachKindIsSentFromTheNetworkQueueWithItsTopicPayloadAndQos) {
    const std::string month = "{\"RecordFlags\":\"0101000000000000000000000000000\"}";
    // The rrpc case expects envelope id "0" rather than its rrpc id 4711, because it is the first
    // rrpc reply since SetUp.
    const std::vector<UpstreamCase> cases = {
        {"property", [] { return Service()->AddProperty(0, "{\"PreRecordSupport\":1}"); },
         "Add property, value:{\"PreRecordSupport\":1}", Post("property", 0, "", "{\"PreRecordSupport\":1}")},
        {"event", [] { return Service()->AddEvent(0, "AlarmEvent", "{\"Type\":1}"); },
         "Add event,key:AlarmEvent value:{\"Type\":1}", Post("event", 0, "AlarmEvent", "{\"Type\":1}")},
        {"service reply", [] { return Service()->AddService(0, "TriggerPicCapture", "{\"Ok\":1}", "123"); },
         "Add service, key:TriggerPicCapture value:{\"Ok\":1} id:123",
         Publish("/sys/a1B2/cam01/thing/service/TriggerPicCapture_reply", Reply("123", "{\"Ok\":1}"), 1)},
        {"rrpc reply", [&] { return Service()->AddRrpc(0, "QueryMonthRecord", month, "4711"); },
         "Add rrpc,key:QueryMonthRecord value:" + month + " id:4711",
         Publish("/sys/a1B2/cam01/rrpc/response/4711", Reply("0", month), 0)},
        {"sdk channel", [] { return Service()->AddOrvia(0, "/vision/p2p/dev/data/upstream", "{\"type\":\"answer\"}"); },
         "", Publish("/sys/a1B2/cam01/vision/p2p/dev/data/upstream", "{\"type\":\"answer\"}", 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publisher_ = std::make_shared<RecordingPublisher>();
        Service()->SetPublisher(publisher_);
        logs_.Clear();
        // While the gate holds the network queue, Add only enqueues, so the empty check below
        // shows that nothing is sent on the caller's thread.
        NetworkQueueGate gate;
        EXPECT_EQ(c.add(), 0);
        EXPECT_TRUE(publisher_->Sent().empty()) << "sent before the queue ran";
        // Opening the gate and draining lets the queue thread send the one message before it is
        // inspected.
        gate.Open();
        DrainNetworkQueue();

        const auto sent = publisher_->Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].call, c.expected.call);
        EXPECT_EQ(sent[0].topic, c.expected.topic);
        EXPECT_EQ(sent[0].payload, c.expected.payload);
        EXPECT_EQ(sent[0].qos, c.expected.qos);
        EXPECT_EQ(sent[0].dup, c.expected.dup);
        EXPECT_EQ(sent[0].retain, c.expected.retain);
        EXPECT_EQ(sent[0].dev_id, c.expected.dev_id);
        // The message must have been sent from the network queue's own thread, as recorded by the
        // gate.
        EXPECT_EQ(sent[0].thread, gate.queue_thread());
        // The sdk channel case has an empty add_line, so no debug line is checked for it.
        if (!c.add_line.empty()) {
            EXPECT_TRUE(logs_.Has(c.add_line, LEVEL_DEBUG)) << logs_.Dump();
        }
        EXPECT_TRUE(logs_.Has("handler dispatch", LEVEL_VERBOSE));
        EXPECT_FALSE(HasErrorLine()) << logs_.Dump();
    }
}

TEST_F(MessageServiceUpstreamTest, PublishedMessagesAreLoggedWithTopicAndPayload) {
    Service()->AddOrvia(0, "/vision/biz/dev/monitor/upstream", "{\"m\":1}");
    DrainNetworkQueue();
    // The 4 is the same message type that the discard tests log for AddOrvia messages.
    EXPECT_TRUE(logs_.Has("dispatch:4", LEVEL_VERBOSE));
    EXPECT_TRUE(logs_.Has("topic:/sys/a1B2/cam01/vision/biz/dev/monitor/upstream, msg:{\"m\":1}", LEVEL_VERBOSE));
}

// Each rrpc id only selects the response topic; the envelope ids count the replies in call order
// from 0, giving 0 for 999 and 1 for 5.
TEST_F(MessageServiceUpstreamTest, RrpcRepliesTakeConsecutiveIdsWhateverTheirRrpcIds) {
    Service()->AddRrpc(0, "QueryRecordList", "{\"A\":1}", "999");
    Service()->AddRrpc(0, "QueryRecordList", "{\"A\":2}", "5");
    DrainNetworkQueue();
    const auto sent = publisher_->Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].topic, "/sys/a1B2/cam01/rrpc/response/999");
    EXPECT_EQ(sent[0].payload, Reply("0", "{\"A\":1}"));
    EXPECT_EQ(sent[1].topic, "/sys/a1B2/cam01/rrpc/response/5");
    EXPECT_EQ(sent[1].payload, Reply("1", "{\"A\":2}"));
}

TEST_F(MessageServiceUpstreamTest, MessagesAreSentInTheOrderOfTheAddCalls) {
    std::vector<std::string> expected;
    // The 60 messages rotate through rrpc, event and SDK-channel kinds, so the order is checked
    // across kinds and not only within one. For events the expected "topic" is the key itself,
    // since Post records the key there.
    for (int i = 0; i < 60; ++i) {
        const std::string suffix = "/vision/test/dev/n" + std::to_string(i) + "/upstream";
        if (i % 3 == 0) {
            Service()->AddRrpc(0, "Q", "{}", std::to_string(i));
            expected.push_back("/sys/a1B2/cam01/rrpc/response/" + std::to_string(i));
        } else if (i % 3 == 1) {
            Service()->AddEvent(0, "E" + std::to_string(i), "{}");
            expected.push_back("E" + std::to_string(i));
        } else {
            Service()->AddOrvia(0, suffix, "{}");
            expected.push_back("/sys/a1B2/cam01" + suffix);
        }
    }
    DrainNetworkQueue();
    EXPECT_EQ(publisher_->Topics(), expected);
}

TEST_F(MessageServiceUpstreamTest, RefusedSendsAreLoggedAndLostWithoutStoppingLaterOnes) {
    // Both publish and report calls are refused with these codes, and each refusal must leave an
    // error line that carries the code.
    publisher_->publish_result = -3;
    publisher_->report_result = -1;
    Service()->AddOrvia(0, "/vision/a/b/c/upstream", "{}");
    Service()->AddProperty(0, "{\"A\":1}");
    Service()->AddEvent(0, "E", "{}");
    DrainNetworkQueue();
    EXPECT_TRUE(logs_.Has("Publish msg error:-3", LEVEL_ERROR));
    EXPECT_TRUE(logs_.Has("Post property error:-1", LEVEL_ERROR));
    EXPECT_TRUE(logs_.Has("Post event error:-1", LEVEL_ERROR));

    publisher_->publish_result = 0;
    Service()->AddOrvia(0, "/vision/a/b/c/upstream", "{}");
    DrainNetworkQueue();
    // Sent records refused calls too, so the three failures plus one success give 4; a retry would
    // push the count higher.
    EXPECT_EQ(publisher_->Sent().size(), 4u) << "a failed publish is not retried";
}

// The reply envelope is JSON text: an id with a quote stays one text, and reply data that is not a JSON
// value is refused instead of sending an envelope the cloud cannot read.
TEST_F(MessageServiceUpstreamTest, ReplyEnvelopesAreAlwaysValidJson) {
    // An id holding a quote and a backslash must come back intact after parsing, showing that the
    // envelope escapes it.
    Service()->AddService(0, "S", "{}", "a\"b\\c");
    // An empty text, a truncated object, a bare word and two values in a row: none of them is a
    // single JSON value.
    const char* const bad_data[] = {"", "{\"a\":", "not json", "{} {}"};
    for (const char* data : bad_data) Service()->AddRrpc(0, "Q", data, "1");
    // Empty service data is refused like the rrpc data, which leaves 1 line for key S beside the 4
    // lines for key Q.
    Service()->AddService(0, "S", "", "2");
    DrainNetworkQueue();

    const auto sent = publisher_->Sent();
    ASSERT_EQ(sent.size(), 1u) << logs_.Dump();
    cJSON* reply = cJSON_Parse(sent[0].payload.c_str());
    ASSERT_NE(reply, nullptr) << sent[0].payload;
    EXPECT_STREQ(cJSON_GetObjectItem(reply, "id")->valuestring, "a\"b\\c");
    cJSON_Delete(reply);
    EXPECT_EQ(logs_.Count("Reply data is not JSON, key:Q"), 4);
    EXPECT_EQ(logs_.Count("Reply data is not JSON, key:S"), 1);
}

TEST_F(MessageServiceUpstreamTest, AddFailsWhenTheNetworkQueueDoesNotRun) {
    // With the network queue destroyed, each Add returns -1 at once and logs the failure.
    TimerService::DestroyNetworkInstance();
    EXPECT_EQ(Service()->AddOrvia(0, "/vision/a/b/c/upstream", "{}"), -1);
    EXPECT_EQ(Service()->AddRrpc(0, "Q", "{}", "1"), -1);
    EXPECT_TRUE(logs_.Has("Threadpool is not start"));
    // Restarting the queue and draining shows that nothing was enqueued while it was down.
    TimerService::GetNetworkInstance()->Start();
    DrainNetworkQueue();
    EXPECT_TRUE(publisher_->Sent().empty());
}

// ov_destroy deletes the message service before it drains the network queue: what is still queued then
// is discarded, and never sent through the deleted service.
TEST_F(MessageServiceUpstreamTest, MessagesQueuedWhenTheServiceIsDestroyedAreDiscarded) {
    {
        // The gate keeps all five messages queued, so DestroyInstance runs while they are still
        // waiting.
        NetworkQueueGate gate;
        Service()->AddProperty(0, "{\"A\":1}");
        Service()->AddEvent(0, "E", "{}");
        Service()->AddService(0, "S", "{}", "1");
        Service()->AddRrpc(0, "Q", "{}", "2");
        Service()->AddOrvia(0, "/vision/a/b/c/upstream", "{}");
        MessageService::DestroyInstance();
    }
    DrainNetworkQueue();
    EXPECT_TRUE(publisher_->Sent().empty());
    // Expects one discard line for every message type below MQTT_MESSAGE_TYPE_MAX.
    for (int type = 0; type < MQTT_MESSAGE_TYPE_MAX; ++type) {
        EXPECT_TRUE(logs_.HasSubstring("Message service stopped, discard message type:" + std::to_string(type)))
            << logs_.Dump();
    }
}

// It clears the configuration even earlier: no topic is then built with an empty product key or device name.
TEST_F(MessageServiceUpstreamTest, TopicMessagesQueuedWhenTheConfigurationIsClearedAreDiscarded) {
    {
        // Only the kinds that build a topic from the device identity are queued here: service,
        // rrpc and SDK channel, logged as types 2, 3 and 4.
        NetworkQueueGate gate;
        Service()->AddService(0, "S", "{}", "1");
        Service()->AddRrpc(0, "Q", "{}", "2");
        Service()->AddOrvia(0, "/vision/a/b/c/upstream", "{}");
        // The configuration is cleared while the gate still holds the queue, so the messages run
        // only after the identity is gone.
        DeviceDispatch::GetInstance()->Destroy();
    }
    DrainNetworkQueue();
    EXPECT_TRUE(publisher_->Sent().empty());
    EXPECT_TRUE(logs_.Has("No device identity, discard message type:2 key:S", LEVEL_WARN)) << logs_.Dump();
    EXPECT_TRUE(logs_.Has("No device identity, discard message type:3 key:Q", LEVEL_WARN));
    EXPECT_TRUE(logs_.Has("No device identity, discard message type:4 key:/vision/a/b/c/upstream", LEVEL_WARN));
}

// Producers on several threads at once: every message is sent, each producer's in its own order.
TEST_F(MessageServiceUpstreamTest, ConcurrentProducersKeepTheirOrder) {
    // Four producers add 100 SDK-channel messages each; the payload is the producer's own running
    // index.
    const int kThreads = 4;
    const int kPerThread = 100;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                Service()->AddOrvia(0, "/vision/t" + std::to_string(t) + "/dev/x/upstream", std::to_string(i));
            }
        });
    }
    // Meanwhile the main thread adds 100 service calls through TesseraAdapterTslService; since
    // exactly 400 sends are expected, none of these reaches the publisher.
    for (int i = 0; i < kPerThread; ++i) Service()->TesseraAdapterTslService(0, "1", "Unknown", "{}");
    for (auto& producer : producers) producer.join();
    DrainNetworkQueue();

    // Holds, for each producer, the index its next message must carry.
    std::vector<int> next(kThreads, 0);
    const auto sent = publisher_->Sent();
    ASSERT_EQ(sent.size(), static_cast<size_t>(kThreads * kPerThread));
    for (const auto& message : sent) {
        // Reads the producer digit right after the shared prefix, so that
        // /sys/a1B2/cam01/vision/t2/dev/x/upstream gives '2' - '0' = 2. This only works while
        // kThreads stays at ten or below.
        const int t = message.topic[std::string("/sys/a1B2/cam01/vision/t").size()] - '0';
        // These bounds keep a stray character from indexing next out of range.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        // Each producer's messages must arrive in its own order, while messages of different
        // producers may interleave freely.
        EXPECT_EQ(message.payload, std::to_string(next[t]++));
    }
}

}  // namespace
