// The demo device program as a child process, run from a directory of media files under the default names.
#pragma once

#include <string>
#include <vector>

#include "broker_fixture.h"
#include "eventually.h"
#include "net.h"
#include "process.h"

namespace demotest {

// A made-up identity; the secret is Base64 of 32 bytes, as the push URL signature needs.
tessera::testing::TestDevice DemoDevice();

// A directory with the camera's default files: the main stream and first recording (320x180), the sub
// stream and second recording (192x108), 3 s each, and the picture. Other test media sets
// (camtest::TestMedia) may stand in for the main and the sub stream under the default names.
class DemoMediaDir {
public:
    bool Make(const std::string& main_set = "h265_aac", const std::string& sub_set = "h265_aac_sub");
    std::string File(const std::string& name) const { return dir_.File(name); }
    const std::string& path() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
};

class DemoProgram {
public:
    // Starts the demo in dir with the device identity and these further arguments; its output goes to
    // dir/device.log.
    bool Start(const std::string& dir, const tessera::testing::TestDevice& device,
               const std::vector<std::string>& extra);
    // The broker options for a broker on port trusting ca_path.
    static std::vector<std::string> BrokerArgs(int port, const std::string& ca_path);
    std::string Log() const;
    // How often text occurs in the output so far.
    size_t Count(const std::string& text) const;
    bool WaitForCount(const std::string& text, size_t count, int max_ms = 60000) const;
    bool WaitForExit(int max_ms = 60000);
    void Stop() { process_.Stop(); }
    pid_t pid() const { return process_.pid(); }

private:
    std::string log_path_;
    testsupport::ChildProcess process_;
};

// The command line of the peer-to-peer viewer (tools/p2p_viewer) playing cloud and viewer through the
// broker for session, with STUN on 127.0.0.1:stun_port, writing into out_dir.
std::vector<std::string> CloudViewerArgs(const tessera::testing::BrokerFixture& broker, int stun_port,
                                         const std::string& session, const std::string& out_dir);

}  // namespace demotest
