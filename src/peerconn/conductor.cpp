#include "conductor.h"

#include <cstring>

#include "answer_extdata.h"
#include "base/log.h"
#include "frame_image.h"
#include "ip_text.h"
#include "signal_json.h"

namespace peerconn {

Conductor::Conductor(webrtc::PeerConnectionFactory* factory, ConductorParams params)
    : factory_(factory), params_(std::move(params)), from_web_(IsWebSession(params_.session)) {}

Conductor::~Conductor() {
    RTC_LOG(LS_INFO) << "Conductor::~Conductor";
    // Closes the connection before this observer goes.
    peer_connection_.reset();
}

void Conductor::SetCoturnInfo(const std::vector<std::string>& ips, const std::string& port) {
    for (const std::string& ip : ips) {
        RTC_LOG(LS_INFO) << "SetCoturnInfo, coturn ip=" << ip << ", port=" << port;
        if (ip != "null" && port != "0") ice_server_uris_.push_back("stun:" + ip + ":" + port);
    }
}

int Conductor::OnMessageFromPeer(const cJSON* params, bool is_sdp) {
    return is_sdp ? HandleOffer(params) : HandleCandidate(params);
}

bool Conductor::InitializePeerConnection() {
    if (factory_ == nullptr) return false;
    webrtc::RtcConfiguration config;
    config.ice_servers = ice_server_uris_;
    config.stun_username = params_.stun_user;
    config.stun_password = params_.stun_password;
    if (params_.loopback_only) config.remote_policy = webrtc::RtcConfiguration::RemotePolicy::kLoopbackOnly;
    peer_connection_ = factory_->CreatePeerConnection(config, this);
    if (!peer_connection_) return false;
    AddStreams();
    begin_send_.store(true, std::memory_order_release);
    return true;
}

void Conductor::AddStreams() {
    for (int i = 0; i < params_.total_channel; ++i) {
        auto stream = factory_->CreateLocalMediaStream("stream_label" + std::to_string(i));
        stream->AddTrack(factory_->CreateVideoTrack("video_label" + std::to_string(i)));
        if (!peer_connection_->AddStream(stream)) RTC_LOG(LS_ERROR) << "Adding stream to PeerConnection failed";
    }
}

int Conductor::HandleOffer(const cJSON* params) {
    if (!peer_connection_ && !InitializePeerConnection()) {
        RTC_LOG(LS_ERROR) << "Failed to initialize our PeerConnection instance";
        params_.host->SignOut();
        return -1;
    }
    RTC_LOG(LS_INFO) << "recv sdp";
    const char* sdp = StringMember(params, "sdp");
    if (sdp == nullptr) return -1;
    std::string error;
    auto offer = webrtc::SessionDescription::Create("offer", sdp, &error);
    if (!offer) {
        RTC_LOG(LS_ERROR) << "Can't parse received session description message. " << error;
        return -1;
    }
    if (!peer_connection_->SetRemoteDescription(std::move(offer), &error)) {
        // The stack turns down offers it cannot serve; the viewer then gets no answer.
        RTC_LOG(LS_ERROR) << "Can't parse received session description message. " << error;
        return -1;
    }
    peer_connection_->CreateAnswer(this);
    return 0;
}

int Conductor::HandleCandidate(const cJSON* params) {
    if (!peer_connection_) {
        RTC_LOG(LS_ERROR) << "not sdp, but try to InitializePeerConnection";
        return -2;
    }
    const char* mid = StringMember(params, "sdpMid");
    const cJSON* index = cJSON_GetObjectItemCaseSensitive(params, "sdpMLineIndex");
    const char* line = StringMember(params, "candidate");
    if (mid == nullptr || !cJSON_IsNumber(index) || line == nullptr) return -1;
    std::string error;
    auto candidate = webrtc::IceCandidate::Create(mid, index->valueint, line, &error);
    if (!candidate) {
        RTC_LOG(LS_ERROR) << "Can't parse received candidate message. " << error;
        return -1;
    }
    const webrtc::Candidate& parsed = candidate->candidate();
    const char* type = webrtc::CandidateTypeIceName(parsed.type);
    // Kept for getPeerIp, whose caller's buffer holds a dotted address of at most 15 characters.
    if (IsIpAddr(parsed.address.c_str()) == 0 && parsed.address.size() <= 15) {
        std::lock_guard<std::mutex> lock(ips_mutex_);
        candidate_ips_[type] = parsed.address;
    }
    RTC_LOG(LS_INFO) << "recv candidate, type is " << type << " , ip is " << parsed.address;
    if (!peer_connection_->AddIceCandidate(candidate.get())) {
        RTC_LOG(LS_WARNING) << "Failed to apply the received candidate";
        return -1;
    }
    return 0;
}

void Conductor::OnSuccess(std::unique_ptr<webrtc::SessionDescription> description) {
    std::string text;
    description->ToString(&text);
    std::string error;
    if (!peer_connection_->SetLocalDescription(std::move(description), &error)) {
        RTC_LOG(LS_ERROR) << error;
        return;
    }
    RTC_LOG(LS_INFO) << "OnSuccess, sdp";
    params_.host->SendSignal(params_.dev_id, params_.session, AnswerMessage(params_.session, WithExtData(text)));
}

void Conductor::OnFailure(const std::string& error) { RTC_LOG(LS_ERROR) << error; }

void Conductor::OnIceCandidate(const webrtc::IceCandidate* candidate) {
    const webrtc::Candidate& local = candidate->candidate();
    if (local.protocol != "udp") return;
    const char* type = webrtc::CandidateTypeIceName(local.type);
    RTC_LOG(LS_INFO) << "OnIceCandidate, type is " << type << " , ip is " << local.address;
    if (local.type == webrtc::CandidateType::kServerReflexive) {
        if (stun_port_ < 0) {
            stun_port_ = local.port;
        } else if (stun_port_ != local.port) {
            RTC_LOG(LS_INFO) << "OnIceCandidate, first stun port is " << stun_port_ << ", second is" << local.port;
        }
        RTC_LOG(LS_INFO) << "OnIceCandidate, stun port is " << local.port;
    }
    std::string line;
    if (!candidate->ToString(&line)) {
        RTC_LOG(LS_ERROR) << "Failed to serialize candidate";
        return;
    }
    params_.host->SendSignal(params_.dev_id, params_.session,
                             CandidateMessage(params_.session, candidate->sdp_mid(), candidate->sdp_mline_index(), line));
}

void Conductor::OnIceConnectionChange(webrtc::IceConnectionState state) {
    const PeerConnCallBack* cb = params_.callbacks;
    char* session = const_cast<char*>(params_.session.c_str());
    if (state == webrtc::IceConnectionState::kConnected && !reported_connected_) {
        reported_connected_ = true;
        RTC_LOG(LS_INFO) << "OnSuccessConnect, client uuid = " << params_.session;
        if (cb->OnSuccessConnect) cb->OnSuccessConnect(params_.index, params_.dev_id, session);
    } else if (state == webrtc::IceConnectionState::kDisconnected && !reported_time_out_) {
        reported_time_out_ = true;
        RTC_LOG(LS_ERROR) << "On rtcp heartbeat timeOut, client uuid = " << params_.session;
        char empty[] = "";
        if (cb->OnMessage) cb->OnMessage(params_.index, params_.dev_id, EVENT_TIME_OUT, empty);
    }
}

void Conductor::OnStunMessage(const std::string& text) {
    RTC_LOG(LS_INFO) << text << "\n";
    RaiseData(text);
}

void Conductor::OnKeyFrameRequest(int channel) {
    // The module already turns the viewer's "realplay:forceIFrame" text into an I-frame request; a
    // PLI or FIR asks for the same thing.
    RTC_LOG(LS_INFO) << "key frame request, connId=" << params_.index << ", channel=" << channel;
    RaiseData("realplay:forceIFrame");
}

void Conductor::RaiseData(std::string text) {
    if (params_.callbacks->OnDataRecv == nullptr) return;
    params_.callbacks->OnDataRecv(params_.index, params_.dev_id, &text[0], static_cast<int>(text.size()));
}

int Conductor::SendEncodedImage(int channel, PeerConnEncodedFrame* frame) {
    if (!Sending()) return -1;
    if (frame->buffer == nullptr || frame->headLen < 0 || frame->dataLen < 0) return -1;
    bool web = from_web_ || channel == kTalkChannel;
    bool iframe = frame->frameType == FrameType_Video && frame->videoType == VIDEO_I_FRAME_1;
    bool had_iframe = found_iframe_;
    FrameImage out = web ? WebImage(*frame, &rate_) : DeviceImage(*frame, &found_iframe_, &rate_);
    if (!out.send) {
        if (web && frame->frameType == FrameType_Video && frame->encType == ENCODE_H265) WarnNoHevcForWeb();
        return 0;
    }
    if (web && iframe) {
        RTC_LOG(LS_INFO) << "I frame time, connId=" << params_.index << ", channel=" << channel
                         << " len=" << frame->dataLen << ", rate=" << rate_ << ", time=" << frame->capTimeMs;
    } else if (web && channel == kTalkChannel && frame->frameType == FrameType_Audio) {
        RTC_LOG(LS_INFO) << "send talk data, len=" << frame->dataLen;
    } else if (!web && iframe) {
        RTC_LOG(LS_INFO) << "send I frame, uuid: " << params_.session << ", dev_id: " << params_.dev_id;
    }
    if (peer_connection_->OnEncodedImage(channel, &out.image)) return 0;
    // An I-frame the stack refused (ICE not ready yet) has not started the viewer's picture.
    found_iframe_ = had_iframe;
    return -1;
}

// Once per viewer: otherwise its owner only sees a black picture and never learns why.
void Conductor::WarnNoHevcForWeb() {
    if (warned_no_hevc_) return;
    warned_no_hevc_ = true;
    RTC_LOG(LS_WARNING) << "web viewer " << params_.session
                        << " gets no picture: the camera sends H.265, which a web viewer cannot play";
}

void Conductor::SendData(const char* text) {
    if (Sending()) peer_connection_->SendStunMessage(text);
}

void Conductor::SetStorePacketsStatus(int channel, bool enable, int capacity_bytes) {
    if (!Sending()) return;
    // Clamped to the store's own bounds by the stack.
    int packets = capacity_bytes / 1200;
    peer_connection_->SetStorePacketsStatus(channel, enable, static_cast<uint16_t>(packets < 0 ? 0 : packets > 65535 ? 65535 : packets));
}

bool Conductor::GetICEType(char* type) const { return Sending() && peer_connection_->GetICEType(type); }

bool Conductor::getPeerIp(char* ip) const {
    char type[32] = {0};
    if (!GetICEType(type)) return false;
    std::lock_guard<std::mutex> lock(ips_mutex_);
    auto found = candidate_ips_.find(type);
    if (found == candidate_ips_.end()) return false;
    std::strcpy(ip, found->second.c_str());
    return true;
}

}  // namespace peerconn
