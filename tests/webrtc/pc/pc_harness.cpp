/*
 * Helpers for peer-connection tests. A SendStreamFactory returns streams that record every call
 * into a shared StreamRecord. An observer keeps candidates and states, and a configuration keeps
 * to loopback only. BrowserOffer builds an offer from a fixture. Negotiate applies a remote offer,
 * requests an answer, applies it locally and waits for ICE gathering to complete. Every wait goes
 * through Pump, which runs factory.ProcessMessages in 10 ms slices until a condition holds or the
 * time runs out. LogLines installs a process-wide log sink once and searches its lines.
 */
#include "pc_harness.h"

#include <algorithm>

#include "base/log.h"
#include "net.h"
#include "peers.h"

namespace webrtc {
namespace {

class RecordingStream : public SendStream {
public:
    // The shared record outlives the stream, so the test can read it after the connection has
    // destroyed the stream.
    explicit RecordingStream(std::shared_ptr<StreamRecord> record) : record_(std::move(record)) {}
    bool OnEncodedImage(EncodedImage& image) override {
        std::lock_guard<std::mutex> lock(record_->mutex);
        // Only the frame length is kept, and every frame is accepted.
        record_->images.push_back(static_cast<int>(image._length));
        return true;
    }
    void SetStorePacketsStatus(bool enable, uint16_t number) override {
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->store.emplace_back(enable, number);
    }
    void OnRtcpPacket(const uint8_t*, size_t) override {
        std::lock_guard<std::mutex> lock(record_->mutex);
        ++record_->rtcp_packets;
    }
    void SetTransportReady(bool ready) override {
        std::lock_guard<std::mutex> lock(record_->mutex);
        record_->ready.push_back(ready);
    }

private:
    std::shared_ptr<StreamRecord> record_;
};

std::mutex g_log_mutex;
std::vector<std::string> g_log_lines;

void CaptureLog(int, const char*, int, const char* text) {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log_lines.push_back(text);
}

}  // namespace

SendStreamFactory RecordingStreams(std::shared_ptr<StreamRecord> record) {
    // The returned factory holds its own copy of the shared pointer. Each stream created appends
    // its config, but env is overwritten, so only the last one is kept.
    return [record](const SendStreamConfig& config, const SendStreamEnvironment& env) -> std::unique_ptr<SendStream> {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->configs.push_back(config);
        record->env = env;
        return std::make_unique<RecordingStream>(record);
    };
}

void RecordingObserver::OnIceCandidate(const IceCandidate* candidate) {
    std::string line;
    candidate->ToString(&line);
    candidates.push_back(line);
    // candidates and mids grow together, one entry per candidate.
    mids.push_back(candidate->sdp_mid());
}

int RecordingObserver::Count(IceConnectionState state) const {
    return static_cast<int>(std::count(states.begin(), states.end(), state));
}

RtcConfiguration LoopbackConfig() {
    RtcConfiguration config;
    config.allowed_host_addresses = {"127.0.0.1"};
    config.remote_policy = RtcConfiguration::RemotePolicy::kLoopbackOnly;
    return config;
}

std::string BrowserOffer(const std::string& ufrag, const std::string& pwd, const std::vector<std::string>& candidates) {
    std::string offer = testsupport::ReadFile(testsupport::SourcePath("tests/webrtc/sdp/fixtures/chromium_recvonly_video.sdp"));
    // Replaces everything between the key and the next CRLF. For example, "a=ice-ufrag:abcd\r\n"
    // with "x" gives "a=ice-ufrag:x\r\n".
    auto replace_value = [&offer](const std::string& key, const std::string& value) {
        size_t pos = offer.find(key);
        size_t end = offer.find("\r\n", pos);
        offer.replace(pos + key.size(), end - pos - key.size(), value);
    };
    replace_value("a=ice-ufrag:", ufrag);
    replace_value("a=ice-pwd:", pwd);
    std::string lines;
    for (const std::string& c : candidates) lines += "a=" + c + "\r\n";
    // 9 is the length of "a=mid:0\r\n", so the candidate lines land right after it, each as "a=" +
    // candidate + CRLF.
    size_t mid = offer.find("a=mid:0\r\n") + 9;
    offer.insert(mid, lines);
    return offer;
}

bool Pump(PeerConnectionFactory& factory, const std::function<bool()>& done, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        // The deadline is checked only between slices, so Pump can overrun it by about one slice.
        if (std::chrono::steady_clock::now() > deadline) return false;
        factory.ProcessMessages(10);
    }
    return true;
}

bool Negotiate(PeerConnectionFactory& factory, PeerConnection& pc, RecordingObserver& observer,
               const std::string& offer, std::string* error) {
    auto description = SessionDescription::Create("offer", offer, error);
    if (!description || !pc.SetRemoteDescription(std::move(description), error)) return false;
    pc.CreateAnswer(&observer);
    // Waits for either an answer or an error from CreateAnswer.
    if (!Pump(factory, [&] { return observer.answer || !observer.error.empty(); })) {
        *error = "no answer";
        return false;
    }
    if (!observer.answer) {
        *error = observer.error;
        return false;
    }
    std::string text;
    observer.answer->ToString(&text);
    // The answer's text is parsed into a new description, which is then applied as the local one.
    if (!pc.SetLocalDescription(SessionDescription::Create("answer", text, error), error)) return false;
    // Only the latest gathering state counts, and it must be kComplete.
    if (!Pump(factory, [&] { return !observer.gathering.empty() && observer.gathering.back() == IceGatheringState::kComplete; })) {
        *error = "gathering did not complete";
        return false;
    }
    return true;
}

void AddVideoStream(PeerConnectionFactory& factory, PeerConnection& pc) {
    auto stream = factory.CreateLocalMediaStream("stream_label0");
    stream->AddTrack(factory.CreateVideoTrack("video_label0"));
    pc.AddStream(stream);
}

LogLines::LogLines() {
    // The static local is initialised once per process, so later LogLines objects do not reinstall
    // the sink. Captured lines are never cleared, so they build up across tests.
    static const bool installed = [] {
        SetLogSink(&CaptureLog);
        SetMinLogSeverity(LS_INFO);
        return true;
    }();
    (void)installed;
}

bool LogLines::Has(const std::string& text) const {
    std::lock_guard<std::mutex> lock(g_log_mutex);
    // Only an exact whole-line match counts.
    return std::find(g_log_lines.begin(), g_log_lines.end(), text) != g_log_lines.end();
}

}  // namespace webrtc
