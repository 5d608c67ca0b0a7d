// One viewer as a child process: tools/p2p_viewer over ICE on 127.0.0.1, speaking its JSON-lines
// signalling to the test, which carries the offer and the answer to and from the SDK as the cloud would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net.h"
#include "peer_control.h"
#include "process.h"

namespace p2ptest {

class P2pViewer {
public:
    // The viewer exits once it has rebuilt frames frames (video and audio).
    explicit P2pViewer(size_t frames) : frames_(frames) {}
    // Starts the process and opens its signalling; false when it did not come up.
    bool Start();
    // The viewer's offer; empty when none came.
    std::string Offer();
    bool Answer(const std::string& sdp, const std::vector<std::string>& candidates);
    bool WaitConnected();
    // Whether the viewer has ended after rebuilding every frame it was to get.
    bool Finished();
    // SIGKILL, as a viewer's machine vanishing.
    void Kill() { process_.Kill(); }
    void Stop() { process_.Stop(); }

    std::string video_path() const { return dir_.File("out/video.es"); }
    // What the viewer rebuilt, from its summary (null until it has ended).
    webrtc::Json Summary() const;
    std::string Log() const { return testsupport::ReadFile(dir_.File("viewer.log")); }

private:
    const size_t frames_;
    testsupport::TempDir dir_;
    testsupport::ChildProcess process_;
    std::unique_ptr<webrtc::PeerControl> control_;
};

}  // namespace p2ptest
