/*
 * Runs one viewer connection from the signalling thread. It applies one offer, builds one answer
 * and then starts the network-thread IceTransport with the sockets, streams and DTLS that the
 * offer and the local stream imply. Work for the transport is posted to the network thread, and
 * the shared_ptr in each task keeps the transport alive until the task has run. Events from the
 * transport come back as posts to the signalling thread that run only while alive_ still exists.
 * The required order is SetRemoteDescription, then CreateAnswer, then SetLocalDescription;
 * AddStream must come before the local description is applied.
 */
#include "pc/peer_connection.h"

#include <atomic>
#include <cstdio>
#include <random>

#include "base/log.h"
#include "net/host_addresses.h"
#include "pc/peer_connection_factory.h"

namespace webrtc {
namespace {

// RFC 8839 5.4: ice-char; 4+ characters of user fragment, 22+ of password (24 bits each more than needed).
std::string RandomIceString(std::mt19937& random, size_t len) {
    // With 64 characters, random() % 64 is uniform, since 2^32 is a multiple of 64.
    static const char kIceChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(len, 'a');
    for (char& c : out) c = kIceChars[random() % 64];
    return out;
}

// Texts from the viewer waiting for the signalling thread; more are dropped, so that a viewer cannot
// grow the queue of a busy signalling thread without bound.
constexpr int kMaxQueuedTexts = 64;

// Draws again until the value is nonzero, so an SSRC of 0 never occurs.
uint32_t RandomSsrc(std::mt19937& random) {
    uint32_t ssrc = 0;
    while (ssrc == 0) ssrc = random();
    return ssrc;
}

}  // namespace

// Local credentials are 8 and 24 ice-chars, as the RFC comment above allows. The same ufrag and
// password go both into the answer and into the ICE agent, so the agent checks what the viewer was
// told.
PeerConnection::PeerConnection(std::shared_ptr<FactoryCore> core, const RtcConfiguration& config,
                               PeerConnectionObserver* observer)
    : core_(std::move(core)), signaling_(core_->signaling), config_(config), observer_(observer) {
    std::mt19937 random(std::random_device{}());
    local_ufrag_ = RandomIceString(random, 8);
    local_pwd_ = RandomIceString(random, 24);
    answer_params_.ice_ufrag = local_ufrag_;
    answer_params_.ice_pwd = local_pwd_;
    // Shifting one 32-bit draw left by 31 and XORing in a second spreads the session id over 63
    // bits.
    answer_params_.session_id = (static_cast<uint64_t>(random()) << 31) ^ random();
    answer_params_.ssrc = RandomSsrc(random);
    answer_params_.rtx_ssrc = RandomSsrc(random);
    answer_params_.cname = RandomIceString(random, 16);

    IceAgentConfig ice;
    ice.local_ufrag = local_ufrag_;
    ice.local_pwd = local_pwd_;
    ice.stun_servers = StunServersOf(config_);
    ice.stun_username = config_.stun_username;
    ice.stun_password = config_.stun_password;
    ice.remote_allowed = EffectiveRemotePolicy(config_);
    // The transport shares the stream table with this connection, which GetICEType reads from the
    // signalling thread.
    transport_ = std::make_shared<IceTransport>(&core_->network, std::move(ice), streams_, MakeEvents());
    transport_weak_ = transport_;
}

PeerConnection::~PeerConnection() { Close(); }

// alive_ is reset in Close, so tasks still queued after that are skipped instead of touching a
// closed connection.
void PeerConnection::PostToSignaling(std::function<void()> task) {
    std::weak_ptr<bool> alive = alive_;
    signaling_->PostTask([alive, task = std::move(task)] {
        if (alive.lock()) task();
    });
}

void PeerConnection::PostToTransport(std::function<void(IceTransport&)> task) {
    // After Close has moved transport_ away, later transport work is silently dropped.
    if (!transport_) return;
    core_->network.PostTask([transport = transport_, task = std::move(task)] { task(*transport); });
}

TransportEvents PeerConnection::MakeEvents() {
    // Raised on the network thread; they only post, and the posted work checks that this connection lives.
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<SignalingQueue> signaling = signaling_;
    auto post = [alive, signaling](std::function<void()> task) {
        signaling->PostTask([alive, task = std::move(task)] {
            if (alive.lock()) task();
        });
    };
    TransportEvents events;
    // Each callback captures this; that is safe only because post runs the inner task after
    // checking alive.
    events.on_state = [this, post](IceConnectionState state) { post([this, state] { observer_->OnIceConnectionChange(state); }); };
    events.on_candidate = [this, post](const Candidate& c) { post([this, c] { EmitCandidate(c); }); };
    events.on_gathering_done = [this, post] { post([this] { observer_->OnIceGatheringChange(IceGatheringState::kComplete); }); };
    events.on_key_frame_request = [this, post](int channel) { post([this, channel] { observer_->OnKeyFrameRequest(channel); }); };
    auto queued = std::make_shared<std::atomic<int>>(0);
    auto dropped = std::make_shared<std::atomic<int>>(0);
    // fetch_add returns the count before this text. With 64 texts already queued, the 65th sees
    // 64, gives its slot back and is dropped. Each delivered text frees its slot on the signalling
    // thread.
    events.on_text = [this, post, queued, dropped](const std::string& text) {
        if (queued->fetch_add(1) >= kMaxQueuedTexts) {
            queued->fetch_sub(1);
            RTC_LOG(LS_WARNING) << "text from the viewer dropped, " << ++*dropped << " so far";
            return;
        }
        post([this, text, queued] {
            queued->fetch_sub(1);
            observer_->OnStunMessage(text);
        });
    };
    return events;
}

void PeerConnection::EmitCandidate(const Candidate& candidate) {
    if (candidate.protocol != "udp") return;
    IceCandidate ice(video_ ? video_->mid : std::string("0"), video_ ? static_cast<int>(video_->mline_index) : 0, candidate);
    observer_->OnIceCandidate(&ice);
}

bool PeerConnection::AddStream(std::shared_ptr<MediaStream> stream) {
    // Streams can only be added before the answer is applied, and labels must be unique. Only the
    // first stream's first track is used for sending.
    if (!stream || local_applied_) return false;
    for (const auto& existing : streams_added_) {
        if (existing->label() == stream->label()) return false;
    }
    streams_added_.push_back(std::move(stream));
    return true;
}

bool PeerConnection::SetRemoteDescription(std::unique_ptr<SessionDescription> offer, std::string* error) {
    // Exactly one offer is accepted, and the error text says whether one was already applied.
    if (!offer || offer->type() != "offer" || remote_) {
        *error = remote_ ? "an offer was already applied" : "only an offer can be the remote description";
        return false;
    }
    VideoSelection selection;
    video_error_.clear();
    // A failed video selection does not fail this call; the error is kept and returned by
    // CreateAnswer instead. The ICE credentials then come from the first media section.
    if (SelectVideo(offer->sdp(), &selection, &video_error_)) video_ = selection;
    const SdpMediaSection& media = offer->sdp().media[video_ ? video_->mline_index : 0];
    if (media.ice_ufrag.empty() || media.ice_pwd.empty()) {
        *error = "the offer has no ICE credentials";
        return false;
    }
    if (!ChoosePath(media, error)) return false;
    // Video that does not fit is only logged here; StreamConfigs then creates no stream, so the
    // connection still forms without video.
    if (path_ == MediaPath::kStandard && video_ && !video_->stream_fits) {
        RTC_LOG(LS_WARNING) << "the browser offers no H.264 format with packetization-mode 1 for the camera's "
                            << "Constrained Baseline stream; the answer names payload type " << video_->payload_type
                            << " and no video is sent";
    }
    std::string ufrag = media.ice_ufrag, pwd = media.ice_pwd;
    std::vector<Candidate> candidates = media.candidates;
    bool done = media.end_of_candidates;
    // Values are copied into the task because the offer is moved into remote_ and then read on the
    // signalling thread.
    PostToTransport([ufrag, pwd, candidates, done](IceTransport& t) {
        t.agent().SetRemoteCredentials(ufrag, pwd);
        for (const Candidate& c : candidates) t.agent().AddRemoteCandidate(c);
        if (done) t.agent().SetRemoteGatheringDone();
        t.Refresh();
    });
    remote_ = std::move(offer);
    return true;
}

bool PeerConnection::ChoosePath(const SdpMediaSection& video, std::string* error) {
    MediaPath path = ChooseMediaPath(video);
    // The standard path needs both a DTLS role the offer's a=setup allows and a device
    // certificate. path_ and the answer's fingerprint change only once both checks pass.
    if (path == MediaPath::kStandard && !AnswerDtlsRole(video.setup, &dtls_role_)) {
        *error = "the offer's a=setup:" + video.setup + " leaves the device no DTLS role";
        return false;
    }
    if (path == MediaPath::kStandard && !core_->certificate) {
        *error = "a browser's offer needs DTLS, and the device has no certificate";
        return false;
    }
    path_ = path;
    RTC_LOG(LS_INFO) << "media path: " << MediaPathName(path_);
    if (path_ == MediaPath::kStandard) {
        answer_params_.fingerprint = core_->certificate->FingerprintAttribute();
        answer_params_.setup = AnswerSetup(dtls_role_);
    }
    return true;
}

void PeerConnection::CreateAnswer(CreateSessionDescriptionObserver* observer) {
    if (observer == nullptr) return;
    // Error precedence: a missing offer first, then the kept video selection error.
    std::string error = !remote_ ? "no remote offer" : video_ ? std::string() : video_error_;
    std::unique_ptr<SessionDescription> answer;
    if (error.empty()) {
        answer_params_.stream_label = streams_added_.empty() ? "-" : streams_added_[0]->label();
        answer_params_.track_id = streams_added_.empty() || streams_added_[0]->video_tracks().empty()
                                      ? "-"
                                      : streams_added_[0]->video_tracks()[0]->id();
        answer = SessionDescription::Create("answer", WriteAnswer(remote_->sdp(), *video_, answer_params_), &error);
    }
    // Wrapped in a shared_ptr because std::function needs a copyable task. The observer always
    // hears on the signalling thread later, never within this call, even on failure.
    auto shared = std::make_shared<std::unique_ptr<SessionDescription>>(std::move(answer));
    PostToSignaling([observer, shared, error] {
        if (*shared) {
            observer->OnSuccess(std::move(*shared));
        } else {
            observer->OnFailure(error);
        }
    });
}

std::vector<SendStreamConfig> PeerConnection::StreamConfigs() const {
    std::vector<SendStreamConfig> configs;
    if (streams_added_.empty() || streams_added_[0]->video_tracks().empty()) return configs;
    // RFC 6184 packets need a format the browser decodes the stream with; the native format has no such need.
    if (path_ == MediaPath::kStandard && !video_->stream_fits) return configs;
    SendStreamConfig config;
    // A track id without a channel number gives -1, which is mapped to channel 0.
    config.channel = std::max(0, streams_added_[0]->video_tracks()[0]->channel());
    config.ssrc = answer_params_.ssrc;
    config.payload_type = video_->payload_type;
    config.rtx_payload_type = video_->rtx_payload_type;
    // No RTX SSRC is signalled when the offer had no RTX payload type (negative).
    config.rtx_ssrc = video_->rtx_payload_type >= 0 ? answer_params_.rtx_ssrc : 0;
    config.standard = path_ == MediaPath::kStandard;
    // The stream key is the first key.size() characters of the local ICE password. Precondition:
    // the key is at most the password's 24 characters.
    std::copy(local_pwd_.begin(), local_pwd_.begin() + config.key.size(), config.key.begin());
    configs.push_back(config);
    return configs;
}

std::optional<DtlsTransportConfig> PeerConnection::DtlsConfig() const {
    if (path_ != MediaPath::kStandard) return std::nullopt;
    // Precondition: a standard path and a video selection; SetLocalDescription checks video_
    // before calling this.
    const SdpFingerprint& fingerprint = remote_->sdp().media[video_->mline_index].fingerprint;
    DtlsTransportConfig config;
    config.role = dtls_role_;
    config.certificate = core_->certificate;
    config.remote_algorithm = fingerprint.algorithm;
    config.remote_digest = fingerprint.digest;
    return config;
}

bool PeerConnection::SetLocalDescription(std::unique_ptr<SessionDescription> answer, std::string* error) {
    if (!answer || answer->type() != "answer" || !remote_ || !video_ || local_applied_) {
        *error = "the local description must be this connection's answer to an applied offer";
        return false;
    }
    // Set before the work is posted, so a second answer is refused even if this one's start is
    // still pending.
    local_applied_ = true;
    RTC_LOG(LS_SENSITIVE) << "ice_pwd=" << local_pwd_;
    std::vector<SocketAddress> hosts = HostAddresses(EffectiveHostAddresses(config_));
    std::vector<SendStreamConfig> configs = StreamConfigs();
    SendStreamFactory factory = core_->send_stream_factory;
    std::optional<DtlsTransportConfig> dtls = DtlsConfig();
    // UseDtls runs before Start in the same task, as the transport requires for holding streams
    // until SRTP keys exist.
    PostToTransport([hosts, configs, factory, dtls](IceTransport& t) {
        if (dtls) t.UseDtls(*dtls);
        t.Start(hosts, configs, factory);
        t.Refresh();
    });
    observer_->OnIceGatheringChange(IceGatheringState::kGathering);
    return true;
}

bool PeerConnection::AddIceCandidate(const IceCandidate* candidate) {
    if (candidate == nullptr || !remote_ || !transport_) return false;
    const Candidate& c = candidate->candidate();
    SocketAddress address;
    auto allowed = EffectiveRemotePolicy(config_);
    // A candidate is refused unless it is UDP, has a numeric address and passes the configured
    // remote policy, when there is one; host names never parse.
    if (c.protocol != "udp" || !SocketAddress::Parse(c.address, c.port, &address) || (allowed && !allowed(address))) {
        return false;
    }
    PostToTransport([c](IceTransport& t) {
        t.agent().AddRemoteCandidate(c);
        t.Refresh();
    });
    return true;
}

bool PeerConnection::GetICEType(char* type) const {
    std::string text = streams_->ice_type();
    if (type == nullptr || text.empty()) return false;
    // Precondition: type holds at least 32 bytes; a longer ICE type is truncated to 31 characters
    // plus the terminator.
    std::snprintf(type, 32, "%s", text.c_str());
    return true;
}

void PeerConnection::SendStunMessage(const std::string& text) {
    // The weak pointer lets a pending text see a transport that has already gone, logging the drop
    // instead of keeping the transport alive.
    core_->network.PostTask([weak = transport_weak_, text] {
        auto transport = weak.lock();
        if (!transport || !transport->agent().SendText(text)) RTC_LOG(LS_WARNING) << "no selected pair to carry the text";
    });
}

void PeerConnection::Close() {
    if (!transport_) return;
    // alive_ is reset first so any signalling task still queued is skipped. Moving transport_ into
    // the task makes later calls no-ops, and Close runs only once, on the network thread.
    alive_.reset();
    // The transport ends on the network thread, which owns its sockets.
    core_->network.PostTask([transport = std::move(transport_)] { transport->Close(); });
}

}  // namespace webrtc
