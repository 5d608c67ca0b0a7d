// Inbound messages to user events and on to the registered handlers, without a broker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud_log_capture.h"
#include "eventually.h"
#include "services/thing_model/event_dispatcher.h"
#include "services/thing_model/event_text.h"
#include "services/thing_model/inbound_router.h"
#include "services/thing_model/user_event_queue.h"
#include "tessera_api.h"
#include "tessera_hal.h"
#include "tessera_log.h"

namespace tessera::thing {
namespace {

// One handler call as recorded. Fields a handler doesn't receive keep -1 or empty, which is also
// what the expected Calls below use.
struct Call {
    std::string kind;
    int devid = -1;
    std::string id;
    std::string service_id;
    std::string payload;
};

// The handlers are plain functions with no context argument, so they record here. SetUp and every
// table case clear it.
std::vector<Call> g_calls;

// Builds each string from pointer and length, so the recorded text is exactly the bytes passed.
int OnService(const int devid, const char* id, const int id_len, const char* sid, const int sid_len,
              const char* request, const int request_len, char**, int*) {
    g_calls.push_back({"service", devid, std::string(id, id_len), std::string(sid, sid_len),
                       std::string(request, request_len)});
    return 0;
}
int OnPropertySet(const int devid, const char* request, const int len) {
    g_calls.push_back({"property", devid, "", "", std::string(request, len)});
    return 0;
}
int OnOrvia(const int devid, const char* sid, const int sid_len, const char* payload, const int len) {
    g_calls.push_back({"orvia", devid, "", std::string(sid, sid_len), std::string(payload, len)});
    return 0;
}
int OnNotify(const int devid, const char* request, const int len) {
    g_calls.push_back({"notify", devid, "", "", std::string(request, len)});
    return 0;
}
// utc arrives as a terminated string with no length, so it is taken up to its terminator.
int OnTimestamp(const char* utc) {
    g_calls.push_back({"time", -1, "", "", utc});
    return 0;
}

class InboundRouterTest : public ::testing::Test {
protected:
    // Registration runs before every test, so each one starts with these recorders as the
    // handlers.
    void SetUp() override {
        g_calls.clear();
        zenq_register_for_ITE_SERVICE_REQUST(OnService);
        zenq_register_for_ITE_PROPERTY_SET(OnPropertySet);
        zenq_register_for_ITE_ORVIA(OnOrvia);
        zenq_register_for_ITE_EVENT_NOTIFY(OnNotify);
        zenq_register_for_ITE_TIMESTAMP_REPLY(OnTimestamp);
    }
    void RouteAndDispatch(InboundKind kind, const std::string& topic, const std::string& payload) {
        router_.Route(kind, topic, payload);
        // Dispatching right after routing runs the handlers inside this call, so g_calls holds
        // only what this one message produced.
        for (const UserEvent& event : queue_.Take(UserEventQueue::kCapacity)) DispatchUserEvent(event, topics_);
    }

    testsupport::CloudLogCapture log_;
    uint64_t now_ms_ = 1000;
    DeviceTopics topics_{"a1B2", "cam01"};
    UserEventQueue queue_;
    // Declared after topics_ and queue_, so both exist when it is built. Its clock reads now_ms_,
    // which lets tests move time by changing the field.
    InboundRouter router_{topics_, queue_, [] { return false; }, [this] { return now_ms_; }};
};

struct RouteCase {
    const char* name;
    InboundKind kind;
    const char* topic;
    const char* payload;
    std::vector<Call> calls;
};

TEST_F(InboundRouterTest, MessagesReachTheirHandlers) {
    // A full envelope. Per the expectations below, service calls take the id from the envelope and
    // the service id from the topic's last segment. RRPC takes the id from the topic and the
    // service id from the method's last dotted part.
    const char* envelope = R"({"id":"42","version":"1.0","method":"thing.service.QueryRecordList","params":{"Day":"x"}})";
    // Rows with no expected calls must reach no handler: non-object or empty SDK payloads,
    // envelopes missing version or method, an id that isn't text, params that aren't an object,
    // another device's topic, an over-long product key, and a numeric serverSendTime. The last row
    // checks that an id holding escaped quotes arrives as one string, not as a separate serviceid
    // member.
    const RouteCase cases[] = {
        {"rrpc call", InboundKind::kRrpcCall, "/sys/a1B2/cam01/rrpc/request/998877", envelope,
         {{"service", 0, "998877", "QueryRecordList", R"({"Day":"x"})"}}},
        {"service call", InboundKind::kServiceCall, "/sys/a1B2/cam01/thing/service/StartVod", envelope,
         {{"service", 0, "42", "StartVod", R"({"Day":"x"})"}}},
        {"property set", InboundKind::kPropertySet, "/sys/a1B2/cam01/thing/service/property/set", envelope,
         {{"property", 0, "", "", R"({"Day":"x"})"}}},
        {"event notify", InboundKind::kEventNotify, "/sys/a1B2/cam01/_thing/event/notify", envelope,
         {{"notify", 0, "", "", R"({"Day":"x"})"}}},
        {"sdk channel", InboundKind::kSdkChannel, "/sys/a1B2/cam01/vision/p2p/dev/data/downstream", R"({"sdp":"v"})",
         {{"orvia", 0, "", "/vision/p2p/dev/data/downstream", R"({"sdp":"v"})"}}},
        {"sdk channel, array payload", InboundKind::kSdkChannel, "/sys/a1B2/cam01/vision/p2p/dev/data/downstream",
         "[1,2]", {}},
        {"sdk channel, empty payload", InboundKind::kSdkChannel, "/sys/a1B2/cam01/vision/p2p/dev/data/downstream", "",
         {}},
        {"service call, no envelope", InboundKind::kServiceCall, "/sys/a1B2/cam01/thing/service/StartVod",
         R"({"id":"42","params":{}})", {}},
        {"service call, id not text", InboundKind::kServiceCall, "/sys/a1B2/cam01/thing/service/StartVod",
         R"({"id":42,"version":"1.0","method":"m","params":{}})", {}},
        {"service call, params not an object", InboundKind::kServiceCall, "/sys/a1B2/cam01/thing/service/StartVod",
         R"({"id":"1","version":"1.0","method":"m","params":[1]})", {}},
        {"another device", InboundKind::kServiceCall, "/sys/a1B2/cam02/thing/service/StartVod", envelope, {}},
        {"product key too long", InboundKind::kSdkChannel, "/sys/a1B2a1B2a1B2a1B2a1B2/cam01/vision/a/b/c/invoke",
         "{}", {}},
        {"time response", InboundKind::kTimeResponse, "/ext/ntp/a1B2/cam01/response",
         R"({"serverSendTime":"1700000000123"})", {{"time", -1, "", "", "1700000000123"}}},
        {"time response, number", InboundKind::kTimeResponse, "/ext/ntp/a1B2/cam01/response",
         R"({"serverSendTime":1700000000123})", {}},
        {"id with quotes stays one member", InboundKind::kServiceCall, "/sys/a1B2/cam01/thing/service/S",
         R"({"id":"1\",\"serviceid\":\"X","version":"1.0","method":"m","params":{}})",
         {{"service", 0, "1\",\"serviceid\":\"X", "S", "{}"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.clear();
        RouteAndDispatch(c.kind, c.topic, c.payload);
        // ASSERT stops the whole test at the first case whose call count differs, which also keeps
        // the index below in range.
        ASSERT_EQ(g_calls.size(), c.calls.size());
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(g_calls[i].kind, c.calls[i].kind);
            EXPECT_EQ(g_calls[i].devid, c.calls[i].devid);
            EXPECT_EQ(g_calls[i].id, c.calls[i].id);
            EXPECT_EQ(g_calls[i].service_id, c.calls[i].service_id);
            EXPECT_EQ(g_calls[i].payload, c.calls[i].payload);
        }
    }
}

struct DropCase {
    InboundKind kind;
    const char* topic;
    const char* payload;
    const char* warning;
};

// Each dropped message leaves one warning naming its topic and why, and reaches no handler.
TEST_F(InboundRouterTest, EachDropIsLoggedOnceWithItsTopicAndReason) {
    const char* service = "/sys/a1B2/cam01/thing/service/StartPushStreaming";
    const char* channel = "/sys/a1B2/cam01/vision/biz/dev/SendMessageToDev/invoke";
    // Each row is one reason. The full warning expected is "Dropped message on " plus the topic,
    // ": " and the reason, for example "Dropped message on /sys/a1B2/cam02/thing/service/StartVod:
    // unknown product key or device name".
    const DropCase cases[] = {
        {InboundKind::kServiceCall, service, R"({"id":"1","version":"1.0","par)", "not JSON"},
        {InboundKind::kServiceCall, service, R"(["id"])", "not a JSON object"},
        {InboundKind::kServiceCall, service, R"({"id":"1","version":"1.0","method":"m"})",
         R"(required member "params" missing)"},
        {InboundKind::kServiceCall, service, R"({"id":"1","version":"1.0","method":"m","params":"x"})",
         R"(member "params" of the wrong type)"},
        {InboundKind::kRrpcCall, "/sys/a1B2/cam01/rrpc/request/9", R"({"id":"1","version":1,"method":"m","params":{}})",
         R"(member "version" of the wrong type)"},
        {InboundKind::kRrpcCall, "/sys/a1B2/cam01/rrpc/request/9", R"({"version":"1.0","method":"m","params":{}})",
         R"(required member "id" missing)"},
        {InboundKind::kPropertySet, "/sys/a1B2/cam01/thing/service/property/set",
         R"({"id":"1","version":"1.0","method":"m","params":[]})", R"(member "params" of the wrong type)"},
        {InboundKind::kEventNotify, "/sys/a1B2/cam01/_thing/event/notify", "", "not JSON"},
        {InboundKind::kServiceCall, "/sys/a1B2/cam02/thing/service/StartVod",
         R"({"id":"1","version":"1.0","method":"m","params":{}})", "unknown product key or device name"},
        {InboundKind::kSdkChannel, "/sys/a1B2/cam01camera01camera01camera01camera01/vision/a/b/c/invoke", "{}",
         "product key or device name too long"},
        {InboundKind::kSdkChannel, channel, "", "empty payload"},
        {InboundKind::kSdkChannel, channel, "[1,2]", "not a JSON object"},
        {InboundKind::kSdkChannel, channel, "{\"a\":", "not JSON"},
        {InboundKind::kTimeResponse, "/ext/ntp/a1B2/cam01/response", "{}", R"(required member "serverSendTime" missing)"},
        {InboundKind::kTimeResponse, "/ext/ntp/a1B2/cam01/response", R"({"serverSendTime":"12x"})",
         R"(member "serverSendTime" of the wrong type)"},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.payload);
        g_calls.clear();
        // Cleared per case, so WithPrefix sees only this message's warnings.
        log_.Clear();
        now_ms_ += 1000;  // each case in a second of its own, so none is held back
        RouteAndDispatch(c.kind, c.topic, c.payload);
        EXPECT_TRUE(g_calls.empty());
        // Compared as a whole vector, so either an extra Dropped line or a different wording
        // fails.
        EXPECT_EQ(log_.WithPrefix("Dropped "),
                  std::vector<std::string>{std::string("Dropped message on ") + c.topic + ": " + c.warning})
            << log_.Dump();
        for (const testsupport::CloudLogLine& line : log_.Lines()) {
            if (line.message.rfind("Dropped ", 0) == 0) {
                EXPECT_EQ(line.level, TESSERA_LOG_WARNING);
            }
        }
    }
}

// A flood of one reason leaves five lines per second, then one counting what was held back; another
// reason is paced on its own.
TEST_F(InboundRouterTest, AFloodOfDropsIsPacedPerReason) {
    const std::string topic = "/sys/a1B2/cam01/thing/service/StartPushStreaming";
    // Two reasons alternate, 10000 times each. The clock moves only 1 ms at every thousandth step,
    // 10 ms in all, so the whole flood falls within one second.
    for (int i = 0; i < 10000; ++i) {
        now_ms_ += i % 1000 == 0 ? 1 : 0;
        router_.Route(InboundKind::kServiceCall, topic, "{");
        router_.Route(InboundKind::kServiceCall, topic, "[]");
    }
    // Crossing into the next second lets the next "not JSON" drop be logged again. That line
    // carries the count held back: 10000 drops less the five logged, 9995.
    now_ms_ += 1000;
    router_.Route(InboundKind::kServiceCall, topic, "{");
    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) {
        expected.push_back("Dropped message on " + topic + ": not JSON");
        expected.push_back("Dropped message on " + topic + ": not a JSON object");
    }
    // No count line is expected for "not a JSON object", because no further drop of that reason
    // follows its 9995 held-back ones.
    expected.push_back("Dropped message on " + topic + ": not JSON (and 9995 more like it not logged)");
    EXPECT_EQ(log_.WithPrefix("Dropped "), expected) << log_.Dump();
    // None of the 20001 routed messages became an event.
    EXPECT_TRUE(queue_.Take(UserEventQueue::kCapacity).empty());
}

TEST_F(InboundRouterTest, TimeResponseSetsTheCloudClock) {
    RouteAndDispatch(InboundKind::kTimeResponse, "/ext/ntp/a1B2/cam01/response", R"({"serverSendTime":"1000000"})");
    // The clock must have been set from serverSendTime 1000000. Only an upper bound, with 60000 of
    // slack, is checked.
    EXPECT_LT(HAL_UTC_Get(), 1000000 + 60000);
    // Put back to 0 so later tests don't see the clock this one set.
    HAL_UTC_Set(0);
}

TEST(UserEventQueue, HoldsFiftyAndDropsTheRest) {
    testsupport::CloudLogCapture log;
    UserEventQueue queue;
    for (int i = 0; i < 51; ++i) {
        // Pushes 0 to 49 are accepted and the 51st is refused, leaving one full-queue line.
        EXPECT_EQ(queue.Push(UserEvent{i, ""}), i < 50) << i;
    }
    EXPECT_EQ(log.Count("dm ipc list full"), 1);
    // Take returns the oldest first and at most what is held: 30 here, then only the remaining 20
    // of a request for 50.
    std::vector<UserEvent> first = queue.Take(30);
    ASSERT_EQ(first.size(), 30u);
    EXPECT_EQ(first.front().type, 0);
    EXPECT_EQ(queue.Take(50).size(), 20u);
}

// A full queue under a flood: five lines, then, once the second has passed and with no further event, one
// line that counts the rest.
TEST(UserEventQueue, AFloodOnAFullQueueLeavesFiveLinesAndThenTheCount) {
    testsupport::CloudLogCapture log;
    UserEventQueue queue;
    for (size_t i = 0; i < UserEventQueue::kCapacity + 100; ++i) queue.Push(UserEvent{static_cast<int>(i), ""});
    // Only five of the 100 refusals are logged straight away.
    EXPECT_EQ(log.Count("dm ipc list full"), 5);
    // The line counting the other 95 must come with no further Push, so it is polled for with a
    // limit of 10000.
    EXPECT_TRUE(testsupport::Eventually([&] { return log.Count("dm ipc list full: 95 more not logged") == 1; }, 10000))
        << log.Dump();
    // dropped counts all 100 refusals, the five logged ones included.
    EXPECT_EQ(queue.dropped(), 100u);
}

TEST(EventText, EscapesMembersAndKeepsThePayload) {
    // The quote in a member value is escaped, devid follows the members, and the payload is
    // embedded as JSON, not as a string.
    EXPECT_EQ(EventText({{"id", "a\"b"}, {"serviceid", "S"}}, 0, R"({"k":[1,2]})"),
              R"({"id":"a\"b","serviceid":"S","devid":0,"payload":{"k":[1,2]}})");
    EXPECT_EQ(EventText({}, 0, "{}"), R"({"devid":0,"payload":{}})");
    // devid -1 and an empty payload leave both out.
    EXPECT_EQ(EventText({{"utc", "5"}}, -1, {}), R"({"utc":"5"})");
}

TEST(ThingModelApi, RefusalsBeforeOpeningAndConnecting) {
    testsupport::CloudLogCapture log;
    unsigned char payload[] = "{}";
    // Open with null meta info is refused. Until a device is open, Connect, Report with or without
    // a payload, and Close also return -1.
    EXPECT_EQ(IOT_Tessera_Open(1, nullptr), -1);
    EXPECT_EQ(IOT_Tessera_Connect(0), -1);
    EXPECT_EQ(IOT_Tessera_Report(0, ITM_MSG_POST_PROPERTY, payload, 2), -1);
    EXPECT_EQ(IOT_Tessera_Report(0, ITM_MSG_POST_PROPERTY, nullptr, 2), -1);
    EXPECT_EQ(IOT_Tessera_Close(0), -1);
    uint64_t before = HAL_UptimeMs();
    IOT_Tessera_Yield(10);  // nothing open: it only sleeps
    // HAL_UptimeMs must have moved at least the 10 of the wait.
    EXPECT_GE(HAL_UptimeMs(), before + 10);

    zenq_tessera_dev_meta_info_t meta{};
    std::snprintf(meta.product_key, sizeof(meta.product_key), "a1B2");
    std::snprintf(meta.device_name, sizeof(meta.device_name), "cam01");
    std::snprintf(meta.device_secret, sizeof(meta.device_secret), "s");
    // The first open device gets id 0, which the calls below use.
    ASSERT_EQ(IOT_Tessera_Open(ZENQ_TESSERA_DEV_TYPE_MASTER, &meta), 0);
    // A second Open with the same meta info is refused while the first stays open.
    EXPECT_EQ(IOT_Tessera_Open(ZENQ_TESSERA_DEV_TYPE_MASTER, &meta), -1);
    EXPECT_EQ(IOT_Tessera_Report(0, ITM_MSG_POST_PROPERTY, payload, 2), -1);  // not connected
    // TriggerEvent with no event name is refused too.
    EXPECT_EQ(IOT_Tessera_TriggerEvent(0, nullptr, 0, nullptr, 0), -1);
    // Across all of the above calls, exactly one version line is logged.
    EXPECT_EQ(log.WithPrefix("SDK Version:V2.3.0_").size(), 1u);
    std::string version = log.WithPrefix("SDK Version:")[0];
    // Expected length: the "SDK Version:V2.3.0_" prefix plus 6 + 1 + 40 more characters.
    EXPECT_EQ(version.size(), std::string("SDK Version:V2.3.0_").size() + 6 + 1 + 40) << version;
    // Close now succeeds, leaving nothing open for later tests.
    EXPECT_EQ(IOT_Tessera_Close(0), 0);
}

}  // namespace
}  // namespace tessera::thing
