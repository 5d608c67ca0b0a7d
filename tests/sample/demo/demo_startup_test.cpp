// The demo device program's start-up and its failures, as a person running it sees them: the printed
// identity and the specified texts for media files the camera refuses, and the order in which the parts
// already started are taken down again.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "demo_harness.h"
#include "peers.h"

namespace {

using demotest::DemoProgram;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct MediaCase {
    const char* name;
    std::function<bool(const demotest::DemoMediaDir&)> spoil;
    std::vector<std::string> args;     // after the identity
    std::vector<std::string> printed;  // in this order
};

// Gives the first "key=value" of the file a new value (the value ends at "," or a line end).
bool SetFirstValue(const std::string& path, const std::string& key, const std::string& value) {
    std::string text = ReadFile(path);
    const size_t at = text.find(key + "=");
    if (at == std::string::npos) return false;
    const size_t begin = at + key.size() + 1;
    text.replace(begin, text.find_first_of(",\n", begin) - begin, value);
    return WriteFile(path, text);
}

const MediaCase kMediaCases[] = {
    {"MissingStreamFile",
     [](const demotest::DemoMediaDir& media) { return std::remove(media.File("aac_h265_640").c_str()) == 0; },
     {"-n", "camera-with-a-name-of-forty-characters-x"},  // kept to its first 32 characters
     {"DEVICE_NAME            :camera-with-a-name-of-forty-char\n", "Check files failed: aac_h265_640\n",
      "Start dummy ipc failed"}},
    {"MissingPicture",
     [](const demotest::DemoMediaDir& media) { return std::remove(media.File("1.jpg").c_str()) == 0; },
     {"-l", "x"},  // not a level: the default
     {"Log level              :3\n", "Check files failed: 1.jpg\n", "Start dummy ipc failed"}},
    {"BadIndexLine",
     [](const demotest::DemoMediaDir& media) { return SetFirstValue(media.File("aac_h265_768.index"), "len", "12x"); },
     {"-l", "7"},
     {"Log level              :3\n", "Read file failed: aac_h265_768.index\n", "Parse stream index failed\n",
      "Start dummy ipc failed"}},
    {"BadMetaValue",
     [](const demotest::DemoMediaDir& media) {
         return SetFirstValue(media.File("aac_h265_640.meta"), "audio.sample_rate", "12345");
     },
     {},
     {"Invalid param:  12345\n", "Parse stream param failed\n", "Start dummy ipc failed"}},
};

class DemoMediaRefused : public ::testing::TestWithParam<MediaCase> {};

TEST_P(DemoMediaRefused, WithTheTextsAndNothingStarted) {
    demotest::DemoMediaDir media;
    ASSERT_TRUE(media.Make());
    ASSERT_TRUE(GetParam().spoil(media));
    DemoProgram demo;
    // Nothing listens on the broker port: the program must stop before it gets that far.
    std::vector<std::string> args = GetParam().args;
    for (const auto& arg : DemoProgram::BrokerArgs(testsupport::FreeLoopbackPort(), media.File("1.jpg"))) {
        args.push_back(arg);
    }
    ASSERT_TRUE(demo.Start(media.path(), demotest::DemoDevice(), args));
    ASSERT_TRUE(demo.WaitForExit());
    const std::string log = demo.Log();
    size_t at = 0;
    for (const auto& text : GetParam().printed) {
        at = log.find(text, at);
        ASSERT_NE(at, std::string::npos) << text << "\n" << log;
    }
    EXPECT_EQ(log.find("before init orvia"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Files, DemoMediaRefused, ::testing::ValuesIn(kMediaCases),
                         [](const ::testing::TestParamInfo<MediaCase>& info) { return info.param.name; });

// The camera starts (an oversized record is found only when it is read), the SDK starts, the cloud never
// answers: the program gives up and takes down the SDK, then the camera.
TEST(DemoStartUp, OversizedRecordIsRefusedAndAnUnreachableCloudStopsTheProgramInOrder) {
    demotest::DemoMediaDir media;
    ASSERT_TRUE(media.Make());
    ASSERT_TRUE(SetFirstValue(media.File("aac_h265_768.index"), "len", "200000"));
    testsupport::TempDir certs_dir;
    testsupport::TestCertificates certs;
    ASSERT_TRUE(testsupport::MakeTestCertificates(certs_dir.File("certs"), &certs));
    DemoProgram demo;
    ASSERT_TRUE(demo.Start(media.path(), demotest::DemoDevice(),
                           {"-l", "12", "--broker-port", std::to_string(testsupport::FreeLoopbackPort()), "--broker-ca",
                            certs.Path("ca.crt")}));
    ASSERT_TRUE(demo.WaitForExit(120000));
    const std::string log = demo.Log();
    EXPECT_NE(log.find("Buf is too large\n"), std::string::npos) << log;
    size_t at = 0;
    for (const char* text :
         {"Log level              :1\n", "after init orvia\n", "Before start tessera\n", "IOT_Tessera_Connect Failed\n",
          "tessera_client_start failed\n", "before destroy orvia\n", "after destroy orvia\n"}) {
        at = log.find(text, at);
        ASSERT_NE(at, std::string::npos) << text << "\n" << log;
    }
}

}  // namespace
