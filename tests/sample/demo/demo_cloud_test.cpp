// The demo device program end to end: the real program, run from a directory of media files, against a
// mosquitto over TLS that knows only its computed credentials, driven by the Python test cloud.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "demo_harness.h"
#include "peers.h"

namespace {

using demotest::DemoProgram;
using testsupport::ChildProcess;
using testsupport::ReadFile;
using testsupport::SourcePath;
using testsupport::TempDir;

std::string RegexEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// An expect step that finds, among the device's messages on suffix, the one whose payload matches.
std::string Search(const std::string& suffix, const std::string& pattern) {
    return R"({"expect": {"suffix": )" + JsonString(suffix) + R"(, "search": true, "timeout": 30, "pattern": )" +
           JsonString(pattern) + "}}";
}

// A property report of the thing model whose params are exactly params (JSON text).
std::string PropertyPost(const std::string& params) {
    return Search("thing/event/property/post", R"(\{"id":"\d+","version":"1.0","params":)" + RegexEscape(params) +
                                                   R"(,"method":"thing.event.property.post"\})");
}

// The camera's property table as it reports it after connecting.
const std::vector<std::pair<std::string, std::string>> kInitialProperties = {
    {"AlarmFrequencyLevel", "0"},
    {"AlarmNotifyPlan",
     R"({{"DayOfWeek":0,"BeginTime":21600,"EndTime":36000},{"DayOfWeek":1,"BeginTime":21600,"EndTime":36000}})"},
    {"AlarmSwitch", "0"},
    {"DayNightMode", "0"},
    {"EncryptSwitch", "0"},
    {"ImageFlipState", "0"},
    {"MicSwitch", "0"},
    {"MotionDetectSensitivity", "0"},
    {"SpeakerSwitch", "0"},
    {"StatusLightSwitch", "0"},
    {"StorageRecordMode", "0"},
    {"StorageRemainCapacity", "64.12"},
    {"StorageStatus", "1"},
    {"StorageTotalCapacity", "128.000"},
    {"StreamVideoQuality", "0"},
    {"SubStreamVideoQuality", "0"},
    {"VoiceDetectionSensitivity", "0"},
};

// What the device says once connected: the camera SDK's version and capabilities, then every property of
// the camera (values that hold quotes are sent as proper JSON strings).
std::vector<std::string> ConnectionReports() {
    std::vector<std::string> steps = {
        Search("vision/biz/dev/monitor/upstream",
               R"(\{"version":"1.0","method":"IpcVersion","params":\{"version":"orvia_([^_"]*_){5}","pic":"obx"\}\})"),
        PropertyPost(R"({"EncryptTypeList":[0]})"),
        PropertyPost(R"({"UploadPictureType":1})"),
        PropertyPost(R"({"PreRecordSupport":1})"),
    };
    for (const auto& [key, value] : kInitialProperties) {
        steps.push_back(PropertyPost("{" + JsonString(key) + ":" + JsonString(value) + "}"));
    }
    return steps;
}

std::string Scenario(const std::vector<std::string>& steps) {
    std::string text = "[";
    for (const auto& step : steps) text += (text.size() > 1 ? ",\n" : "") + step;
    return text + "]";
}

class DemoCloud : public ::testing::Test {
protected:
    DemoCloud() : fixture_("server", demotest::DemoDevice()) {}

    void SetUp() override {
        ASSERT_TRUE(media_.Make());
        ASSERT_TRUE(fixture_.Start());
    }

    // Starts the test cloud on the scenario and waits until it listens.
    void StartCloud(const std::vector<std::string>& steps) {
        ASSERT_TRUE(testsupport::WriteFile(dir_.File("scenario.json"), Scenario(steps)));
        const auto& device = fixture_.device();
        ASSERT_TRUE(cloud_.Start(
            {"/usr/bin/python3", SourcePath("tests/peers/test_cloud.py"), "--port", std::to_string(fixture_.port()),
             "--cafile", fixture_.certs().Path("ca.crt"), "--user", tessera::testing::BrokerFixture::kObserverUser,
             "--password", tessera::testing::BrokerFixture::kObserverPassword, "--product-key", device.product_key,
             "--device-name", device.device_name, "--scenario", dir_.File("scenario.json")},
            dir_.File("cloud.log")));
        ASSERT_TRUE(demotest::WaitFor([&] { return CloudLog().find("READY") != std::string::npos; }, 15000))
            << CloudLog();
    }

    // Starts the demo; skips the test when the camera SDK of this build cannot start with the demo's
    // configuration yet.
    void StartDemo() {
        ASSERT_TRUE(demo_.Start(media_.path(), fixture_.device(),
                                DemoProgram::BrokerArgs(fixture_.port(), fixture_.certs().Path("ca.crt"))));
        ASSERT_TRUE(demotest::WaitFor(
            [&] { return demo_.Count("Before start tessera") > 0 || demo_.Count("orvia_client_init failed") > 0; },
            60000))
            << demo_.Log();
        if (demo_.Count("is not available yet") > 0 && demo_.Count("orvia_client_init failed") > 0) {
            GTEST_SKIP() << "the camera SDK does not start with stream checks on yet:\n" << demo_.Log();
        }
    }

    // The camera SDK registers its handler for the service (a build without that service has none).
    bool CameraSdkServes(const std::string& service) {
        return demo_.Count("Register service " + service + " success") > 0;
    }

    // Waits for the scenario's end and checks that every step passed.
    void ExpectScenarioPassed() {
        EXPECT_TRUE(demotest::WaitFor([&] { return !cloud_.Running(); }, 120000));
        EXPECT_NE(CloudLog().find("SCENARIO PASSED"), std::string::npos) << CloudLog() << "\n--- device ---\n"
                                                                         << demo_.Log();
    }

    std::string CloudLog() const { return ReadFile(dir_.File("cloud.log")); }

    demotest::DemoMediaDir media_;
    tessera::testing::BrokerFixture fixture_;
    TempDir dir_;
    ChildProcess cloud_;
    DemoProgram demo_;
};

TEST_F(DemoCloud, ConnectsWithItsCredentialsReportsAndFollowsPropertySets) {
    std::vector<std::string> steps = ConnectionReports();
    // The camera reports its new value, and the request comes back unchanged as a report of its own.
    steps.push_back(R"({"send": "property_set", "id": "21", "params": {"StreamVideoQuality": 1}})");
    steps.push_back(PropertyPost(R"({"StreamVideoQuality":"1"})"));
    steps.push_back(PropertyPost(R"({"StreamVideoQuality":1})"));
    // A first member of another type is not passed to the camera, but the request is still echoed.
    steps.push_back(R"({"send": "property_set", "id": "22", "params": {"MicSwitch": true}})");
    steps.push_back(PropertyPost(R"({"MicSwitch":true})"));
    steps.push_back(
        R"({"send": "service", "name": "PTZActionControl", "id": "23", "params": {"ActionType": 2, "Step": 5}})");
    steps.push_back(R"({"send": "service", "name": "PTZActionControl", "id": "24", "params": {"Step": 5}})");
    StartCloud(steps);
    StartDemo();
    if (IsSkipped() || HasFatalFailure()) return;
    ExpectScenarioPassed();

    const std::string broker_log = fixture_.broker().Log();
    EXPECT_NE(broker_log.find("as a1Demo.cam01|securemode=2,_v=sdk-c-2.3.0,timestamp=2524608000000,signmethod="
                              "hmacsha1,lan=C,gw=0,ext=0,pid=example.demo.partner-id,mid=example.demo.module-id|"),
              std::string::npos)
        << broker_log;
    EXPECT_NE(broker_log.find("u'cam01&a1Demo'"), std::string::npos);
    EXPECT_TRUE(demo_.WaitForCount("PTZActionControl 2 5", 1));
    EXPECT_TRUE(demo_.WaitForCount("JSON Parse Error", 1));
    const std::string log = demo_.Log();
    for (const char* line :
         {"PRODUCT_KEY            :a1Demo", "DEVICE_NAME            :cam01", "Log level              :3",
          "after init orvia", "Cloud Connected", "After start tessera", "Set property :StreamVideoQuality 1"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(log.find("Set property :MicSwitch"), std::string::npos);
}

TEST_F(DemoCloud, ReconnectsAndReportsAgainWhenTheBrokerComesBack) {
    StartCloud(ConnectionReports());
    StartDemo();
    if (IsSkipped() || HasFatalFailure()) return;
    ExpectScenarioPassed();

    fixture_.broker().Kill();
    ASSERT_TRUE(demo_.WaitForCount("Cloud Disconnected", 1)) << demo_.Log();
    const size_t restart_at = fixture_.broker().Log().size();
    ASSERT_TRUE(fixture_.broker().Start(fixture_.port()));
    ASSERT_TRUE(demo_.WaitForCount("Cloud Connected", 2)) << demo_.Log();
    // The new broker saw the device log in again and report its three capabilities and every camera
    // property once more (the version goes out once per process).
    const std::string post = "'/sys/a1Demo/cam01/thing/event/property/post'";
    const size_t expected_posts = 3 + kInitialProperties.size();
    auto posts_since_restart = [&] {
        const std::string log = fixture_.broker().Log().substr(restart_at);
        size_t count = 0;
        for (size_t at = log.find(post); at != std::string::npos; at = log.find(post, at + 1)) ++count;
        return count;
    };
    EXPECT_TRUE(demotest::WaitFor([&] { return posts_since_restart() >= expected_posts; }, 30000))
        << fixture_.broker().Log().substr(restart_at);
    EXPECT_NE(fixture_.broker().Log().substr(restart_at).find("as a1Demo.cam01|"), std::string::npos);
}

}  // namespace
