// The cloud console of the demo (tools/cloud_console.py) against the real device program: each command
// typed, the answer it prints, as a person running the demo sees it.
#include <unistd.h>

#include <string>

#include "demo_console_fixture.h"
#include "media_reader.h"
#include "net.h"
#include "text.h"

namespace {

using demotest::DemoConsole;
using testsupport::ReadFile;

TEST_F(DemoConsole, CommandsReachTheDeviceAndTheAnswersArePrinted) {
    testsupport::NginxPeer nginx(&fixture_.certs());
    ASSERT_TRUE(nginx.Start());
    // The console listens before the device starts: it hears the device's first reports and answers its
    // time request.
    StartConsole(nginx);
    if (HasFatalFailure()) return;
    EXPECT_EQ(access(dir_.File("ready").c_str(), F_OK), 0);
    StartDemo();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Printed("device monitor: IpcVersion")) << ConsoleLog();
    EXPECT_TRUE(Printed(R"(device reports property {"StorageTotalCapacity":"128.000"})")) << ConsoleLog();
    ASSERT_TRUE(Printed("device asked for the time: answered")) << ConsoleLog();
    EXPECT_TRUE(demo_.WaitForCount("Current Timestamp: ", 1)) << demo_.Log();

    Type("records");
    EXPECT_TRUE(Printed(R"(: {"RecordList":[{"FileName":"YWFjX2gyNjVfNzY4")")) << ConsoleLog();
    Type("month 202612");
    EXPECT_TRUE(Printed(R"(: {"RecordFlags":"1000000000100000000000000001000"})")) << ConsoleLog();
    Type("set MicSwitch 1");
    EXPECT_TRUE(Printed(R"(device reports property {"MicSwitch":1})")) << ConsoleLog();

    Type("live");
    ASSERT_TRUE(testsupport::Eventually([&] { return ReadFile(nginx.RecordPath("cam")).size() > 20000; }, 6000))
        << demo_.Log();
    Type("check");
    EXPECT_TRUE(Printed(" at 320x180")) << ConsoleLog();
    EXPECT_EQ(ConsoleLog().find("decoder said"), std::string::npos) << ConsoleLog();

    // From 4 s in: the second recording, the sub stream's size, through the scripted playback relay.
    Type("playback 4");
    ASSERT_TRUE(testsupport::Eventually([&] { return ReadFile(nginx.dir() + "/rec/vod.flv").size() > 5000; }, 6000))
        << ConsoleLog() << demo_.Log();
    Type("check vod");
    EXPECT_TRUE(Printed(" at 192x108")) << ConsoleLog();

    Type("picture");
    EXPECT_TRUE(Printed(", a JPEG")) << ConsoleLog() << demo_.Log();
    Type("firmware 9.9.9");
    EXPECT_TRUE(Printed(R"(device firmware: progress {"id":0,"params":{"step":"100")")) << ConsoleLog();

    Type("quit");
    EXPECT_TRUE(testsupport::Eventually([&] { return !console_.Running(); }, 3000));
}

// Commands the device refuses: the console follows the device's output and says which command was refused
// and why, as the device logged it.
TEST_F(DemoConsole, RefusedCommandsAreShownWithTheDevicesReason) {
    testsupport::NginxPeer nginx(&fixture_.certs());
    ASSERT_TRUE(nginx.Start());
    StartConsole(nginx);
    if (HasFatalFailure()) return;
    StartDemo();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Printed("device asked for the time: answered")) << ConsoleLog();

    Type(R"(raw thing/service/StartPushStreaming {"id":"1","version":"1.0","params":{)");
    EXPECT_TRUE(Printed("device refused the message on thing/service/StartPushStreaming (sent ")) << ConsoleLog();
    EXPECT_TRUE(Printed("): not JSON")) << ConsoleLog();
    Type(R"(call StartPushStreaming "rtmp://127.0.0.1/live")");
    EXPECT_TRUE(Printed(R"(): member "params" of the wrong type)")) << ConsoleLog() << demo_.Log();
    Type("call StopVoiceIntercom");
    EXPECT_TRUE(Printed("): unknown service")) << ConsoleLog() << demo_.Log();
    Type("call PanTiltZoom");
    EXPECT_TRUE(Printed("): not a service of this device")) << ConsoleLog() << demo_.Log();
    EXPECT_EQ(testsupport::Occurrences(ConsoleLog(), "device refused"), 4) << ConsoleLog();
    EXPECT_NE(ConsoleLog().find("device refused StopVoiceIntercom (10"), std::string::npos) << ConsoleLog();

    Type("quit");
    EXPECT_TRUE(testsupport::Eventually([&] { return !console_.Running(); }, 3000));
}

// The demo started with its recordings played file by file: "playback" from 1 s in gets the rest of the
// first recording and all of the second, each at its own size, and every picture decodes.
TEST_F(DemoConsole, PlaybackAcrossRecordingFilesDecodes) {
    testsupport::NginxPeer nginx(&fixture_.certs());
    ASSERT_TRUE(nginx.Start());
    StartConsole(nginx);
    if (HasFatalFailure()) return;
    StartDemo({"--record-mode", "file"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Printed("device asked for the time: answered")) << ConsoleLog();

    Type("playback 1");
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            return ReadFile(nginx.dir() + "/rec/vod-relay.txt").find("NetStream.VOD.Complete") != std::string::npos;
        },
        2000))
        << demo_.Log();
    Type("check vod");
    EXPECT_TRUE(Printed(" at 320x180")) << ConsoleLog();
    EXPECT_TRUE(Printed(" at 192x108")) << ConsoleLog();
    EXPECT_TRUE(Printed("the device said the playback is complete")) << ConsoleLog();
    EXPECT_EQ(ConsoleLog().find("decoder said"), std::string::npos) << ConsoleLog();
    Type("quit");
    EXPECT_TRUE(testsupport::Eventually([&] { return !console_.Running(); }, 3000));
}

// "live" through a relay that stops reading for 15 s on its first connection: the device ends that push for
// a failed send (1011) and the console asks for the push again, as the real cloud does; it goes on through
// a new connection.
TEST_F(DemoConsole, ALivePushEndedByAFailedSendIsAskedForAgain) {
    testsupport::NginxPeer nginx(&fixture_.certs());
    ASSERT_TRUE(nginx.Start());
    const int proxy_port = testsupport::FreeLoopbackPort();
    testsupport::ChildProcess proxy;
    ASSERT_TRUE(proxy.Start({"/usr/bin/python3", testsupport::SourcePath("tests/peers/pausing_tcp_proxy.py"),
                             std::to_string(proxy_port), std::to_string(nginx.rtmp_port()), "100000", "15",
                             dir_.File("pause.txt")},
                            dir_.File("proxy.log")));
    ASSERT_TRUE(testsupport::WaitForTcpPort(proxy_port, 10000));
    StartConsole(nginx, "--rtmp-port " + std::to_string(proxy_port));
    if (HasFatalFailure()) return;
    StartDemo();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Printed("device asked for the time: answered")) << ConsoleLog();

    Type("live");
    ASSERT_TRUE(testsupport::Eventually([&] { return ReadFile(dir_.File("pause.txt")).find("paused") == 0; }, 15000))
        << demo_.Log();
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return ConsoleLog().find("the live push ended with 1011: asking for it again") != std::string::npos; },
        15000))
        << ConsoleLog() << demo_.Log();
    // The second push starts while the first connection is still stalled.
    EXPECT_TRUE(demo_.WaitForCount("startPushStreamingCallback:", 2)) << demo_.Log();
    EXPECT_EQ(ReadFile(dir_.File("pause.txt")).find("resumed"), std::string::npos);
    Type("quit");
    EXPECT_TRUE(testsupport::Eventually([&] { return !console_.Running(); }, 3000));
}

// "p2p": a viewer started by the console watches the camera peer to peer, through the broker and coturn,
// and its file decodes.
TEST_F(DemoConsole, P2pCommandWatchesTheCamera) {
    testsupport::NginxPeer nginx(&fixture_.certs());
    testsupport::CoturnPeer coturn;
    StartWithP2p(nginx, coturn);
    if (HasFatalFailure()) return;

    Type("p2p 2");
    EXPECT_TRUE(Printed("device p2p: p2pConnected for viewer_")) << ConsoleLog() << demo_.Log();
    EXPECT_TRUE(Printed(", a key frame")) << ConsoleLog();
    ASSERT_TRUE(Printed("/viewer.mkv\n")) << ConsoleLog();
    const std::string log = ConsoleLog();
    const size_t at = log.find(": wrote ") + 8;
    const std::string file = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(facadetest::DecodeErrors(file), "") << file;
    EXPECT_TRUE(Printed("device p2p: p2pStopped for viewer_")) << ConsoleLog();

    Type("quit");
    EXPECT_TRUE(testsupport::Eventually([&] { return !console_.Running(); }, 3000));
}

// Viewers of a camera that already pushes live to the relay, given coturn by the name "localhost": one
// that joins sees the picture from a key frame; a web viewer of this H.265 camera is told by the device
// why it sees nothing; a viewer that comes back with its session while its first connection lingers is
// the one served.
TEST_F(DemoConsole, P2pViewersOfARunningLivePush) {
    testsupport::NginxPeer nginx(&fixture_.certs());
    testsupport::CoturnPeer coturn;
    StartWithP2p(nginx, coturn);
    if (HasFatalFailure()) return;
    Type("live");
    ASSERT_TRUE(testsupport::Eventually([&] { return ReadFile(nginx.RecordPath("cam")).size() > 20000; }, 6000))
        << demo_.Log();

    Type("p2p 2 joiner");
    EXPECT_TRUE(Printed("p2p joiner: first picture ")) << ConsoleLog() << demo_.Log();
    EXPECT_TRUE(Printed("p2p joiner: wrote " + dir_.File("joiner/viewer.mkv"))) << ConsoleLog();
    EXPECT_NE(ConsoleLog().find(", a key frame"), std::string::npos) << ConsoleLog();
    EXPECT_EQ(facadetest::DecodeErrors(dir_.File("joiner/viewer.mkv")), "");
    // The console names coturn "localhost": the device looked the name up and asked it.
    EXPECT_NE(demo_.Log().find("OnIceCandidate, type is stun , ip is 127.0.0.1"), std::string::npos);

    Type("p2p web 2");
    EXPECT_TRUE(Printed("device: web viewer web_")) << ConsoleLog();
    EXPECT_TRUE(Printed(" gets no picture: the camera sends H.265, which a web viewer cannot play")) << ConsoleLog();

    Type("p2p 30 again");
    ASSERT_TRUE(Printed("device p2p: p2pConnected for again")) << ConsoleLog() << demo_.Log();
    Type("p2p 2 again");
    EXPECT_TRUE(Printed("p2p again: wrote " + dir_.File("again-2/viewer.mkv"))) << ConsoleLog() << demo_.Log();
    EXPECT_EQ(facadetest::DecodeErrors(dir_.File("again-2/viewer.mkv")), "");
    EXPECT_NE(demo_.Log().find("session offers again, closing connId="), std::string::npos);

    Type("quit");
    EXPECT_TRUE(testsupport::Eventually([&] { return !console_.Running(); }, 3000));
}

}  // namespace
