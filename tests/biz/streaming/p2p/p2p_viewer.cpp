/*
 * Runs one viewer as a child process and carries its signalling. Start launches the python tool
 * with a free loopback signalling port and an output directory, waits for "ready" in its log, then
 * opens a PeerControl on that same port. Offer, Answer and WaitConnected all go through that
 * connection, so they need a successful Start first. Finished and Summary read the summary file
 * the viewer writes under out, which lives in the viewer's own temporary directory.
 */
#include "p2p_viewer.h"

#include <cjson/cJSON.h>

#include "eventually.h"
#include "peers.h"

namespace p2ptest {

namespace {

// Covers the viewer's python start-up and aioice's checks on a loaded machine.
constexpr int kViewerTimeoutMs = 30000;

}  // namespace

bool P2pViewer::Start() {
    const int port = testsupport::FreeLoopbackPort();
    const std::vector<std::string> argv = {"env", "PYTHONPATH=" + testsupport::SourcePath("tools"), "/usr/bin/python3",
                                           "-m", "p2p_viewer", "ice", "--signal-port", std::to_string(port),
                                           "--out", dir_.File("out"), "--frames", std::to_string(frames_)};
    // Only the first connection to the port is the signalling one: no probing it.
    if (!process_.Start(argv, dir_.File("viewer.log")) ||
        !testsupport::Eventually([&] { return Log().find("ready") != std::string::npos; }, kViewerTimeoutMs / 10)) {
        return false;
    }
    control_ = std::make_unique<webrtc::PeerControl>(port);
    return control_->connected();
}

std::string P2pViewer::Offer() {
    webrtc::Json offer = control_->Read(kViewerTimeoutMs);
    // A read that times out, and a message whose type is not "offer", both give an empty string,
    // which callers take as no offer.
    if (!offer || webrtc::JsonString(offer.get(), "type") != "offer") return std::string();
    return webrtc::JsonString(offer.get(), "sdp");
}

bool P2pViewer::Answer(const std::string& sdp, const std::vector<std::string>& candidates) {
    webrtc::Json answer(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(answer.get(), "type", "answer");
    cJSON_AddStringToObject(answer.get(), "sdp", sdp.c_str());
    cJSON* lines = cJSON_AddArrayToObject(answer.get(), "candidates");
    for (const std::string& line : candidates) cJSON_AddItemToArray(lines, cJSON_CreateString(line.c_str()));
    // The answer is one JSON object: the type, the SDP, and a candidates array with one string per
    // line in the given order.
    return control_->Send(answer.get());
}

bool P2pViewer::WaitConnected() { return control_->WaitEvent("connected", kViewerTimeoutMs) != nullptr; }

// Both conditions must hold, so a process that exited without writing a summary that parses does
// not count as finished.
bool P2pViewer::Finished() { return !process_.Running() && Summary() != nullptr; }

webrtc::Json P2pViewer::Summary() const {
    // cJSON_Parse returns null on text that does not parse, empty text included, so Summary stays
    // null until the viewer has written the file.
    return webrtc::Json(cJSON_Parse(testsupport::ReadFile(dir_.File("out/summary.json")).c_str()), cJSON_Delete);
}

}  // namespace p2ptest
