/*
 * Builds the JSON steps of a test cloud scenario and runs the DemoCloud fixture around them.
 * Expect steps hold regular expressions: RegexEscape turns exact JSON text into a pattern, and
 * JsonString quotes it so its backslashes survive the scenario file. SetUp makes the media and
 * starts the broker. A test then calls StartCloud and StartDemo, and ends with
 * ExpectScenarioPassed; each cloud's files are numbered by its place in clouds_.
 */
#include "demo_cloud_fixture.h"

#include "camera_test_support.h"

namespace demotest {

using testsupport::ReadFile;
using testsupport::SourcePath;

std::string RegexEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Example: {"a":64.12} becomes \{"a":64\.12\}, which matches only that exact text.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Only quotes and backslashes are escaped: a"b gives "a\"b"; other characters pass as they
        // are.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Search(const std::string& suffix, const std::string& pattern, int timeout_s) {
    return R"({"expect": {"suffix": )" + JsonString(suffix) + R"(, "search": true, "timeout": )" +
           std::to_string(timeout_s) + R"(, "pattern": )" + JsonString(pattern) + "}}";
}

std::string PropertyPost(const std::string& params) {
    // The id may be any digits; only params must match exactly, with the braces escaped because
    // they are regex metacharacters.
    return Search("thing/event/property/post", R"(\{"id":"\d+","version":"1.0","params":)" + RegexEscape(params) +
                                                   R"(,"method":"thing.event.property.post"\})");
}

std::string RrpcReply(const std::string& rrpc_id, const std::string& data) {
    return Search("rrpc/response/" + rrpc_id, R"(\{"id":"\d+","code":200,"data":)" + RegexEscape(data) + R"(\})");
}

std::string Connected() {
    return Search(
        "vision/biz/dev/monitor/upstream",
        R"(\{"version":"1.0","method":"IpcVersion","params":\{"version":"orvia_([^_"]*_){5}","pic":"obx"\}\})");
}

// Values that hold quotes (the alarm plan) arrive as proper JSON strings.
std::vector<std::string> ConnectionReports() {
    std::vector<std::string> steps = {
        Connected(),
        PropertyPost(R"({"EncryptTypeList":[0]})"),
        PropertyPost(R"({"UploadPictureType":1})"),
        PropertyPost(R"({"PreRecordSupport":1})"),
    };
    for (const auto& [key, value] : camtest::kDefaultProperties) {
        // One report per default property, in table order, with key and value both as JSON
        // strings, so a value of 0 is expected as "0".
        steps.push_back(PropertyPost("{" + JsonString(key) + ":" + JsonString(value) + "}"));
    }
    return steps;
}

namespace {

std::string Scenario(const std::vector<std::string>& steps) {
    std::string text = "[";
    // text.size() > 1 holds once a step follows the opening bracket, so steps are separated by
    // ",\n"; no steps give [].
    for (const auto& step : steps) text += (text.size() > 1 ? ",\n" : "") + step;
    return text + "]";
}

}  // namespace

DemoCloud::DemoCloud() : fixture_("server", DemoDevice()) {}

void DemoCloud::SetUp() {
    ASSERT_TRUE(media_.Make());
    ASSERT_TRUE(fixture_.Start());
}

void DemoCloud::StartCloud(const std::vector<std::string>& steps) {
    // Numbering by clouds_.size() keeps a later cloud's scenario and log apart from earlier ones.
    const std::string scenario = dir_.File("scenario-" + std::to_string(clouds_.size()) + ".json");
    ASSERT_TRUE(testsupport::WriteFile(scenario, Scenario(steps)));
    const auto& device = fixture_.device();
    const std::string log = dir_.File("cloud-" + std::to_string(clouds_.size()) + ".log");
    clouds_.push_back(std::make_unique<testsupport::ChildProcess>());
    ASSERT_TRUE(clouds_.back()->Start(
        {"/usr/bin/python3", SourcePath("tests/peers/test_cloud.py"), "--port", std::to_string(fixture_.port()),
         "--cafile", fixture_.certs().Path("ca.crt"), "--user", tessera::testing::BrokerFixture::kObserverUser,
         "--password", tessera::testing::BrokerFixture::kObserverPassword, "--product-key", device.product_key,
         "--device-name", device.device_name, "--scenario", scenario},
        log));
    // Fails unless the cloud prints READY within 1500 ms.
    ASSERT_TRUE(testsupport::Eventually([&] { return CloudLog().find("READY") != std::string::npos; }, 1500))
        << CloudLog();
}

void DemoCloud::StartDemo(const std::vector<std::string>& extra) {
    std::vector<std::string> args = DemoProgram::BrokerArgs(fixture_.port(), fixture_.certs().Path("ca.crt"));
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(demo_.Start(media_.path(), fixture_.device(), args));
    // The camera and the camera SDK are up once the cloud client starts.
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return demo_.Count("Before start tessera") > 0 || demo_.Count("orvia_client_init failed") > 0; }, 6000))
        << demo_.Log();
    // The wait above ends on success or on the init failure line, so a failed init ends it early
    // and fails here with the demo's log.
    ASSERT_EQ(demo_.Count("orvia_client_init failed"), 0u) << demo_.Log();
}

void DemoCloud::ExpectScenarioPassed() {
    // The cloud exits once its scenario ends, and only then does its log hold the verdict.
    EXPECT_TRUE(testsupport::Eventually([&] { return !clouds_.back()->Running(); }, 12000));
    EXPECT_NE(CloudLog().find("SCENARIO PASSED"), std::string::npos) << CloudLog() << "\n--- device ---\n"
                                                                     << demo_.Log();
}

std::string DemoCloud::CloudLog() const {
    // clouds_.size() - 1 names the log StartCloud gave the latest cloud; with no cloud the log is
    // empty.
    return clouds_.empty() ? std::string()
                           : ReadFile(dir_.File("cloud-" + std::to_string(clouds_.size() - 1) + ".log"));
}

}  // namespace demotest
