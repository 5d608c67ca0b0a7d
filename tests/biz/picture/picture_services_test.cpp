// The picture services without a network: what is kept, announced, asked for and handed to the uploader,
// and what is refused with which line.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "biz/picture/alarm_event_service.h"
#include "biz/picture/picture_request.h"
#include "biz/picture/picture_session.h"
#include "biz/picture/trigger_picture_service.h"
#include "log_capture.h"
#include "utils/logger.h"

namespace {

// Tests the picture services, the request parser and the session handler with no network. Each
// service is built from `Recorder` callbacks, which log every upload, announced event and device
// request under one mutex and return a result the test can set, and from `FakeClocks`, whose wall
// and uptime values the test moves by hand. Tests call `AddData` and `AddRequest`, then check
// return codes, the recorded calls and the captured log lines. `Upload` keeps its own copy of each
// upload's fields, so it can still be compared after the uploaded data is gone.
struct Upload {
    std::string id;
    std::string url;
    std::string log_info;
    std::string image;
};

// Everything the services hand out: uploads, events, requests to the device.
struct Recorder {
    // Guards all three vectors, because the callbacks may run on several threads at once, as in
    // the concurrent alarm test.
    std::mutex mutex;
    std::vector<Upload> uploads;
    std::vector<std::string> events;  // "name params"
    std::vector<std::string> asked;
    // A nonzero value makes the uploader return it at once and record nothing; zero records the
    // upload and reports success.
    std::atomic<int> upload_result{0};
    // Unlike the upload result, this is returned after the event is recorded, so a failed
    // announcement still appears in `events`.
    std::atomic<int> event_result{0};
    std::atomic<int> ask_result{0};

    // The lambda captures `this`, so the recorder must outlive any service that holds it.
    PictureUploader Uploader() {
        return [this](std::unique_ptr<PictureUploadData> data) {
            if (upload_result != 0) return upload_result.load();
            std::lock_guard<std::mutex> lock(mutex);
            // Copies exactly `image_size` bytes into a string, so later byte-for-byte comparisons
            // work after `data` is freed at the end of the call.
            uploads.push_back({data->id, data->url, data->log_info,
                               std::string(data->image.get(), data->image_size)});
            return 0;
        };
    }
    EventPoster Poster() {
        return [this](const std::string& event, const std::string& params) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event + " " + params);
            return event_result.load();
        };
    }
    PictureAsker Asker() {
        return [this](const std::string& id) {
            std::lock_guard<std::mutex> lock(mutex);
            asked.push_back(id);
            return ask_result.load();
        };
    }
};

// Clocks the test sets: wall time in milliseconds from an arbitrary start, uptime in seconds.
struct FakeClocks {
    // At this start value the services see 1700000000 whole seconds, which is the number the
    // interval log lines print.
    std::atomic<int64_t> wall_ms{1700000000000};
    std::atomic<int64_t> uptime_s{125};

    AlarmClocks Clocks() {
        AlarmClocks clocks;
        clocks.wall_clock = [this] {
            const int64_t ms = wall_ms;
            // Splits milliseconds into seconds and a sub-second part scaled by 1000; for example,
            // 1700000000500 gives {1700000000, 500000}.
            return Tic{ms / 1000, (ms % 1000) * 1000};
        };
        // Alarm ids end with this value; for example, 125 gives ids "0125", "1125" and so on.
        clocks.uptime_seconds = [this] { return uptime_s.load(); };
        return clocks;
    }
};

std::string Picture(size_t size, char seed) {
    std::string picture(size, '\0');
    // The char arithmetic wraps, so any size works. Different seeds give different contents, which
    // lets tests tell pictures apart.
    for (size_t i = 0; i < size; ++i) picture[i] = static_cast<char>(seed + i * 7);
    return picture;
}

class AlarmEventServiceTest : public testing::Test {
protected:
    int Post(const std::string& picture, int type = 1) {
        // Alarm type defaults to 1, the value the tests' URLs carry as `eventType=1`.
        return alarms_.AddData(picture.data(), static_cast<uint32_t>(picture.size()), type);
    }
    // Accepts an alarm one second after the last one.
    int PostLater(const std::string& picture, int type = 1) {
        // Moves exactly one minimum interval past the previous alarm, which is the smallest step
        // the rate limit accepts.
        clocks_.wall_ms += AlarmEventService::kMinIntervalMs;
        return Post(picture, type);
    }

    // Declared first so it is already capturing when the services log. Members are destroyed in
    // reverse order, so `alarms_` goes before the recorder and clocks whose lambdas it holds.
    testsupport::LogCapture logs_;
    Recorder recorder_;
    FakeClocks clocks_;
    AlarmEventService alarms_{recorder_.Uploader(), recorder_.Poster(), clocks_.Clocks()};
};

TEST_F(AlarmEventServiceTest, AlarmIsAnnouncedWithItsTypeAndAPictureIdOfCounterAndUptime) {
    clocks_.uptime_s = 125;
    // The first id is the counter 0 followed by the uptime 125, which gives "0125".
    ASSERT_EQ(Post("jpeg", 3), 0);
    clocks_.uptime_s = 4000;
    // The counter is now 1 and the uptime 4000, which gives "14000".
    ASSERT_EQ(PostLater("jpeg", 7), 0);
    EXPECT_EQ(recorder_.events, (std::vector<std::string>{"AlarmEvent {\"AlarmType\":3,\"AlarmPicID\":\"0125\"}",
                                                          "AlarmEvent {\"AlarmType\":7,\"AlarmPicID\":\"14000\"}"}));
    EXPECT_TRUE(logs_.Has("Alarm Event, add data success, id = 0125, event type = 3, image size = 4", LEVEL_INFO));
    // Announcing an alarm uploads nothing; an upload waits for `AddRequest`.
    EXPECT_TRUE(recorder_.uploads.empty());
}

TEST_F(AlarmEventServiceTest, AtMostOneAlarmPerSecond) {
    struct Step {
        int64_t at_ms;  // wall time relative to the first alarm
        int expected;
        const char* line;
    };
    // Alarms are accepted at 0, 1000 and -3000, giving three in total. The 500 line prints both
    // times in whole seconds, so they match. After the -3000 step, the last alarm is at -3000, so
    // -2500 is only 500 ms later and is refused.
    const Step steps[] = {
        {0, 0, nullptr},
        {500, -1,
         "should not post alarm event too frequently, min interval 1000 , last time = 1700000000, curr time = "
         "1700000000"},
        {999, -1, nullptr},
        {1000, 0, nullptr},
        {1999, -1, nullptr},
        // A clock put back is believed.
        {-3000, 0, "Time error occur, current = 1699999997, last = 1700000001"},
        {-2500, -1, nullptr},
    };
    const int64_t start = clocks_.wall_ms;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at_ms);
        // Cleared for each step so `Has` sees only the lines this step produced.
        logs_.Clear();
        clocks_.wall_ms = start + step.at_ms;
        EXPECT_EQ(Post("jpeg"), step.expected);
        if (step.line != nullptr) {
            EXPECT_TRUE(logs_.Has(step.line)) << logs_.Dump();
        }
    }
    EXPECT_EQ(recorder_.events.size(), 3u);
    EXPECT_EQ(alarms_.PictureCount(), 3u);
}

TEST_F(AlarmEventServiceTest, AlarmsFromSeveralThreadsAtOnceAcceptOne) {
    const int kThreads = 4;
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // All threads post at the same wall time, so only one can pass the interval check. More
        // than one acceptance would mean the check and the store are not atomic.
        threads.emplace_back([&] { accepted += Post("jpeg") == 0 ? 1 : 0; });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(alarms_.PictureCount(), 1u);
}

TEST_F(AlarmEventServiceTest, SizeLimits) {
    struct Case {
        const char* image;
        uint32_t size;
        int expected;
    };
    // One byte longer than the maximum, so the oversized case still reads memory the string owns.
    const std::string largest = Picture(kPictureSizeMax + 1, 'a');
    const Case cases[] = {
        {largest.data(), kPictureSizeMax, 0},
        {largest.data(), kPictureSizeMax + 1, -1},
        {nullptr, 0, 0},  // an alarm without picture
        {nullptr, 10, -1},
        {largest.data(), 0xFFFFFFFFu, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        logs_.Clear();
        // Each case runs one interval later, so only the size rule can refuse it.
        clocks_.wall_ms += AlarmEventService::kMinIntervalMs;
        EXPECT_EQ(alarms_.AddData(c.image, c.size, 1), c.expected);
        if (c.expected != 0) {
            // The size is printed as a signed int, so 0xFFFFFFFF is expected to appear as "-1".
            EXPECT_TRUE(logs_.Has("Invalid params, image_size " + std::to_string(static_cast<int>(c.size)),
                                  LEVEL_ERROR))
                << logs_.Dump();
        }
    }
    // Only the two accepted cases announce: the maximum size and the picture-less alarm.
    EXPECT_EQ(recorder_.events.size(), 2u);
}

TEST_F(AlarmEventServiceTest, RequestedPictureIsUploadedOnceAndOthersStay) {
    const std::string first = Picture(3000, 'x');
    const std::string second = Picture(10, 'y');
    ASSERT_EQ(Post(first), 0);  // id 0125
    // Counter 1 with uptime 125 gives "1125".
    ASSERT_EQ(PostLater(second), 0);  // id 1125
    alarms_.AddRequest("0125", "https://up.example/a.jpg?eventType=1&id=0125");
    ASSERT_EQ(recorder_.uploads.size(), 1u);
    EXPECT_EQ(recorder_.uploads[0].id, "0125");
    EXPECT_EQ(recorder_.uploads[0].url, "https://up.example/a.jpg?eventType=1&id=0125");
    EXPECT_EQ(recorder_.uploads[0].log_info, "Alarm event");
    EXPECT_EQ(recorder_.uploads[0].image, first);
    EXPECT_TRUE(logs_.Has("Alarm event, add upload task success, id = 0125", LEVEL_INFO));

    // Asked again, and for an id never given out: nothing more goes, the other picture stays.
    alarms_.AddRequest("0125", "https://up.example/a.jpg?eventType=1&id=0125");
    alarms_.AddRequest("42", "https://up.example/b.jpg?eventType=1&id=42");
    // An uploaded picture is removed, so a second request for it fails the same way as an id never
    // given out.
    EXPECT_TRUE(logs_.Has("Alarm event, data query failed, id = 0125", LEVEL_ERROR));
    EXPECT_TRUE(logs_.Has("Alarm event, data query failed, id = 42", LEVEL_ERROR));
    EXPECT_EQ(recorder_.uploads.size(), 1u);
    EXPECT_EQ(alarms_.PictureCount(), 1u);
    alarms_.AddRequest("1125", "https://up.example/c.jpg?eventType=1&id=1125");
    ASSERT_EQ(recorder_.uploads.size(), 2u);
    EXPECT_EQ(recorder_.uploads[1].image, second);
}

TEST_F(AlarmEventServiceTest, AlarmWithoutPictureIsForgottenWhenAskedFor) {
    // A null image with size 0 is accepted as an alarm without a picture.
    ASSERT_EQ(alarms_.AddData(nullptr, 0, 2), 0);
    EXPECT_TRUE(logs_.Has("Alarm Event, add data success, id = 0125, event type = 2, image size = 0"));
    alarms_.AddRequest("0125", "https://up.example/a.jpg?eventType=2&id=0125");
    EXPECT_TRUE(logs_.Has("Alarm event, no image data, do nothing, id = 0125", LEVEL_INFO));
    EXPECT_TRUE(recorder_.uploads.empty());
    // Asking for a picture-less alarm removes the entry even though nothing is uploaded.
    EXPECT_EQ(alarms_.PictureCount(), 0u);
}

TEST_F(AlarmEventServiceTest, FiveAreKeptAndTheOldestGivesWayEvenWhenIdsSortOtherwise) {
    clocks_.uptime_s = 7;
    // As strings, "107" sorts before "17", so evicting by id order would keep a different five
    // than evicting by age.
    const int kAlarms = 13;  // ids 07, 17, ... 97, 107, 117, 127
    for (int i = 0; i < kAlarms; ++i) {
        ASSERT_EQ(PostLater(Picture(16, static_cast<char>('a' + i))), 0) << i;
        // The count grows to `kPicturesMax` (5, as the log line shows) and then stays there,
        // because each later alarm evicts one.
        EXPECT_EQ(alarms_.PictureCount(), std::min<size_t>(i + 1, AlarmEventService::kPicturesMax));
    }
    // Thirteen alarms with room for five means eight evictions, one log line each.
    EXPECT_EQ(logs_.Count("too many in map, max = 5  "), kAlarms - 5);
    for (int i = 0; i < kAlarms; ++i) {
        // Requests ids "07" through "127" in order. The URL id is unused, because the first
        // argument picks the picture.
        alarms_.AddRequest(std::to_string(i) + "7", "https://up.example/p.jpg?eventType=1&id=x");
    }
    std::vector<std::string> uploaded;
    for (const Upload& upload : recorder_.uploads) uploaded.push_back(upload.id);
    // Only the last five alarms survive, counters 8 to 12. The first upload is counter 8, whose
    // picture seed is 'a'+8.
    EXPECT_EQ(uploaded, (std::vector<std::string>{"87", "97", "107", "117", "127"}));
    EXPECT_EQ(recorder_.uploads[0].image, Picture(16, 'a' + 8));
}

TEST_F(AlarmEventServiceTest, AlarmThatCannotBeAnnouncedIsNotKept) {
    // The event is still recorded, but `AddData` must fail and keep nothing.
    recorder_.event_result = -1;
    EXPECT_EQ(Post("jpeg"), -1);
    EXPECT_TRUE(logs_.Has("Alarm event, post event failed, id = 0125", LEVEL_ERROR));
    EXPECT_EQ(alarms_.PictureCount(), 0u);
}

TEST_F(AlarmEventServiceTest, UploadThatCannotBeQueuedIsNotReportedAsQueued) {
    ASSERT_EQ(Post("jpeg"), 0);
    // Set after the post, so only the upload fails.
    recorder_.upload_result = -1;
    alarms_.AddRequest("0125", "https://up.example/a.jpg?eventType=1&id=0125");
    EXPECT_TRUE(logs_.Has("Alarm event, add upload task failed, id = 0125", LEVEL_ERROR));
    EXPECT_FALSE(logs_.HasSubstring("add upload task success"));
}

class TriggerPictureServiceTest : public testing::Test {
protected:
    // Unlike the alarm service, the id comes last here and there is no type.
    int Answer(const std::string& id, const std::string& picture) {
        return triggers_.AddData(picture.data(), static_cast<uint32_t>(picture.size()), id);
    }

    testsupport::LogCapture logs_;
    Recorder recorder_;
    TriggerPictureService triggers_{recorder_.Uploader(), recorder_.Asker()};
};

TEST_F(TriggerPictureServiceTest, DeviceIsAskedAndItsAnswerGoesToTheLatestUrl) {
    triggers_.AddRequest("301", "https://up.example/old.jpg?a=1");
    triggers_.AddRequest("301", "https://up.example/new.jpg?a=1");
    // Every request asks the device, even a repeat for the same id.
    EXPECT_EQ(recorder_.asked, (std::vector<std::string>{"301", "301"}));
    EXPECT_TRUE(logs_.Has("Trigger picture, add request, id = 301", LEVEL_INFO));
    const std::string picture = Picture(kPictureSizeMax, 'p');
    // A picture of exactly `kPictureSizeMax` bytes is accepted.
    ASSERT_EQ(Answer("301", picture), 0);
    EXPECT_TRUE(logs_.Has("Trigger picture, add upload task success, id = 301", LEVEL_INFO));
    ASSERT_EQ(recorder_.uploads.size(), 1u);
    // The second request's URL replaced the first one for the same id.
    EXPECT_EQ(recorder_.uploads[0].url, "https://up.example/new.jpg?a=1");
    EXPECT_EQ(recorder_.uploads[0].log_info, "Trigger picture");
    EXPECT_EQ(recorder_.uploads[0].image, picture);
    // Answered once: a second answer finds no request.
    EXPECT_EQ(Answer("301", picture), -1);
    EXPECT_TRUE(logs_.Has("Trigger picture, query data failed, id = 301", LEVEL_ERROR));
    EXPECT_EQ(recorder_.uploads.size(), 1u);
}

TEST_F(TriggerPictureServiceTest, RefusedAnswersLeaveTheRequestWaiting) {
    triggers_.AddRequest("7", "https://up.example/p.jpg?a=1");
    const std::string too_large = Picture(kPictureSizeMax + 1, 'q');
    struct Case {
        const char* name;
        const char* image;
        uint32_t size;
        const char* id;
        const char* line;
    };
    // The first three cases fail on the data and keep request 7. The fourth fails because id 8 was
    // never requested.
    const Case cases[] = {
        {"over 1 MiB", too_large.data(), kPictureSizeMax + 1, "7", "Trigger picture, data error, id = 7"},
        {"no picture", nullptr, 10, "7", "Trigger picture, data error, id = 7"},
        {"empty", too_large.data(), 0, "7", "Trigger picture, data error, id = 7"},
        {"never asked", too_large.data(), 10, "8", "Trigger picture, query data failed, id = 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs_.Clear();
        EXPECT_EQ(triggers_.AddData(c.image, c.size, c.id), -1);
        EXPECT_TRUE(logs_.Has(c.line, LEVEL_ERROR)) << logs_.Dump();
    }
    EXPECT_TRUE(recorder_.uploads.empty());
    // Request 7 survived all four refusals, so a valid answer still uploads.
    EXPECT_EQ(Answer("7", "jpeg"), 0);
}

TEST_F(TriggerPictureServiceTest, UnansweredRequestsAreBoundedAndTheOldestGivesWay) {
    // Three more requests than the limit, which the log shows to be 32.
    const size_t kRequests = TriggerPictureService::kRequestsMax + 3;
    for (size_t i = 0; i < kRequests; ++i) triggers_.AddRequest(std::to_string(i), "https://up.example/p.jpg?a=1");
    EXPECT_EQ(triggers_.RequestCount(), TriggerPictureService::kRequestsMax);
    // The counter in the log is cumulative: the third drop removes id 2 and reports 3 dropped.
    EXPECT_TRUE(logs_.Has("Trigger picture, too many requests, max = 32, drop id = 2, dropped = 3", LEVEL_WARN))
        << logs_.Dump();
    // Ids 0, 1 and 2 were dropped, so their answers find no request.
    for (size_t i = 0; i < kRequests; ++i) EXPECT_EQ(Answer(std::to_string(i), "jpeg"), i < 3 ? -1 : 0) << i;
}

TEST_F(TriggerPictureServiceTest, RequestTheDeviceCannotBeAskedForIsNotKept) {
    // The request is recorded in `asked` but must not be kept.
    recorder_.ask_result = -1;
    triggers_.AddRequest("9", "https://up.example/p.jpg?a=1");
    EXPECT_TRUE(logs_.Has("Trigger picture, ask device failed, id = 9", LEVEL_ERROR));
    EXPECT_EQ(triggers_.RequestCount(), 0u);
}

TEST_F(TriggerPictureServiceTest, UploadThatCannotBeQueuedIsReportedToTheDevice) {
    triggers_.AddRequest("5", "https://up.example/p.jpg?a=1");
    recorder_.upload_result = -1;
    // A failed upload makes `AddData` return -1 to the device.
    EXPECT_EQ(Answer("5", "jpeg"), -1);
    EXPECT_TRUE(logs_.Has("Trigger picture, add upload task failed, id = 5", LEVEL_ERROR));
}

TEST(PictureRequestTest, Payloads) {
    struct Case {
        const char* value;
        int expected;
        bool alarm;
        const char* id;
        const char* line;  // the error line of a refusal
    };
    // A request counts as an alarm only when `eventType` is non-empty, and then its id comes from
    // the URL's `id` parameter, in any order. Without an `id` parameter the id is empty. Otherwise
    // the message id "msg-1" is used. URLs without a query, with an empty query, without a scheme,
    // without a path, or with a space or CR LF (decoded from the JSON escapes) are refused.
    const Case cases[] = {
        {R"({"UploadUrl":"https://h:8443/up/a.jpg?x=1"})", 0, false, "msg-1", nullptr},
        {R"({"UploadUrl":"https://h/up/a.jpg?eventType=&id=9"})", 0, false, "msg-1", nullptr},
        {R"({"UploadUrl":"https://h/up/a.jpg?eventType=1&id=9"})", 0, true, "9", nullptr},
        {R"({"UploadUrl":"https://h/up/a.jpg?id=9&eventType=4"})", 0, true, "9", nullptr},
        {R"({"UploadUrl":"https://h/up/a.jpg?eventType=1"})", 0, true, "", nullptr},
        {"", -1, false, "", "Parse value failed: "},
        {"{\"UploadUrl\":", -1, false, "", "Parse value failed: {\"UploadUrl\":"},
        {"{}", -1, false, "", "No upload url"},
        {"[]", -1, false, "", "No upload url"},
        {R"({"UploadUrl":7})", -1, false, "", "No upload url"},
        {R"({"UploadUrl":null})", -1, false, "", "No upload url"},
        {R"({"uploadurl":"https://h/up/a.jpg?x=1"})", -1, false, "", "No upload url"},
        {R"({"UploadUrl":"https://h/up/a.jpg"})", -1, false, "", "Parse url failed"},
        {R"({"UploadUrl":"https://h/up/a.jpg?"})", -1, false, "", "Parse url failed"},
        {R"({"UploadUrl":"h/up/a.jpg?x=1"})", -1, false, "", "Parse url failed"},
        {R"({"UploadUrl":"https://h"})", -1, false, "", "Parse url failed"},
        {R"({"UploadUrl":"https://h/up/a.jpg?x=1\r\nX-Evil: 1"})", -1, false, "", "Parse url failed"},
        {R"({"UploadUrl":"https://h/up/a b.jpg?x=1"})", -1, false, "", "Parse url failed"},
    };
    testsupport::LogCapture logs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        logs.Clear();
        PictureRequest request;
        // ASSERT stops the test at the first wrong return, because the checks after it would read
        // a request that was never filled.
        ASSERT_EQ(ParsePictureRequest(c.value, "msg-1", &request), c.expected);
        if (c.expected != 0) {
            EXPECT_TRUE(logs.Has(c.line, LEVEL_ERROR)) << logs.Dump();
            continue;
        }
        EXPECT_EQ(request.alarm, c.alarm);
        EXPECT_EQ(request.id, c.id);
        cJSON* parsed = cJSON_Parse(c.value);
        // The URL must be kept exactly as the JSON string decodes.
        EXPECT_EQ(request.url, cJSON_GetObjectItem(parsed, "UploadUrl")->valuestring);
        cJSON_Delete(parsed);
    }
}

TEST(PictureSessionTest, HandlerRefusesOtherServicesAndAMissingSessionAndLogsUnknownPictures) {
    testsupport::LogCapture logs;
    const std::string value = R"({"UploadUrl":"https://h/up/a.jpg?eventType=1&id=9"})";
    // A null session is refused, but only after the debug line with key, value and id has been
    // logged.
    EXPECT_EQ(PictureSession::triggerPicCaptureHandler("TriggerPicCapture", value, "1", nullptr), -1);
    EXPECT_TRUE(logs.Has("Should not arrive here", LEVEL_ERROR));
    EXPECT_TRUE(logs.Has("messageServiceTriggerPicCaptureHandler in key:TriggerPicCapture value:" + value + " id:1",
                         LEVEL_DEBUG));
    // Any key other than "TriggerPicCapture" is refused, even with a valid value and session.
    EXPECT_EQ(PictureSession::triggerPicCaptureHandler("StartVod", value, "1", PictureSession::GetInstance()), -1);
    EXPECT_TRUE(logs.Has("parse value error:StartVod", LEVEL_ERROR));
    // A request for an alarm picture nobody kept is only logged: the message service gets 0.
    EXPECT_EQ(PictureSession::triggerPicCaptureHandler("TriggerPicCapture", value, "1", PictureSession::GetInstance()),
              0);
    EXPECT_TRUE(logs.Has("Alarm event, data query failed, id = 9", LEVEL_ERROR));
    // Releases the singleton that `GetInstance` created above.
    PictureSession::DestroyInstance();
}

}  // namespace
