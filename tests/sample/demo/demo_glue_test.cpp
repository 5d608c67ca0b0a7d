// The demo's small decisions, table by table: which cloud services go to the camera SDK, the requests it
// reads itself, and the broker options a device program takes.
#include <gtest/gtest.h>

#include <string>

#include "broker_endpoint.h"
#include "cloud_requests.h"
#include "orvia_service_table.h"

namespace {

using tessera_client::OptionResult;

// One expected answer per service id: whether it should go to the camera SDK and whether it is the
// pan-tilt service, given the id with the length the cloud SDK passes.
struct ServiceCase {
    const char* service_id;
    int length;  // of the id as the cloud SDK hands it over, not NUL-terminated there
    bool camera;
    bool pan_tilt;
};

// Rows whose length is shorter than their text check that only the first length characters count.
// "StartVodXYZ" with 8 is expected to act as "StartVod", and "PTZAction" with 9 as pan-tilt, while
// one character past the full pan-tilt name ("PTZActionControlX", 17) is not expected to match.
const ServiceCase kServiceCases[] = {
    {"StartPushStreaming", 18, true, false},
    {"StartVodByTime", 14, true, false},  // begins with "StartVod"
    {"QueryRecordTimeList", 19, true, false},
    {"QueryMonthRecord", 16, true, false},
    {"StopVoiceIntercom", 17, true, false},
    {"StartVo", 7, false, false},     // shorter than every entry: never read past its length
    {"StartVodXYZ", 8, true, false},  // "StartVod" as far as the length goes
    {"PTZActionControl", 16, false, true},
    {"PTZAction", 9, false, true},  // a beginning of the pan-tilt service
    {"PTZActionControlX", 17, false, false},
    {"", 0, false, false},
    {"Reboot", 6, false, false},
};

TEST(DemoServiceTable, CameraAndPanTiltServicesByName) {
    for (const auto& c : kServiceCases) {
        // A copy without a terminator at the length: the comparison must stay within it.
        const std::string id(c.service_id, static_cast<size_t>(c.length));
        // Streaming the id names the failing row in gtest's message.
        EXPECT_EQ(tessera_client::IsCameraService(id.data(), c.length), c.camera) << c.service_id;
        EXPECT_EQ(tessera_client::IsPanTiltService(id.data(), c.length), c.pan_tilt) << c.service_id;
    }
    // A null id with a non-zero length is expected to be rejected, not read.
    EXPECT_FALSE(tessera_client::IsCameraService(nullptr, 5));
}

// The expected result of ParsePropertySet: whether the request parsed, whether a usable first
// member was found, and the fields of the resulting change.
struct PropertySetCase {
    const char* request;
    bool parsed;
    bool present;
    const char* name;
    const char* value;
    bool switch_stream;
    unsigned stream_type;
};

// Numbers come back as integer text (1.9 becomes "1"). Only StreamVideoQuality sets switch_stream,
// with stream_type taken from its value. Input that is not a JSON object fails to parse, while an
// object whose first member is not a number or text parses but has present set to false.
const PropertySetCase kPropertySetCases[] = {
    {R"({"StreamVideoQuality":1})", true, true, "StreamVideoQuality", "1", true, 1},
    {R"({"StreamVideoQuality":"0"})", true, true, "StreamVideoQuality", "0", true, 0},
    {R"({"MicSwitch":1.9,"Other":2})", true, true, "MicSwitch", "1", false, 0},  // the first member only
    {R"({"DayNightMode":"auto"})", true, true, "DayNightMode", "auto", false, 0},
    {R"({"MicSwitch":true})", true, false, "", "", false, 0},  // neither number nor text: echoed only
    {R"({"Plan":{"a":1}})", true, false, "", "", false, 0},
    {"{}", true, false, "", "", false, 0},
    {"[1,2]", false, false, "", "", false, 0},
    {"not json", false, false, "", "", false, 0},
    {"", false, false, "", "", false, 0},
};

TEST(DemoCloudRequests, PropertySetTakesTheFirstMember) {
    for (const auto& c : kPropertySetCases) {
        // A new PropertyChange for each row, so rows without a change are expected to keep its
        // defaults: empty name and value, false and 0.
        tessera_client::PropertyChange change;
        EXPECT_EQ(tessera_client::ParsePropertySet(c.request, &change), c.parsed) << c.request;
        EXPECT_EQ(change.present, c.present) << c.request;
        EXPECT_EQ(change.name, c.name) << c.request;
        EXPECT_EQ(change.value, c.value) << c.request;
        EXPECT_EQ(change.switch_stream, c.switch_stream) << c.request;
        EXPECT_EQ(change.stream_type, c.stream_type) << c.request;
    }
}

TEST(DemoCloudRequests, PanTiltNeedsBothNumbers) {
    int action = 0;
    int step = 0;
    ASSERT_TRUE(tessera_client::ParsePanTilt(R"({"ActionType":2,"Step":5})", &action, &step));
    EXPECT_EQ(action, 2);
    EXPECT_EQ(step, 5);
    // Both members must be JSON numbers: a quoted "2", a missing member, a bare number and empty
    // input all fail. What action and step hold after a failure is not checked.
    for (const char* bad : {R"({"Step":5})", R"({"ActionType":2})", R"({"ActionType":"2","Step":5})", "5", ""}) {
        EXPECT_FALSE(tessera_client::ParsePanTilt(bad, &action, &step)) << bad;
    }
}

TEST(DemoCloudRequests, PropertyReportIsJsonWhateverTheValueHolds) {
    EXPECT_EQ(tessera_client::PropertyReport("MicSwitch", "0"), R"({"MicSwitch":"0"})");
    EXPECT_EQ(tessera_client::PropertyReport("AlarmNotifyPlan", R"({{"DayOfWeek":0}})"),
              R"({"AlarmNotifyPlan":"{{\"DayOfWeek\":0}}"})");
    // The value is escaped as a JSON string. The C++ literal holds C:\x followed by a newline, and
    // the report is expected to hold C:\\x\n.
    EXPECT_EQ(tessera_client::PropertyReport("Path", "C:\\x\n"), R"({"Path":"C:\\x\n"})");
}

// One broker option with its value and the outcome ParseBrokerOption is expected to return.
struct OptionCase {
    const char* name;
    const char* value;
    OptionResult result;
};

// A port must be all digits and between 1 and 65535. An empty value is refused for each of the
// three options, and an option without the broker prefix is reported as not a broker option rather
// than as a bad value.
const OptionCase kOptionCases[] = {
    {"--broker-port", "8883", OptionResult::kTaken},  {"--broker-port", "65535", OptionResult::kTaken},
    {"--broker-port", "0", OptionResult::kBadValue},  {"--broker-port", "65536", OptionResult::kBadValue},
    {"--broker-port", "-1", OptionResult::kBadValue}, {"--broker-port", "88a", OptionResult::kBadValue},
    {"--broker-port", "", OptionResult::kBadValue},   {"--broker-host", "broker.local", OptionResult::kTaken},
    {"--broker-host", "", OptionResult::kBadValue},   {"--broker-ca", "ca.pem", OptionResult::kTaken},
    {"--broker-ca", "", OptionResult::kBadValue},     {"--port", "8883", OptionResult::kNotBrokerOption},
};

TEST(DemoBrokerOptions, ValuesAreCheckedAndOtherOptionsLeftAlone) {
    for (const auto& c : kOptionCases) {
        tessera_client::BrokerEndpoint endpoint;
        // A fresh endpoint for each row, so each result depends only on that row's option.
        EXPECT_EQ(tessera_client::ParseBrokerOption(c.name, c.value, &endpoint), c.result) << c.name << " " << c.value;
    }
    tessera_client::BrokerEndpoint endpoint;
    // A default endpoint counts as not set even though its host is already "localhost". Taking a
    // port sets it.
    EXPECT_FALSE(endpoint.IsSet());
    EXPECT_EQ(endpoint.host, "localhost");
    ASSERT_EQ(tessera_client::ParseBrokerOption("--broker-port", "8883", &endpoint), OptionResult::kTaken);
    EXPECT_TRUE(endpoint.IsSet());
    EXPECT_EQ(endpoint.port, 8883);
    EXPECT_EQ(tessera_client::ParseBrokerOption("--broker-host", std::string(60, 'h'), &endpoint),
              OptionResult::kBadValue);  // longer than the SDK's custom domain
}

// A port alone is not enough. Without a CA path the error is expected to mention the CA
// certificate, and with an unreadable path it is expected to name that path.
TEST(DemoBrokerOptions, PointingAtABrokerNeedsAReadableCertificate) {
    tessera_client::BrokerEndpoint endpoint;
    endpoint.port = 8883;
    std::string error;
    EXPECT_FALSE(tessera_client::PointAtBroker(endpoint, &error));
    EXPECT_NE(error.find("CA certificate"), std::string::npos);
    endpoint.ca_path = "/nonexistent/ca.pem";
    EXPECT_FALSE(tessera_client::PointAtBroker(endpoint, &error));
    EXPECT_NE(error.find("/nonexistent/ca.pem"), std::string::npos);
}

}  // namespace
