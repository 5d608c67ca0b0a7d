// Recording queries: the reply texts built from the device's answers, and the whole round from a cloud
// message through ov_tessera_adapter to the device program and back to an RRPC reply.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "biz/streaming/storage_record_query.h"
#include "biz/user_interface/message_json.h"
#include "biz/user_interface/message_service.h"
#include "log_capture.h"
#include "recording_publisher.h"
#include "test_config.h"
#include "utils/logger.h"

namespace {

using messagingtest::DrainNetworkQueue;
using messagingtest::RecordingPublisher;
using messagingtest::SentMessage;
namespace query = storage_record_query;

const int kTen = 36000;  // 10:00:00 in seconds of the day; the dates do not matter to the merging

// The record is zeroed first, so fields not set here read as zero. strncpy copies at most one byte
// less than the array, and a longer name is cut short so that the last byte stays a terminator.
ov_query_storage_record_response_s Record(uint32_t start, uint32_t stop, ov_storage_record_type_e type,
                                          const char* name = "", int size = 0) {
    ov_query_storage_record_response_s record;
    memset(&record, 0, sizeof(record));
    record.start_time = start;
    record.stop_time = stop;
    record.file_size = size;
    strncpy(record.file_name, name, sizeof(record.file_name) - 1);
    record.record_type = type;
    return record;
}

// Keys are written in the order Type, EndTime, BeginTime, the same order the reply uses, because
// replies are compared as whole strings.
std::string Span(int type, int64_t begin, int64_t end) {
    return "{\"Type\":" + std::to_string(type) + ",\"EndTime\":" + std::to_string(end) +
           ",\"BeginTime\":" + std::to_string(begin) + "}";
}

struct TimeListCase {
    const char* name;
    std::vector<ov_query_storage_record_response_s> records;
    std::string spans;  // inside the brackets
};

class TimeListTest : public testing::TestWithParam<TimeListCase> {};

// TimeListReply gets a count and a pointer; each case gives its expected spans without the
// surrounding object and brackets.
TEST_P(TimeListTest, MergesFilesIntoSpansPerType) {
    const TimeListCase& c = GetParam();
    EXPECT_EQ(query::TimeListReply(static_cast<int>(c.records.size()), c.records.data()),
              "{\"TimeList\":[" + c.spans + "]}");
}

// In the replies these types appear as 0 for plan, 1 for alarm and 2 for initiative, as the Span
// calls below show.
const ov_storage_record_type_e kPlan = OV_STORAGE_RECORD_PLAN;
const ov_storage_record_type_e kAlarm = OV_STORAGE_RECORD_ALARM;
const ov_storage_record_type_e kInitiative = OV_STORAGE_RECORD_INITIATIVE;

// Files of one type join into a span when the next start is at most two seconds after the current
// end: ends at kTen + 300 and starts at kTen + 302 give one span, while kTen + 303 gives two.
// Spans are listed initiative, then alarm, then plan, each by start, and records of any other type
// are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeListTest,
    testing::Values(
        TimeListCase{"NoRecords", {}, ""},
        TimeListCase{"TwoSecondGapMerges",
                     {Record(kTen, kTen + 300, kAlarm), Record(kTen + 302, kTen + 600, kAlarm)},
                     Span(1, kTen, kTen + 600)},
        TimeListCase{"ThreeSecondGapSplits",
                     {Record(kTen, kTen + 300, kAlarm), Record(kTen + 303, kTen + 600, kAlarm)},
                     Span(1, kTen, kTen + 300) + "," + Span(1, kTen + 303, kTen + 600)},
        TimeListCase{"UnorderedFilesAreSortedByStart",
                     {Record(kTen + 301, kTen + 600, kPlan), Record(kTen, kTen + 300, kPlan)},
                     Span(0, kTen, kTen + 600)},
        // A file inside a longer one keeps the longer one's end.
        TimeListCase{"OverlappingPlanFilesKeepTheLaterEnd",
                     {Record(kTen, kTen + 3600, kPlan), Record(kTen + 600, kTen + 1200, kPlan)},
                     Span(0, kTen, kTen + 3600)},
        TimeListCase{"InitiativeThenAlarmThenPlan",
                     {Record(kTen, kTen + 60, kPlan), Record(kTen + 100, kTen + 160, kAlarm),
                      Record(kTen + 200, kTen + 260, kInitiative), Record(kTen + 300, kTen + 360, kAlarm)},
                     Span(2, kTen + 200, kTen + 260) + "," + Span(1, kTen + 100, kTen + 160) + "," +
                         Span(1, kTen + 300, kTen + 360) + "," + Span(0, kTen, kTen + 60)},
        TimeListCase{"OtherTypesAreLeftOut",
                     {Record(kTen, kTen + 60, OV_STORAGE_RECORD_ANY), Record(kTen, kTen + 60, kAlarm),
                      Record(kTen + 100, kTen + 160, static_cast<ov_storage_record_type_e>(7))},
                     Span(1, kTen, kTen + 60)},
        TimeListCase{"OnlyOtherTypes", {Record(kTen, kTen + 60, OV_STORAGE_RECORD_ANY)}, ""},
        TimeListCase{"SameStartLaterRecordWins",
                     {Record(kTen, kTen + 600, kPlan), Record(kTen, kTen + 60, kPlan)},
                     Span(0, kTen, kTen + 60)},
        TimeListCase{"SpanFromTimeZeroIsKept",
                     {Record(0, 60, kAlarm), Record(61, 120, kAlarm), Record(500, 560, kAlarm)},
                     Span(1, 0, 120) + "," + Span(1, 500, 560)}),
    [](const testing::TestParamInfo<TimeListCase>& info) { return std::string(info.param.name); });

// Records appear in the order given, not by start time; names go out as base64 of their bytes and
// Size comes from file_size.
TEST(RecordListReplyTest, ListsEveryRecordInOrderWithBase64Names) {
    const std::vector<ov_query_storage_record_response_s> records = {
        Record(kTen + 60, kTen + 120, kAlarm, "b.mp4", 2048), Record(kTen, kTen + 60, kPlan, "a.mp4", 1024)};
    EXPECT_EQ(query::RecordListReply(2, records.data()),
              "{\"RecordList\":["
              "{\"FileName\":\"Yi5tcDQ=\",\"Size\":2048,\"Type\":1,\"EndTime\":36120,\"BeginTime\":36060},"
              "{\"FileName\":\"YS5tcDQ=\",\"Size\":1024,\"Type\":0,\"EndTime\":36060,\"BeginTime\":36000}]}");
    // A count of zero or less with a null pointer still gives an empty list.
    EXPECT_EQ(query::RecordListReply(0, nullptr), "{\"RecordList\":[]}");
    EXPECT_EQ(query::RecordListReply(-3, nullptr), "{\"RecordList\":[]}");
}

// A count of 1 lists only the first record, while the time list merges both records, since kLate +
// 61 is one second after kLate + 60; the values above the signed 32-bit range come out as positive
// numbers.
TEST(RecordListReplyTest, TimesPast2038KeepTheirValue) {
    constexpr uint32_t kLate = 2200000000u;  // 2039-09-17, past a signed 32-bit time
    const std::vector<ov_query_storage_record_response_s> records = {
        Record(kLate, kLate + 60, kPlan, "a.mp4", 1), Record(kLate + 61, kLate + 120, kPlan, "b.mp4", 1)};
    EXPECT_EQ(query::RecordListReply(1, records.data()),
              "{\"RecordList\":[{\"FileName\":\"YS5tcDQ=\",\"Size\":1,\"Type\":0,\"EndTime\":2200000060,"
              "\"BeginTime\":2200000000}]}");
    EXPECT_EQ(query::TimeListReply(2, records.data()), "{\"TimeList\":[" + Span(0, kLate, kLate + 120) + "]}");
}

// Names are the device's bytes: quotes, control characters, invalid UTF-8, or no terminator at all.
TEST(RecordListReplyTest, AnyFileNameGivesValidJson) {
    ov_query_storage_record_response_s records[2];
    // The name holds a quote, a brace, a backslash, a newline, a control byte and bytes that are
    // not valid UTF-8.
    records[0] = Record(1, 2, kPlan, "\"}\\\n\x01\xff\xc3");
    records[1] = Record(3, 4, kPlan);
    // Fills the whole name array, leaving no terminator.
    memset(records[1].file_name, 'x', sizeof(records[1].file_name));
    const std::string reply = query::RecordListReply(2, records);
    EXPECT_TRUE(IsJsonValue(reply)) << reply;
    CJsonPtr json(cJSON_Parse(reply.c_str()));
    const cJSON* list = cJSON_GetObjectItem(json.get(), "RecordList");
    ASSERT_EQ(cJSON_GetArraySize(list), 2);
    // Encoding the bytes as base64 is what keeps quotes and control bytes out of the JSON text.
    // For the second record, 65 bytes make 22 base64 groups of four characters, so the name is 88
    // characters long.
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(list, 0), "FileName")->valuestring, "In1cCgH/ww==");
    // 65 characters without a terminator: all 65 are sent, nothing after them.
    EXPECT_EQ(strlen(cJSON_GetObjectItem(cJSON_GetArrayItem(list, 1), "FileName")->valuestring), 88u);
}

// Any nonzero flag, negative ones too, becomes '1'; the character at position i stands for day i +
// 1, always 31 characters.
TEST(MonthReplyTest, OneCharacterPerDayFromTheFirst) {
    int flags[31] = {};
    flags[0] = 1;
    flags[14] = -5;
    flags[30] = 7;
    EXPECT_EQ(query::MonthReply(flags), "{\"RecordFlags\":\"1000000000000010000000000000001\"}");
}

// The device program as the cloud round sees it: records every question and answers it at once.
struct Device {
    // The mutex guards the questions and records between the callbacks that write them and the
    // test thread that reads them.
    std::mutex mutex;
    std::vector<std::string> questions;
    std::vector<ov_query_storage_record_response_s> records;
    int flags[31] = {};
};
// The device callbacks have no context parameter, so they reach this state through a global.
Device g_device;

// Records the question as text, copies the records under the lock and calls done after releasing
// it, passing the same id back so the reply can be tied to the request.
void AnswerList(uint32_t start, uint32_t stop, int num, ov_storage_record_type_e type, const char* id,
                ov_query_storage_record_response_cb done) {
    std::vector<ov_query_storage_record_response_s> records;
    {
        std::lock_guard<std::mutex> lock(g_device.mutex);
        g_device.questions.push_back(testconfig::Format("list %u %u %d type %d id %s", start, stop, num, type, id));
        records = g_device.records;
    }
    done(static_cast<int>(records.size()), id, records.data());
}

void AnswerMonth(const char* month, const char* id, ov_query_storage_record_by_month_response_cb done) {
    {
        std::lock_guard<std::mutex> lock(g_device.mutex);
        g_device.questions.push_back(testconfig::Format("month %s id %s", month, id));
    }
    // The flags array is handed over directly, not copied under the lock.
    done(id, g_device.flags);
}

std::vector<std::string> Questions() {
    std::lock_guard<std::mutex> lock(g_device.mutex);
    // Returns a copy, so callers can read it without holding the lock.
    return g_device.questions;
}

class StorageRecordQueryTest : public testing::Test {
protected:
    // The device is reset before ov_init, so callbacks made during setup see this test's records:
    // two alarm files 2 seconds apart, and flags with only day 2 set.
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_device.mutex);
            g_device.questions.clear();
            g_device.records = {Record(kTen, kTen + 300, kAlarm, "a1.mp4", 100),
                                Record(kTen + 302, kTen + 600, kAlarm, "a2.mp4", 200)};
            std::fill(std::begin(g_device.flags), std::end(g_device.flags), 0);
            g_device.flags[1] = 1;
        }
        // The publisher is installed before the handlers are registered and the SDK is started, so
        // every reply published from then on is recorded.
        MessageService::GetInstance()->SetPublisher(publisher_);
        ASSERT_EQ(query::RegisterHandlers(MessageService::GetInstance()), 0);
        ov_config_s config = testconfig::ValidConfig();
        config.query_storage_record_cb = AnswerList;
        config.query_storage_record_by_month_cb = AnswerMonth;
        ASSERT_EQ(ov_init(&config), 0);
        ASSERT_EQ(ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_CONNECTED, nullptr), 0);
        // Draining and clearing here means each test starts with no queued network work and no
        // setup log lines.
        DrainNetworkQueue();
        logs_.Clear();
    }
    void TearDown() override { ov_destroy(); }

    // Hands the cloud's service call in and returns the RRPC replies published for it.
    std::vector<SentMessage> Call(const std::string& id, const std::string& service, const std::string& request) {
        // Only replies published after this point are returned, found by slicing at the earlier
        // size.
        const size_t before = publisher_->Sent().size();
        EXPECT_EQ(testconfig::CloudMessage(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, id, service, request), 0);
        DrainNetworkQueue();
        const std::vector<SentMessage> sent = publisher_->Sent();
        return std::vector<SentMessage>(sent.begin() + static_cast<long>(before), sent.end());
    }

    std::shared_ptr<RecordingPublisher> publisher_ = std::make_shared<RecordingPublisher>();
    testsupport::LogCapture logs_;
};

// The RRPC envelope numbers its replies; the reply text is its data, unchanged.
::testing::AssertionResult CarriesReply(const SentMessage& sent, const std::string& reply) {
    // The reply must sit at the very end as data, with code 200, and the payload must open with an
    // id field whose value is not checked; the size check guarantees room for both ends.
    const std::string tail = ",\"code\":200,\"data\":" + reply + "}";
    if (sent.payload.size() > tail.size() && sent.payload.compare(0, 7, "{\"id\":\"") == 0 &&
        sent.payload.compare(sent.payload.size() - tail.size(), tail.size(), tail) == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << sent.payload << " does not carry " << reply;
}

// Each service, called with id 77, must ask the device exactly one question, publish exactly one
// reply on the response topic for 77 and log the raw request. The time-list case asks the device
// for num 0 and type 99 whatever QuerySize and Type were sent, and it merges the two seeded files
// into one span.
TEST_F(StorageRecordQueryTest, EachQueryIsAnsweredOnTheRrpcTopicOfItsId) {
    struct {
        const char* service;
        const char* request;
        const char* question;
        std::string reply;
    } const cases[] = {
        {"QueryRecordList", "{\"BeginTime\":36000,\"EndTime\":40000,\"QuerySize\":20,\"Type\":1}",
         "list 36000 40000 20 type 1 id 77",
         "{\"RecordList\":[{\"FileName\":\"YTEubXA0\",\"Size\":100,\"Type\":1,\"EndTime\":36300,\"BeginTime\":36000},"
         "{\"FileName\":\"YTIubXA0\",\"Size\":200,\"Type\":1,\"EndTime\":36600,\"BeginTime\":36302}]}"},
        {"QueryRecordTimeList", "{\"BeginTime\":36000,\"EndTime\":40000,\"QuerySize\":20,\"Type\":5}",
         "list 36000 40000 0 type 99 id 77", "{\"TimeList\":[" + Span(1, kTen, kTen + 600) + "]}"},
        {"QueryMonthRecord", "{\"Month\":\"202612\"}", "month 202612 id 77",
         "{\"RecordFlags\":\"0100000000000000000000000000000\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        // Counted per case, because the device questions build up across the loop.
        const auto before = Questions().size();
        const auto sent = Call("77", c.service, c.request);
        ASSERT_EQ(Questions().size(), before + 1);
        EXPECT_EQ(Questions().back(), c.question);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].topic, "/sys/a1B2/cam01/rrpc/response/77");
        EXPECT_TRUE(CarriesReply(sent[0], c.reply));
        EXPECT_TRUE(logs_.Has(std::string("key:") + c.service + " value:" + c.request + " id:77", LEVEL_DEBUG));
    }
    // Logged once during the list calls: the seeded device always answers with its two records.
    EXPECT_TRUE(logs_.Has("Start  process storage record response, num = 2", LEVEL_DEBUG));
    EXPECT_TRUE(logs_.Has("queryStorageRecordByMonthResponse:{\"RecordFlags\":\"0100000000000000000000000000000\"}",
                          LEVEL_DEBUG));
}

// The cases are: not JSON, a missing Type, a string time, a negative time, a time of 1e300, a
// missing QuerySize, a numeric Month and an array in place of an object. Each must be logged as an
// error with its text and publish nothing.
TEST_F(StorageRecordQueryTest, MalformedQuestionsReachNeitherDeviceNorCloud) {
    const char* const cases[][2] = {
        {"QueryRecordList", "not json"},
        {"QueryRecordList", "{\"BeginTime\":1,\"EndTime\":2,\"QuerySize\":3}"},
        {"QueryRecordList", "{\"BeginTime\":\"1\",\"EndTime\":2,\"QuerySize\":3,\"Type\":0}"},
        {"QueryRecordList", "{\"BeginTime\":-1,\"EndTime\":2,\"QuerySize\":3,\"Type\":0}"},
        {"QueryRecordTimeList", "{\"BeginTime\":1,\"EndTime\":1e300,\"QuerySize\":3,\"Type\":0}"},
        {"QueryRecordTimeList", "{\"BeginTime\":1,\"EndTime\":2,\"Type\":0}"},
        {"QueryMonthRecord", "{\"Month\":202612}"},
        {"QueryMonthRecord", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[1]);
        // Cleared per case, so Has can only find the line from this request.
        logs_.Clear();
        EXPECT_TRUE(Call("9", c[0], c[1]).empty());
        EXPECT_TRUE(logs_.Has(std::string("parse value error:") + c[1], LEVEL_ERROR)) << logs_.Dump();
    }
    // None of the malformed requests reached the device callbacks.
    EXPECT_TRUE(Questions().empty());
}

TEST_F(StorageRecordQueryTest, CompletionsRefuseIllegalInputAndNameNullIdsEmpty) {
    // A count of 1 with null records, a null id or null flags is refused with -1, and each refusal
    // logs "illegal input" once, four in all.
    EXPECT_EQ(query::queryStorageRecordResponse(1, "5", nullptr), -1);
    EXPECT_EQ(query::queryStorageRecordByTimeResponse(1, "5", nullptr), -1);
    int flags[31] = {};
    EXPECT_EQ(query::queryStorageRecordByMonthResponse(nullptr, flags), -1);
    EXPECT_EQ(query::queryStorageRecordByMonthResponse("5", nullptr), -1);
    EXPECT_EQ(logs_.Count("illegal input"), 4);

    // A count of 0 with null records and a null id is accepted and still publishes an empty list.
    EXPECT_EQ(query::queryStorageRecordResponse(0, nullptr, nullptr), 0);
    EXPECT_EQ(query::queryStorageRecordByTimeResponse(0, nullptr, nullptr), 0);
    DrainNetworkQueue();
    const auto sent = publisher_->Sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_TRUE(CarriesReply(sent[sent.size() - 2], "{\"RecordList\":[]}"));
    EXPECT_TRUE(CarriesReply(sent.back(), "{\"TimeList\":[]}"));
    // A null id becomes an empty id, leaving the topic ending in a slash.
    EXPECT_EQ(sent.back().topic, "/sys/a1B2/cam01/rrpc/response/");
}

}  // namespace
