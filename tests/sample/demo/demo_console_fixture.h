// The cloud console of the demo (tools/cloud_console.py) as a child process beside the demo device: the test
// types its commands into a named pipe and reads what it prints.
#pragma once

#include <string>

#include "demo_cloud_fixture.h"

namespace demotest {

class DemoConsole : public DemoCloud {
protected:
    void TearDown() override;

    // Starts the console against nginx and waits until it listens to the device; extra: further options.
    void StartConsole(const testsupport::NginxPeer& nginx, const std::string& extra = "");
    // The relay, coturn as the STUN server of the console's viewers, the console and the connected device.
    void StartWithP2p(testsupport::NginxPeer& nginx, testsupport::CoturnPeer& coturn);
    void Type(const std::string& line);
    // Whether the console printed text within max_ms.
    bool Printed(const std::string& text, int max_ms = 6000);
    std::string ConsoleLog() const;

    testsupport::ChildProcess console_;
    int input_ = -1;
};

}  // namespace demotest
