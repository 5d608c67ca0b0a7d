/*
 * Runs the demo's cloud console as a child shell whose stdin is a named pipe the test writes to,
 * and reads its output from console.log. StartConsole must come before Type, since it opens the
 * pipe's write end; TearDown closes it.
 */
#include "demo_console_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace demotest {

void DemoConsole::TearDown() {
    // Closing the last writer gives the console end of file on its input.
    if (input_ >= 0) close(input_);
}

void DemoConsole::StartConsole(const testsupport::NginxPeer& nginx, const std::string& extra) {
    const std::string fifo = dir_.File("console.in");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // exec makes the shell become the console, so console_ follows the console process itself.
    const std::string command =
        "exec /usr/bin/python3 '" + testsupport::SourcePath("tools/cloud_console.py") + "' --port " +
        std::to_string(fixture_.port()) + " --cafile '" + fixture_.certs().Path("ca.crt") + "' --user " +
        tessera::testing::BrokerFixture::kObserverUser + " --password " +
        tessera::testing::BrokerFixture::kObserverPassword + " --product-key " + fixture_.device().product_key +
        " --device-name " + fixture_.device().device_name + " --rtmp-port " + std::to_string(nginx.rtmp_port()) +
        " --https-port " + std::to_string(nginx.https_port()) + " --www '" + nginx.dir() + "/www' --recordings '" +
        nginx.dir() + "/rec' --device-log '" + media_.File("device.log") + "' --ready-file '" + dir_.File("ready") +
        "' " + extra + " < '" + fifo + "'";
    ASSERT_TRUE(console_.Start({"/bin/sh", "-c", command}, dir_.File("console.log")));
    // Opening a pipe for writing blocks until the console's shell opens it for reading through the
    // < redirect.
    input_ = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(input_, 0);
    ASSERT_TRUE(Printed("listening to the device"));
}

void DemoConsole::StartWithP2p(testsupport::NginxPeer& nginx, testsupport::CoturnPeer& coturn) {
    ASSERT_TRUE(nginx.Start());
    ASSERT_TRUE(coturn.Start());
    StartConsole(nginx, "--stun-port " + std::to_string(coturn.port()) + " --p2p-out '" + dir_.path() + "'");
    // An ASSERT in StartConsole only leaves StartConsole, so the fatal failure is checked here
    // before going on.
    if (HasFatalFailure()) return;
    StartDemo();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Printed("device asked for the time: answered")) << ConsoleLog();
}

void DemoConsole::Type(const std::string& line) {
    const std::string text = line + "\n";
    // The console reads lines, so each command ends with a newline; a short write fails the test.
    ASSERT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

bool DemoConsole::Printed(const std::string& text, int max_ms) {
    return testsupport::Eventually([&] { return ConsoleLog().find(text) != std::string::npos; }, max_ms);
}

std::string DemoConsole::ConsoleLog() const { return testsupport::ReadFile(dir_.File("console.log")); }

}  // namespace demotest
