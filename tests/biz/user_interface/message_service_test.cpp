// Downstream dispatch and registration of the message service.
#include "biz/user_interface/message_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "cloud_upstream.h"
#include "recording_publisher.h"
#include "utils/logger.h"

namespace {

using messagingtest::DrainNetworkQueue;
using messagingtest::RecordingPublisher;

// What a handler was called with.
struct HandlerCall {
    // Which of the handler functions ran.
    std::string handler;
    std::string key;
    std::string value;
    std::string id;
    // The registered argument as handed back, to check it arrives unchanged.
    void* arg;
    // The caller's thread, to show dispatch runs on the calling thread and not on a queue.
    std::thread::id thread;
};

// Shared by all handler functions, which are plain function pointers with no test object; the
// mutex lets a handler add while the test reads a copy.
class CallLog {
public:
    void Add(const HandlerCall& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::vector<HandlerCall> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<HandlerCall> calls_;
};

CallLog g_calls;

int FirstService(const std::string& key, const std::string& value, const std::string& id, void* arg) {
    g_calls.Add({"first", key, value, id, arg, std::this_thread::get_id()});
    return 0;
}
int SecondService(const std::string& key, const std::string& value, const std::string& id, void* arg) {
    g_calls.Add({"second", key, value, id, arg, std::this_thread::get_id()});
    return 0;
}
// Returns -1 so a test can show the service neither answers nor fails on a handler's error.
int FailingService(const std::string& key, const std::string& value, const std::string& id, void* arg) {
    g_calls.Add({"failing", key, value, id, arg, std::this_thread::get_id()});
    return -1;
}
int OrviaHandler(const std::string& key, const std::string& value, void* arg) {
    g_calls.Add({"orvia", key, value, "", arg, std::this_thread::get_id()});
    return 0;
}
int PropertyHandler(const std::string& value, void* arg) {
    g_calls.Add({"property", "", value, "", arg, std::this_thread::get_id()});
    return 0;
}

// The eleven service names the tests register; a name outside it, such as StopVoiceIntercom, is
// unknown.
const char* const kCameraServices[] = {
    "StartPushStreaming", "StopPushStreaming", "StartVod",         "StartVodByTime",
    "StopVod",            "StartP2PStreaming", "QueryRecordList",  "QueryRecordTimeList",
    "QueryMonthRecord",   "TriggerPicCapture", "StartVoiceIntercom",
};
const char* const kOrviaTopics[] = {
    "/vision/biz/dev/StreamGroupOfPicture/invoke",
    "/vision/biz/dev/SendMessageToDev/invoke",
    "/vision/p2p/dev/data/downstream",
};

class MessageServiceTest : public testing::Test {
protected:
    void SetUp() override {
        g_calls.Clear();
        // g_calls and the logs are cleared so nothing from an earlier test or from start-up
        // counts.
        ASSERT_NO_FATAL_FAILURE(messagingtest::StartUpstream(publisher_));
        logs_.Clear();
    }
    void TearDown() override {
        messagingtest::StopUpstream();
    }
    static MessageService* Service() { return MessageService::GetInstance(); }
    void RegisterCameraServices(void* arg) {
        // Every name gets the same handler and arg, so tests tell calls apart by key alone.
        for (const char* name : kCameraServices) ASSERT_EQ(Service()->RegisterServiceHandler(name, FirstService, arg), 0);
        for (const char* topic : kOrviaTopics) ASSERT_EQ(Service()->RegisterOrviaHandler(topic, OrviaHandler, arg), 0);
    }

    std::shared_ptr<RecordingPublisher> publisher_ = std::make_shared<RecordingPublisher>();
    testsupport::LogCapture logs_;
};

TEST_F(MessageServiceTest, ServiceCallsReachTheirHandlerOnTheCallingThread) {
    int context = 0;
    RegisterCameraServices(&context);
    for (const char* name : kCameraServices) {
        g_calls.Clear();
        // The TSL id arrives as the handler's id argument; the calls are read right after, with no
        // drain, because the handler has already run.
        EXPECT_EQ(Service()->TesseraAdapterTslService(0, "998877", name, "{\"Id\":1}"), 0);
        const auto calls = g_calls.Calls();
        ASSERT_EQ(calls.size(), 1u) << name;
        EXPECT_EQ(calls[0].key, name);
        EXPECT_EQ(calls[0].value, "{\"Id\":1}");
        EXPECT_EQ(calls[0].id, "998877");
        EXPECT_EQ(calls[0].arg, &context);
        EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
        EXPECT_TRUE(logs_.Has(std::string("Dispatch service, key:") + name + " value:{\"Id\":1} id:998877",
                              LEVEL_VERBOSE));
    }
}

TEST_F(MessageServiceTest, OrviaMessagesReachTheirHandlerByTopicSuffix) {
    int context = 0;
    RegisterCameraServices(&context);
    for (const char* topic : kOrviaTopics) {
        g_calls.Clear();
        logs_.Clear();
        // The handler receives the full topic as key, and no id.
        EXPECT_EQ(Service()->TesseraAdapterOrvia(0, topic, "{\"sdp\":\"v=0\"}"), 0);
        const auto calls = g_calls.Calls();
        ASSERT_EQ(calls.size(), 1u) << topic;
        EXPECT_EQ(calls[0].handler, "orvia");
        EXPECT_EQ(calls[0].key, topic);
        EXPECT_EQ(calls[0].value, "{\"sdp\":\"v=0\"}");
        EXPECT_EQ(calls[0].arg, &context);
        EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
        // A known topic writes both a debug line with the device id and a verbose dispatch line.
        EXPECT_TRUE(logs_.Has(std::string("Dev id = 0, key = ") + topic + ", value = {\"sdp\":\"v=0\"}", LEVEL_DEBUG));
        EXPECT_TRUE(logs_.Has(std::string("Dispatch orvia, key:") + topic + " value:{\"sdp\":\"v=0\"}", LEVEL_VERBOSE));
    }
}

TEST_F(MessageServiceTest, UnknownNamesAreOnlyWarnedAboutAndNotAnswered) {
    RegisterCameraServices(nullptr);
    EXPECT_EQ(Service()->TesseraAdapterTslService(0, "7", "StopVoiceIntercom", "{}"), 0);
    EXPECT_EQ(Service()->TesseraAdapterOrvia(3, "/vision/biz/dev/Unknown/invoke", "{}"), 0);
    // A property with no registered handler is recycled with a debug line, not a warning.
    EXPECT_EQ(Service()->TesseraAdapterTslProperty(0, "{\"Brightness\":3}"), 0);
    DrainNetworkQueue();

    EXPECT_TRUE(g_calls.Calls().empty());
    // No handler ran and nothing was sent: unknown names get no error reply.
    EXPECT_TRUE(publisher_->Sent().empty());
    EXPECT_EQ(logs_.Messages(LEVEL_WARN),
              (std::vector<std::string>{
                  "Dropped service StopVoiceIntercom (id 7): unknown service",
                  "Dropped message on /vision/biz/dev/Unknown/invoke: unknown SDK-channel topic"}))
        << logs_.Dump();
    // Unlike a known topic, an unknown one never reaches the debug line with the device id.
    EXPECT_FALSE(logs_.HasSubstring("Dev id = 3"));
    EXPECT_TRUE(logs_.Has("recycle property, value:{\"Brightness\":3}", LEVEL_DEBUG));
}

TEST_F(MessageServiceTest, FirstRegistrationStaysInForce) {
    int first_arg = 1;
    int second_arg = 2;
    EXPECT_EQ(Service()->RegisterServiceHandler("QueryRecordList", FirstService, &first_arg), 0);
    // The second registration also returns 0 and logs success, yet the first handler and argument
    // stay in force.
    EXPECT_EQ(Service()->RegisterServiceHandler("QueryRecordList", SecondService, &second_arg), 0);
    EXPECT_EQ(logs_.Count("Register service QueryRecordList success"), 2);

    Service()->TesseraAdapterTslService(0, "1", "QueryRecordList", "{}");
    const auto calls = g_calls.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handler, "first");
    EXPECT_EQ(calls[0].arg, &first_arg);
}

TEST_F(MessageServiceTest, RegistrationOfEachKind) {
    // Captureless lambdas convert to plain function pointers, so each kind's two registrations fit
    // one table.
    struct Case {
        const char* kind;
        int (*register_null)();
        int (*register_handler)();
    };
    const Case cases[] = {
        {"property", [] { return Service()->RegisterPropertyHandler("Brightness", nullptr, nullptr); },
         [] { return Service()->RegisterPropertyHandler("Brightness", PropertyHandler, nullptr); }},
        {"service", [] { return Service()->RegisterServiceHandler("StartVod", nullptr, nullptr); },
         [] { return Service()->RegisterServiceHandler("StartVod", FirstService, nullptr); }},
        {"orvia", [] { return Service()->RegisterOrviaHandler("/vision/x/y/z/invoke", nullptr, nullptr); },
         [] { return Service()->RegisterOrviaHandler("/vision/x/y/z/invoke", OrviaHandler, nullptr); }},
    };
    for (const auto& c : cases) {
        logs_.Clear();
        // A null handler is refused with -1 and an error line; the valid one after it leaves a
        // debug line naming the kind as the last record.
        EXPECT_EQ(c.register_null(), -1) << c.kind;
        EXPECT_TRUE(logs_.Has("Illegal input", LEVEL_ERROR)) << c.kind;
        EXPECT_EQ(c.register_handler(), 0) << c.kind;
        EXPECT_EQ(logs_.Records().back().level, LEVEL_DEBUG) << c.kind;
        EXPECT_NE(logs_.Records().back().message.find(std::string("Register ") + c.kind + " "), std::string::npos);
    }
    // A null registration leaves nothing behind: the key still reaches the later real handler.
    Service()->TesseraAdapterTslService(0, "1", "StartVod", "{}");
    // StartVod was registered null first and then to FirstService; exactly one call shows the null
    // attempt left no entry.
    EXPECT_EQ(g_calls.Calls().size(), 1u);
}

TEST_F(MessageServiceTest, HandlerFailureIsLeftToTheHandler) {
    Service()->RegisterServiceHandler("StartVod", FailingService, nullptr);
    // The handler's -1 does not change the dispatch result, and no reply is sent for it.
    EXPECT_EQ(Service()->TesseraAdapterTslService(0, "1", "StartVod", "{}"), 0);
    DrainNetworkQueue();
    EXPECT_EQ(g_calls.Calls().size(), 1u);
    EXPECT_TRUE(publisher_->Sent().empty());
}

TEST_F(MessageServiceTest, DestroyDropsEveryRegistration) {
    RegisterCameraServices(nullptr);
    // The registrations go with the instance: the next Service() call finds StartVod unknown.
    MessageService::DestroyInstance();
    EXPECT_TRUE(logs_.Has("Destroy mqtt service", LEVEL_DEBUG));

    EXPECT_EQ(Service()->TesseraAdapterTslService(0, "1", "StartVod", "{}"), 0);
    EXPECT_TRUE(g_calls.Calls().empty());
    EXPECT_TRUE(logs_.Has("Dropped service StartVod (id 1): unknown service", LEVEL_WARN));
}

// Whatever the cloud sends, unknown or malformed messages are dropped with their line and the service
// goes on dispatching and sending. Payloads are not read here: a registered handler gets them as they are.
TEST_F(MessageServiceTest, FloodOfMalformedAndUnknownMessagesLeavesTheServiceWorking) {
    RegisterCameraServices(nullptr);
    // 1 MiB of braces, used both as a value and as a key.
    const std::string huge(1 << 20, '{');
    // The length 11 keeps the bytes after the NUL; a char* constructor would stop at it.
    const std::string with_nul("{\"a\":\0\"b\"}", 11);
    struct Message {
        bool orvia;
        std::string key;
        std::string value;
        std::string id;
        bool known;
    };
    // Unknown keys differ from a registered one by case, a trailing space or slash, a missing
    // leading slash, an embedded NUL or sheer length, so matching must be exact.
    const std::vector<Message> messages = {
        {false, "StartVod", "{not json", "1", true},
        {false, "StartVod", huge, "2", true},
        {false, "StartVod", "", "", true},
        {false, "StartVod", with_nul, "3", true},
        {false, "", "{}", "4", false},
        {false, "startvod", "{}", "5", false},
        {false, "StartVod ", "{}", "6", false},
        {false, huge, "{}", "7", false},
        {false, std::string("StartVod\0x", 10), "{}", "8", false},
        {true, "/vision/p2p/dev/data/downstream", "[1,2", "", true},
        {true, "", "{}", "", false},
        {true, "/vision/p2p/dev/data/downstream/", "{}", "", false},
        {true, "vision/p2p/dev/data/downstream", huge, "", false},
    };
    // Each round has five known messages (four StartVod, one downstream topic), so 20 rounds give
    // 100 handler calls.
    const int kRounds = 20;
    size_t known = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& m : messages) {
            const int result = m.orvia ? Service()->TesseraAdapterOrvia(0, m.key, m.value)
                                       : Service()->TesseraAdapterTslService(0, m.id, m.key, m.value);
            EXPECT_EQ(result, 0);
            known += m.known ? 1 : 0;
        }
    }
    const auto calls = g_calls.Calls();
    ASSERT_EQ(calls.size(), known);
    // Calls are in send order: index 1 is the first round's huge value and index 3 the value with
    // the NUL, both delivered unchanged.
    EXPECT_EQ(calls[1].value, huge);
    EXPECT_EQ(calls[3].value, with_nul);
    // At most five warnings and one count of the held-back ones per second for each of the two reasons.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    const std::vector<std::string> warnings = logs_.Messages(LEVEL_WARN);
    EXPECT_GE(warnings.size(), 2u);
    // Up to five warnings plus one held-back count per second for each of two reasons: 2 × 6 ×
    // (seconds + 1), so 12 for a run under a second.
    EXPECT_LE(warnings.size(), 2u * 6 * (seconds.count() + 1)) << logs_.Dump();
    // An empty name leaves two spaces before the id.
    EXPECT_EQ(warnings.front(), "Dropped service  (id 4): unknown service");

    // Still working both ways.
    g_calls.Clear();
    Service()->TesseraAdapterTslService(0, "77", "QueryMonthRecord", "{\"Month\":\"202612\"}");
    ASSERT_EQ(g_calls.Calls().size(), 1u);
    EXPECT_EQ(Service()->AddRrpc(0, "QueryMonthRecord", "{}", "77"), 0);
    DrainNetworkQueue();
    // The reply is the only message sent, since no unknown or malformed message was answered.
    ASSERT_EQ(publisher_->Sent().size(), 1u);
    EXPECT_EQ(publisher_->Sent()[0].topic, "/sys/a1B2/cam01/rrpc/response/77");
}

}  // namespace
