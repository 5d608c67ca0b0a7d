// Pictures end to end: a device program in this process joins the cloud device SDK and the camera SDK
// through the public interfaces; the Python test cloud talks to it over a real mosquitto with TLS, and the
// pictures go by HTTPS PUT to nginx (or to the scripted peer when the upload server is to misbehave).
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "broker_fixture.h"
#include "log_capture.h"
#include "orvia_ipc.h"
#include "picture_test_media.h"
#include "tessera_api.h"
#include "tessera_conn.h"
#include "tessera_hal.h"
#include "test_config.h"
#include "tls_scripted_peer.h"
#include "utils/logger.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ReadFile;
using testsupport::SourcePath;
using testsupport::TempDir;

// Polls every 20 ms and checks once more after the last sleep, so a condition that turns true
// during the final sleep still counts. Only sleeps are counted, not the time `done` takes, so
// 20000 allows 1000 polls plus the final check.
bool WaitFor(const std::function<bool()>& done, int max_ms) {
    for (int waited = 0; waited < max_ms; waited += 20) {
        if (done()) return true;
        HAL_SleepMs(20);
    }
    return done();
}

// The device program's side: what the SDK asked of it and what it answered.
struct TestDevice {
    // Guards `answers`, `asked` and `results`, which the SDK's callback thread and the test thread
    // both touch; `connected` is atomic and lives outside it.
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> answers;  // pictures posted for a request id, in order
    std::vector<std::string> asked;
    std::vector<int> results;  // of the ov_post_alarm_image calls made in answer
    // Set by OnConnected on the SDK's thread; SetUpTestSuite waits on it before any test runs.
    std::atomic<bool> connected{false};

    // Called from SetUp, so each test sees only its own requests. `connected` is left alone
    // because the connection is made once for the whole suite.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        answers.clear();
        asked.clear();
        results.clear();
    }
    std::vector<std::string> Asked() {
        std::lock_guard<std::mutex> lock(mutex);
        return asked;
    }
    std::vector<int> Results() {
        std::lock_guard<std::mutex> lock(mutex);
        return results;
    }
    // Under the lock: the SDK's user task thread reads the answers while a test sets the next ones.
    void SetAnswer(const std::string& id, std::vector<std::string> pictures) {
        std::lock_guard<std::mutex> lock(mutex);
        answers[id] = std::move(pictures);
    }
};

// A function-local static, so the plain C callbacks and the fixture share one instance.
TestDevice& Device() {
    static TestDevice device;
    return device;
}

// Installed as `trigger_pic_capture_cb`. It records the id and copies the prepared pictures under
// the lock, then posts them with the lock released, so SetAnswer and Asked are not held up during
// the posts. An id with no answer gets an empty list through `operator[]`, so nothing is posted
// and 0 is still returned.
int AnswerPictureRequest(const char* trigger_id) {
    std::vector<std::string> pictures;
    {
        std::lock_guard<std::mutex> lock(Device().mutex);
        Device().asked.push_back(trigger_id);
        pictures = Device().answers[trigger_id];
    }
    // Posts each picture in order, tagged OV_TRIGGER_PIC with the request's id, and keeps each
    // result. For request 509 the 1048577-byte string yields -1 and the JPEG yields 0.
    for (const std::string& picture : pictures) {
        const int result = ov_post_alarm_image(picture.data(), static_cast<int>(picture.size()), OV_TRIGGER_PIC,
                                               trigger_id);
        std::lock_guard<std::mutex> lock(Device().mutex);
        Device().results.push_back(result);
    }
    return 0;
}

// Tells the adapter about the connection before raising `connected`, so once the test sees the
// flag the adapter has already been told.
int OnConnected() {
    const int result = ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_CONNECTED, nullptr);
    Device().connected = true;
    return result;
}

// Forwards the service call unchanged for the given device id. The reply out-parameters are left
// untouched, and the adapter's result is returned.
int OnService(const int devid, const char* id, const int id_len, const char* service_id, const int service_id_len,
              const char* request, const int request_len, char**, int*) {
    const ov_tessera_adapter_property_s in = {devid, id, id_len, service_id, service_id_len, request, request_len};
    return ov_tessera_adapter(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, &in);
}

// A scenario of the test cloud, built as JSON so that URLs and patterns need no hand escaping.
class Scenario {
public:
    // `steps_` owns the array, and every step is attached to it, so one `cJSON_Delete` frees the
    // whole scenario.
    Scenario() : steps_(cJSON_CreateArray(), cJSON_Delete) {}
    Scenario& Send(const std::string& id, const std::string& params_json) {
        cJSON* step = cJSON_CreateObject();
        cJSON_AddStringToObject(step, "send", "service");
        cJSON_AddStringToObject(step, "name", "TriggerPicCapture");
        cJSON_AddStringToObject(step, "id", id.c_str());
        cJSON_AddItemToObject(step, "params", cJSON_Parse(params_json.c_str()));
        cJSON_AddItemToArray(steps_.get(), step);
        return *this;
    }
    // Builds the params through cJSON, so quotes, backslashes and control characters in the URL
    // are JSON-escaped. This includes the CR LF in request 506.
    Scenario& SendUrl(const std::string& id, const std::string& url) {
        std::unique_ptr<cJSON, decltype(&cJSON_Delete)> params(cJSON_CreateObject(), cJSON_Delete);
        cJSON_AddStringToObject(params.get(), "UploadUrl", url.c_str());
        std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(params.get()), cJSON_free);
        return Send(id, text.get());
    }
    // Each expect step carries a topic tail (the callers pass kAlarmEventTopic or kMonitorTopic),
    // a regular expression for the payload, and a fixed timeout value of 20.
    Scenario& Expect(const std::string& suffix, const std::string& pattern) {
        cJSON* expect = cJSON_CreateObject();
        cJSON_AddStringToObject(expect, "suffix", suffix.c_str());
        cJSON_AddStringToObject(expect, "pattern", pattern.c_str());
        cJSON_AddNumberToObject(expect, "timeout", 20);
        cJSON* step = cJSON_CreateObject();
        cJSON_AddItemToObject(step, "expect", expect);
        cJSON_AddItemToArray(steps_.get(), step);
        return *this;
    }
    // Pretty-printed JSON; RunCloud writes it to scenario.json for the cloud script.
    std::string Text() const {
        std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(steps_.get()), cJSON_free);
        return text.get();
    }

private:
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> steps_;
};

// Puts a backslash before each regex metacharacter, so a URL matches literally. For example,
// "a.jpg?x=1" becomes "a\.jpg\?x=1".
std::string RegexEscape(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (std::string(".^$*+?()[]{}|\\").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Topic tails the scenario's expect steps wait for: alarm events, and the SDK's monitor reports.
const char kAlarmEventTopic[] = "thing/event/AlarmEvent/post";
const char kMonitorTopic[] = "vision/biz/dev/monitor/upstream";

// The event of an alarm of the given type; its picture id is kept as ${pic}.
std::string AlarmEventPattern(int type) {
    // `(?P<pic>...)` is a Python named group that captures AlarmPicID. Later scenario steps can
    // then put it into a URL as ${pic}, as the alarm tests do.
    return R"re(\{"id":"\d+","version":"1\.0","params":\{"AlarmType":)re" + std::to_string(type) +
           R"re(,"AlarmPicID":"(?P<pic>\d+)"\},"method":"thing\.event\.AlarmEvent\.post"\})re";
}

// Matches a monitor error report from module Picture with code 1400 that quotes the escaped URL.
// `monitorbasetime` may be anything without a comma, and the two times must be digits.
std::string UploadFailedReportPattern(const std::string& url) {
    return R"re(\{"version":"1\.0","method":"error","params":\{"module":"Picture","code":1400,"message":"\{url:)re" +
           RegexEscape(url) +
           R"re(,monitorbasetime:[^,]+,starttime:\d+,stoptime:\d+\}","data":"Upload to obx failed"\}\})re";
}

// The broker, nginx, the SDK's initialisation and the device connection are set up once for the
// whole suite; per-test state is reset in SetUp.
class PictureCloudTest : public testing::Test {
protected:
    // Order matters here. The broker starts before the SDK is pointed at it, and ov_init runs
    // before the device connects, so the adapter is configured when OnConnected forwards the
    // connection.
    static void SetUpTestSuite() {
        fixture_ = new tessera::testing::BrokerFixture();
        ASSERT_TRUE(fixture_->Start());
        fixture_->PointSdkAtBroker();
        nginx_ = new testsupport::NginxPeer(&fixture_->certs());
        ASSERT_TRUE(nginx_->Start());
        dir_ = new TempDir();
        jpeg_ = picturetest::MakeJpeg(dir_->File("camera.jpg"), "640x360");
        // Requires a real encoded picture rather than an empty file.
        ASSERT_GT(jpeg_.size(), 1000u);

        ov_config_s config = testconfig::ValidConfig();
        const tessera::testing::TestDevice& identity = fixture_->device();
        // Replaces ValidConfig's fixed product, device and secret with the broker's registered
        // identity, truncated to each field's size.
        snprintf(config.product_key, sizeof(config.product_key), "%s", identity.product_key.c_str());
        snprintf(config.device_name, sizeof(config.device_name), "%s", identity.device_name.c_str());
        snprintf(config.device_secret, sizeof(config.device_secret), "%s", identity.device_secret.c_str());
        // Routes picture requests to TestDevice instead of the recording callback.
        config.trigger_pic_capture_cb = AnswerPictureRequest;
        ASSERT_EQ(ov_init(&config), 0);

        zenq_register_for_ITE_CONNECT_SUCC(OnConnected);
        zenq_register_for_ITE_SERVICE_REQUST(OnService);
        zenq_tessera_dev_meta_info_t meta{};
        snprintf(meta.product_key, sizeof(meta.product_key), "%s", identity.product_key.c_str());
        snprintf(meta.device_name, sizeof(meta.device_name), "%s", identity.device_name.c_str());
        snprintf(meta.device_secret, sizeof(meta.device_secret), "%s", identity.device_secret.c_str());
        devid_ = IOT_Tessera_Open(ZENQ_TESSERA_DEV_TYPE_MASTER, &meta);
        ASSERT_GE(devid_, 0);
        ASSERT_EQ(IOT_Tessera_Connect(devid_), 0);
        running_ = true;
        // The cloud SDK's network work only happens inside IOT_Tessera_Yield. This thread drives
        // it in 10 ms slices until `running_` is cleared, so no message flows without it.
        yield_thread_ = new std::thread([] {
            while (running_) IOT_Tessera_Yield(10);
        });
        ASSERT_TRUE(WaitFor([] { return Device().connected.load(); }, 20000));
    }
    // Clears `running_` and joins the yield thread before ov_destroy and IOT_Tessera_Close, so no
    // Yield call overlaps the teardown. The peers are then deleted in reverse order of creation.
    static void TearDownTestSuite() {
        running_ = false;
        if (yield_thread_ != nullptr) yield_thread_->join();
        delete yield_thread_;
        ov_destroy();
        if (devid_ >= 0) IOT_Tessera_Close(devid_);
        delete nginx_;
        delete dir_;
        delete fixture_;
    }
    void SetUp() override {
        Device().Clear();
        logs_.Clear();
    }

    static std::string NginxUrl(const std::string& path) {
        return testsupport::HttpsUrl(nginx_->https_port(), path);
    }
    static std::string PeerUrl(const testsupport::TlsScriptedPeer& peer, const std::string& path) {
        return testsupport::HttpsUrl(peer.port(), path);
    }

    // Starts the test cloud with the scenario, runs the device's part once the cloud listens, and returns
    // once the cloud has finished; the scenario must have passed.
    void RunCloud(const Scenario& scenario, const std::function<void()>& device_part = [] {}) {
        // A fresh directory per run holds scenario.json and the cloud's log.
        TempDir run;
        ASSERT_TRUE(testsupport::WriteFile(run.File("scenario.json"), scenario.Text()));
        ChildProcess cloud;
        const tessera::testing::TestDevice& identity = fixture_->device();
        // Starts the cloud with the broker's observer credentials and the device identity, so it
        // can address the device's topics.
        ASSERT_TRUE(cloud.Start({"/usr/bin/python3", SourcePath("tests/peers/test_cloud.py"), "--port",
                                 std::to_string(fixture_->port()), "--cafile", fixture_->certs().Path("ca.crt"),
                                 "--user", tessera::testing::BrokerFixture::kObserverUser, "--password",
                                 tessera::testing::BrokerFixture::kObserverPassword, "--product-key",
                                 identity.product_key, "--device-name", identity.device_name, "--scenario",
                                 run.File("scenario.json")},
                                run.File("cloud.log")));
        // "READY" in the cloud's log marks that it is listening. If it never appears, the log is
        // printed.
        ASSERT_TRUE(WaitFor([&] { return ReadFile(run.File("cloud.log")).find("READY") != std::string::npos; },
                            15000))
            << ReadFile(run.File("cloud.log"));
        // Runs only after READY, so an alarm the device posts here is seen by the scenario's first
        // expect step.
        device_part();
        EXPECT_TRUE(WaitFor([&] { return !cloud.Running(); }, 90000));
        const std::string cloud_log = ReadFile(run.File("cloud.log"));
        // The cloud prints "SCENARIO PASSED" on success. On failure both the cloud's log and the
        // SDK's captured log are shown.
        EXPECT_NE(cloud_log.find("SCENARIO PASSED"), std::string::npos) << cloud_log << "\n--- SDK ---\n"
                                                                        << logs_.Dump();
    }

    // Alarms are accepted at most once a second.
    static int PostAlarm(const std::string& picture, ov_event_type_e type) {
        // Sleeps until 1100 ms have passed since the previous alarm, 100 ms more than the
        // once-a-second limit. If the last alarm was 300 ms ago, this sleeps 800 ms. On the first
        // call `last_alarm_` is still the clock's epoch, so the wait is negative and no sleep
        // happens.
        const auto wait = std::chrono::milliseconds(1100) - (std::chrono::steady_clock::now() - last_alarm_);
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        // An empty picture is passed as a null pointer with size 0, which is the alarm without a
        // picture.
        const int result = ov_post_alarm_image(picture.empty() ? nullptr : picture.data(),
                                               static_cast<int>(picture.size()), type, nullptr);
        last_alarm_ = std::chrono::steady_clock::now();
        return result;
    }

    // Waits up to 30 s for the exact log line.
    bool Logged(const std::string& line) {
        return WaitFor([&] { return logs_.Has(line); }, 30000);
    }

    testsupport::LogCapture logs_;
    static tessera::testing::BrokerFixture* fixture_;
    static testsupport::NginxPeer* nginx_;
    static TempDir* dir_;
    static std::string jpeg_;
    static int devid_;
    static std::atomic<bool> running_;
    static std::thread* yield_thread_;
    static std::chrono::steady_clock::time_point last_alarm_;
};

tessera::testing::BrokerFixture* PictureCloudTest::fixture_ = nullptr;
testsupport::NginxPeer* PictureCloudTest::nginx_ = nullptr;
TempDir* PictureCloudTest::dir_ = nullptr;
std::string PictureCloudTest::jpeg_;
int PictureCloudTest::devid_ = -1;
std::atomic<bool> PictureCloudTest::running_{false};
std::thread* PictureCloudTest::yield_thread_ = nullptr;
std::chrono::steady_clock::time_point PictureCloudTest::last_alarm_;

// The alarm event announces a picture id. The cloud captures it as ${pic} and sends it back in a
// URL with eventType, and the SDK uploads the stored alarm picture itself.
TEST_F(PictureCloudTest, AlarmPictureIsAnnouncedAndUploadedWhenTheCloudAsks) {
    Scenario scenario;
    scenario.Expect(kAlarmEventTopic, AlarmEventPattern(OV_EVENT_HUMAN))
        .SendUrl("201", NginxUrl("/up/alarm.jpg?eventType=" + std::to_string(OV_EVENT_HUMAN) +
                                 "&id=${pic}&Expires=1700000000&Signature=a%2Fb%3D"));
    RunCloud(scenario, [&] { ASSERT_EQ(PostAlarm(jpeg_, OV_EVENT_HUMAN), 0); });
    ASSERT_TRUE(WaitFor([&] { return logs_.HasSubstring("Alarm event, upload success, id = "); }, 30000))
        << logs_.Dump();
    EXPECT_EQ(ReadFile(nginx_->WwwPath("up/alarm.jpg")), jpeg_);
    EXPECT_TRUE(Device().Asked().empty());  // an alarm picture is not asked of the device again
}

// A URL without eventType is a plain request, so the device is asked once with id 301 and its one
// picture is uploaded.
TEST_F(PictureCloudTest, RequestedPictureIsTakenByTheDeviceAndUploaded) {
    Device().SetAnswer("301", {jpeg_});
    RunCloud(Scenario().SendUrl("301", NginxUrl("/up/requested.jpg?Expires=1700000000&Signature=x")));
    ASSERT_TRUE(Logged("Trigger picture, upload success, id = 301")) << logs_.Dump();
    EXPECT_EQ(ReadFile(nginx_->WwwPath("up/requested.jpg")), jpeg_);
    EXPECT_EQ(Device().Asked(), std::vector<std::string>{"301"});
    EXPECT_EQ(Device().Results(), std::vector<int>{0});
}

// Three TLS peers fail in different ways: one answers 403, one never answers, and one sends part
// of a status line then closes. Each failure must produce a monitor report, and request 404 must
// still upload to nginx.
TEST_F(PictureCloudTest, UploadServersThatFailAreReportedAndTheNextUploadStillGoes) {
    const testsupport::TestCertificates& certs = fixture_->certs();
    testsupport::TlsScriptedPeer refusing(certs), stalling(certs), closing(certs);
    ASSERT_TRUE(refusing.StartResponding("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
    ASSERT_TRUE(stalling.Start("silent"));
    ASSERT_TRUE(closing.StartResponding("HTTP/1.1 201 Cre", "close"));
    const std::string urls[] = {PeerUrl(refusing, "/up/a.jpg?x=1"), PeerUrl(stalling, "/up/b.jpg?x=2"),
                                PeerUrl(closing, "/up/c.jpg?x=3")};
    Scenario scenario;
    for (int i = 0; i < 3; ++i) {
        const std::string id = std::to_string(401 + i);
        Device().SetAnswer(id, {jpeg_});
        scenario.SendUrl(id, urls[i]).Expect(kMonitorTopic, UploadFailedReportPattern(urls[i]));
    }
    Device().SetAnswer("404", {jpeg_});
    scenario.SendUrl("404", NginxUrl("/up/after.jpg?x=4"));
    RunCloud(scenario);
    ASSERT_TRUE(Logged("Trigger picture, upload success, id = 404")) << logs_.Dump();
    EXPECT_EQ(ReadFile(nginx_->WwwPath("up/after.jpg")), jpeg_);
    // The 403 status shows up negated as the upload's result.
    EXPECT_TRUE(logs_.Has("Trigger picture, upload failed, id = 401, ret = -403", LEVEL_ERROR));
    EXPECT_TRUE(logs_.HasSubstring("Trigger picture, upload failed, id = 402, ret = -"));
    EXPECT_TRUE(logs_.HasSubstring("Trigger picture, upload failed, id = 403, ret = -"));
    // Position 0 means the refusing peer's first request line was a PUT of exactly the path and
    // query given.
    EXPECT_EQ(refusing.Requests().find("PUT /up/a.jpg?x=1 HTTP/1.1\r\n"), 0u);
}

// Requests 501–503 carry no usable UploadUrl string, which accounts for the three "No upload url"
// errors. Requests 504–506 lack a query, lack a scheme, or contain CR LF, which accounts for the
// three "Parse url failed" errors. Requests 507 and 508 are alarm URLs with an unknown id or no
// id, and 509 is the only valid request.
TEST_F(PictureCloudTest, BadRequestsAreRefusedAsSpecifiedAndNothingElseIsAffected) {
    // 1048577 bytes is one more than 1 MiB; the next test shows the SDK refuses that size with -1.
    Device().SetAnswer("509", {std::string(1048577, 'x'), jpeg_});  // the first is too large
    Scenario scenario;
    scenario.Send("501", "{}")
        .Send("502", R"({"UploadUrl":7})")
        .Send("503", R"({"UploadUrl":{"href":"https://localhost/up/x.jpg?x=1"}})")
        .SendUrl("504", NginxUrl("/up/no-query.jpg"))
        .SendUrl("505", "localhost/up/no-scheme.jpg?x=1")
        .SendUrl("506", NginxUrl("/up/a.jpg?x=1\r\nX-Injected: 1"))
        .SendUrl("507", NginxUrl("/up/unknown.jpg?eventType=1&id=999999"))
        .SendUrl("508", NginxUrl("/up/no-id.jpg?eventType=1"))
        .SendUrl("509", NginxUrl("/up/good.jpg?x=9"));
    RunCloud(scenario);
    ASSERT_TRUE(Logged("Trigger picture, upload success, id = 509")) << logs_.Dump();
    EXPECT_EQ(ReadFile(nginx_->WwwPath("up/good.jpg")), jpeg_);
    const char* const errors[] = {
        "No upload url", "Parse url failed", "Alarm event, data query failed, id = 999999",
        "Alarm event, data query failed, id = ", "Trigger picture, data error, id = 509",
    };
    for (const char* error : errors) EXPECT_TRUE(logs_.Has(error, LEVEL_ERROR)) << error << "\n" << logs_.Dump();
    EXPECT_EQ(logs_.Count("No upload url"), 3);
    EXPECT_EQ(logs_.Count("Parse url failed"), 3);
    // Only the valid request reached the device; its oversized answer was refused, the next one taken.
    EXPECT_EQ(Device().Asked(), std::vector<std::string>{"509"});
    EXPECT_EQ(Device().Results(), (std::vector<int>{-1, 0}));
    // Request 507 named an unknown alarm id, so the file it names must hold nothing.
    EXPECT_EQ(ReadFile(nginx_->WwwPath("up/unknown.jpg")), "");
}

// An alarm posted without a picture is still announced. When the cloud then asks for it, the SDK
// logs that there is no image and uploads nothing.
TEST_F(PictureCloudTest, AlarmWithoutPictureIsAnnouncedAndNothingIsUploaded) {
    Scenario scenario;
    scenario.Expect(kAlarmEventTopic, AlarmEventPattern(OV_EVENT_MOVEMENT))
        .SendUrl("601", NginxUrl("/up/nothing.jpg?eventType=1&id=${pic}"));
    RunCloud(scenario, [&] {
        ASSERT_EQ(PostAlarm(std::string(), OV_EVENT_MOVEMENT), 0);
        // An oversized alarm picture is refused at once with -1 and logged as invalid params.
        const std::string too_large(1048577, 'x');
        EXPECT_EQ(ov_post_alarm_image(too_large.data(), static_cast<int>(too_large.size()), OV_EVENT_MOVEMENT,
                                      nullptr),
                  -1);
    });
    ASSERT_TRUE(WaitFor([&] { return logs_.HasSubstring("Alarm event, no image data, do nothing, id = "); }, 30000))
        << logs_.Dump();
    EXPECT_TRUE(logs_.Has("Invalid params, image_size 1048577", LEVEL_ERROR));
    EXPECT_EQ(ReadFile(nginx_->WwwPath("up/nothing.jpg")), "");
}

}  // namespace
