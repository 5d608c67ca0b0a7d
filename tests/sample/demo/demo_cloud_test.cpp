// The demo device program end to end: the real program, run from a directory of media files, against a
// mosquitto over TLS that knows only its computed credentials, driven by the Python test cloud.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_test_support.h"
#include "demo_cloud_fixture.h"
#include "text.h"

namespace {

using demotest::ConnectionReports;
using demotest::DemoCloud;
using demotest::PropertyPost;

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
    if (HasFatalFailure()) return;
    ExpectScenarioPassed();

    const std::string broker_log = fixture_.broker().Log();
    EXPECT_NE(broker_log.find("as a1Demo.cam01|securemode=2,_v=sdk-c-2.3.0,timestamp=2524608000000,signmethod="
                              "hmacsha1,lan=C,gw=0,ext=0,pid=example.demo.partner-id,mid=example.demo.module-id|"),
              std::string::npos)
        << broker_log;
    EXPECT_NE(broker_log.find("u'cam01&a1Demo'"), std::string::npos);
    EXPECT_TRUE(demo_.WaitForCount("PTZActionControl 2 5", 1));
    EXPECT_TRUE(demo_.WaitForCount("JSON Parse Error", 1));
    // Printed once the connection wait returns, which may be after the cloud's scenario has run.
    EXPECT_TRUE(demo_.WaitForCount("After start tessera", 1));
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
    if (HasFatalFailure()) return;
    ExpectScenarioPassed();

    fixture_.broker().Kill();
    ASSERT_TRUE(demo_.WaitForCount("Cloud Disconnected", 1)) << demo_.Log();
    const size_t restart_at = fixture_.broker().Log().size();
    ASSERT_TRUE(fixture_.broker().Start(fixture_.port()));
    ASSERT_TRUE(demo_.WaitForCount("Cloud Connected", 2)) << demo_.Log();
    // The new broker saw the device log in again and report its three capabilities and every camera
    // property once more (the version goes out once per process).
    const std::string post = "'/sys/a1Demo/cam01/thing/event/property/post'";
    const size_t expected_posts = 3 + camtest::kDefaultProperties.size();
    auto posts_since_restart = [&] {
        return static_cast<size_t>(testsupport::Occurrences(fixture_.broker().Log().substr(restart_at), post));
    };
    EXPECT_TRUE(testsupport::Eventually([&] { return posts_since_restart() >= expected_posts; }, 3000))
        << fixture_.broker().Log().substr(restart_at);
    EXPECT_NE(fixture_.broker().Log().substr(restart_at).find("as a1Demo.cam01|"), std::string::npos);
}

}  // namespace
