// What the end-to-end tests against the Python viewer (tools/p2p_viewer) share, whichever way the media
// travels: real H.264 or H.265 from ffmpeg with AAC or G.711A audio, fed as a camera would, and the
// check that the viewer rebuilt every frame byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "api/encoded_image.h"
#include "media_reader.h"
#include "net.h"
#include "process.h"

namespace webrtc {

struct InjectedFrame {
    std::vector<uint8_t> data;
    bool audio = false;
    bool key = false;
    int64_t time_ms = 0;
};

struct ViewerScenario {
    const char* name;
    facadetest::VideoCodec codec;
    RTC_ENC_TYPE audio;
    int audio_channel;  // as the P2P module passes it: 0 mono, 1 stereo
    double drop;        // share of RTP the viewer loses on purpose
    bool rtx;           // a retransmission payload type negotiated
};

// The viewer as a child process: python3 -m p2p_viewer with mode_args (its front and that front's
// options), the scenario's loss, a PLI at the start, its output in out(), exiting after frames frames.
class ViewerProcess {
public:
    ViewerProcess(const testsupport::TempDir& dir) : dir_(dir) {}
    // Returns once the viewer is ready to receive (false when it did not start).
    bool Start(const ViewerScenario& s, size_t frames, const std::vector<std::string>& mode_args);
    bool Running() { return process_.Running(); }
    std::string log() const { return testsupport::ReadFile(dir_.File("viewer.log")); }
    std::string out() const { return dir_.File("viewer"); }

private:
    const testsupport::TempDir& dir_;
    testsupport::ChildProcess process_;
};

// Four seconds of video at 25 fps and audio at its own frame duration, merged in time order.
std::vector<InjectedFrame> MakeFrames(const ViewerScenario& s, const testsupport::TempDir& dir);
EncodedImage Image(const ViewerScenario& s, const InjectedFrame& frame);

// Hands every frame to send at 2.5 times real time (a full pacer queue refuses a frame whole, so a
// refused one is tried again), then keeps a live stream going until viewer_done, so that losses at the
// end are noticed and repaired too. False with a fatal test failure when a frame is never taken.
bool FeedUntilViewerDone(const ViewerScenario& s, const std::vector<InjectedFrame>& frames,
                         const std::function<bool(EncodedImage&)>& send, const std::function<bool()>& viewer_done);

// Checks what the viewer wrote in out (video.es, audio.es, summary.json): every frame byte for byte with
// its flags, marked packets decrypted, sender reports seen, losses repaired, video decodable. Returns the
// number of packets the viewer lost on purpose.
double ExpectViewerRebuiltEveryFrame(const ViewerScenario& s, const std::vector<InjectedFrame>& frames,
                                     const std::string& out);

}  // namespace webrtc
