// The web console (tools/web_console/) in a real browser, Debian's chromium driven by
// tests/peers/web_console_browser.py, against the real demo device sending H.264, with mosquitto/TLS and
// nginx (RTMP with its HLS output). The whole test runs in a network namespace with only lo up
// (tests/support/in_loopback_namespace.sh); each browser step leaves a screenshot in the build folder.
#include <string>

#include "demo_console_fixture.h"
#include "text.h"

namespace {

using demotest::DemoConsole;

class DemoWebConsole : public DemoConsole {
protected:
    // The page shows the device online and offline from the broker's own notices.
    DemoWebConsole() { fixture_.broker().set_log_to_topic(true); }

    // nginx with HLS, the console serving its page, then the demo on H.264 media (or the default H.265 ones);
    // the page's URL.
    std::string StartAll(const std::string& codec = "h264") {
        nginx_.set_extra_rtmp_application("hls on; hls_path " + dir_.File("hls") +
                                          "; hls_fragment 1s; hls_playlist_length 6s;");
        EXPECT_TRUE(nginx_.Start());
        EXPECT_TRUE(coturn_.Start());
        if (codec == "h264") EXPECT_TRUE(media_.Make("h264_g711a", "h264_g711a"));
        StartConsole(nginx_, "--web-port 0 --hls '" + dir_.File("hls") + "' --video-codec " + codec +
                                 " --stun-port " + std::to_string(coturn_.port()));
        if (HasFatalFailure()) return "";
        EXPECT_TRUE(Printed("web console: http://127.0.0.1:"));
        StartDemo();
        const std::string log = ConsoleLog();
        const size_t at = log.find("web console: ") + 13;
        return log.substr(at, log.find('\n', at) - at);
    }

    // Starts the browser through the steps in the background; its output goes to browser.log.
    void StartBrowsing(const std::string& url, const std::string& steps) {
        const std::string shots = std::string(OV_WEB_SCREENSHOT_DIR) + "/" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(browser_.Start({"/usr/bin/python3", testsupport::SourcePath("tests/peers/web_console_browser.py"),
                                    "--url", url, "--screenshots", shots, "--steps", steps},
                                   dir_.File("browser.log")));
    }

    bool BrowserSaid(const std::string& text) {
        return testsupport::Eventually(
            [&] { return testsupport::ReadFile(dir_.File("browser.log")).find(text) != std::string::npos; }, 60000);
    }

    testsupport::NginxPeer nginx_{&fixture_.certs()};
    testsupport::CoturnPeer coturn_;
    testsupport::ChildProcess browser_;
};

// What a person checks first: the device online with its version, a property set and reported back, bad
// input refused in the page and never sent, a service call with its answer, a refusal shown as the answer
// and alone under its filter, a firmware download's progress, a picture's thumbnail, live video and a
// playback from a point of the recordings' time line, both advancing in the page's player; and the
// peer-to-peer view: the browser's offer reaches the device through the console and the broker, the device
// answers with DTLS-SRTP, and the browser decodes past 100 frames of a picture that is not uniform.
TEST_F(DemoWebConsole, PageFollowsTheDeviceAndActsOnIt) {
    const std::string url = StartAll();
    if (HasFatalFailure()) return;
    StartBrowsing(url, "online,property,bad-input,call,refusal,firmware,picture,live,playback,p2p");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(testsupport::Eventually([&] { return !browser_.Running(); }, 280000));
    const std::string steps = testsupport::ReadFile(dir_.File("browser.log"));
    for (const char* step :
         {"online", "property", "bad-input", "call", "refusal", "firmware", "picture", "live", "playback", "p2p"}) {
        EXPECT_NE(steps.find(std::string("step ") + step + ": ok"), std::string::npos)
            << step << "\n" << steps << ConsoleLog()
            << testsupport::CaptureCommand("ls -l '" + nginx_.dir() + "/rec/vod-hls'");
    }
    // Refused in the page: neither reached the device.
    EXPECT_EQ(demo_.Count("WebConsoleBadCall"), 0u);
    EXPECT_EQ(demo_.Count(R"(Request: {"AlarmSwitch")"), 0u) << demo_.Log();
    // The browser's offer reached the device.
    EXPECT_GE(demo_.Count(R"("messageType":"offerSdp","sessionId":"web_)"), 1u) << demo_.Log();
    EXPECT_NE(steps.find("ICE/DTLS connected/connected"), std::string::npos) << steps;
}

// An H.265 camera: the page says plainly that the browser cannot play it and where to watch it instead.
// The device killed and started again: the page, still open, shows it offline and then online again.
TEST_F(DemoWebConsole, PageExplainsH265AndShowsTheDeviceLeavingAndComingBack) {
    const std::string url = StartAll("h265");
    if (HasFatalFailure()) return;
    StartBrowsing(url, "online,h265,offline,back-online");
    ASSERT_TRUE(BrowserSaid("step h265: ok")) << testsupport::ReadFile(dir_.File("browser.log"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(BrowserSaid("step online: ok")) << testsupport::ReadFile(dir_.File("browser.log"));
    demo_.Stop();
    ASSERT_TRUE(BrowserSaid("step offline: ok")) << testsupport::ReadFile(dir_.File("browser.log")) << ConsoleLog();
    StartDemo();
    EXPECT_TRUE(BrowserSaid("step back-online: ok")) << testsupport::ReadFile(dir_.File("browser.log"));
    EXPECT_TRUE(testsupport::Eventually([&] { return !browser_.Running(); }, 30000));
    // The page's server stops with the console.
    Type("quit");
    EXPECT_TRUE(testsupport::Eventually([&] { return !console_.Running(); }, 5000)) << ConsoleLog();
}

// The page's peer-to-peer view against a camera that answers with standard WebRTC: a stand-in for the
// camera's DTLS-SRTP path (tests/peers/dtls_device_peer.py, python3-aiortc) in place of the demo device.
// The page's offer and candidates go through the console and the broker, the answer comes back, and the
// browser decodes a moving picture and shows its figures.
TEST_F(DemoWebConsole, PeerToPeerViewPlaysACameraThatAnswersWithDtlsSrtp) {
    ASSERT_TRUE(nginx_.Start());
    ASSERT_TRUE(coturn_.Start());
    testsupport::ChildProcess camera;
    ASSERT_TRUE(camera.Start({"/usr/bin/python3", testsupport::SourcePath("tests/peers/dtls_device_peer.py"), "--port",
                              std::to_string(fixture_.port()), "--cafile", fixture_.certs().Path("ca.crt"), "--user",
                              tessera::testing::BrokerFixture::kObserverUser, "--password",
                              tessera::testing::BrokerFixture::kObserverPassword, "--product-key",
                              fixture_.device().product_key, "--device-name", fixture_.device().device_name},
                             dir_.File("camera.log")));
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return testsupport::ReadFile(dir_.File("camera.log")).find("listening") != std::string::npos; }, 10000))
        << testsupport::ReadFile(dir_.File("camera.log"));
    StartConsole(nginx_, "--web-port 0 --video-codec h264 --stun-port " + std::to_string(coturn_.port()));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Printed("web console: http://127.0.0.1:"));
    const std::string log = ConsoleLog();
    const size_t at = log.find("web console: ") + 13;
    StartBrowsing(log.substr(at, log.find('\n', at) - at), "p2p");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(BrowserSaid("step p2p: ok: video at"))
        << testsupport::ReadFile(dir_.File("browser.log")) << testsupport::ReadFile(dir_.File("camera.log"));
    EXPECT_TRUE(BrowserSaid("P2P: first picture after ")) << testsupport::ReadFile(dir_.File("browser.log"));
    EXPECT_NE(testsupport::ReadFile(dir_.File("camera.log")).find("got candidate for web_"), std::string::npos);
    EXPECT_TRUE(testsupport::Eventually([&] { return !browser_.Running(); }, 30000));  // its screenshot saved
}

}  // namespace
