/*
 * Turns a viewer's start request into a CRTCRequestProperty. It parses the payload, takes the
 * session and token from the signal URL and the STUN address from the STUN URL, and then hands the
 * request to the link. A parse failure is reported to MessageService as a dropped call; a missing
 * link is only logged.
 */
#include "biz/streaming/p2p/p2p_request.h"

#include "biz/streaming/stream_command_payload.h"
#include "biz/user_interface/message_service.h"
#include "common/requestParse.h"
#include "utils/logger.h"

namespace {

constexpr const char* kP2pServiceName = "zenq/vision/p2p/request";

// The text after the first "marker", up to the next stop character (or the end); empty when absent.
std::string TextAfter(const std::string& text, const std::string& marker, char stop) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return std::string();
    const size_t begin = at + marker.size();
    // A stop of '\0' takes the text to the end of the string.
    const size_t end = stop == '\0' ? std::string::npos : text.find(stop, begin);
    // For "x?token=ab&session=cd", the token is "ab" and the session is "cd". For "x?token=ab"
    // there is no '&' after the marker, so the token comes back empty.
    if (stop != '\0' && end == std::string::npos) return std::string();
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace

int StartP2pConnection(const std::string& key, const std::string& value, const std::string& id, P2pLink* link) {
    LOGI("%s: %s", key.c_str(), value.c_str());
    P2pCommand command;
    if (ParseP2pCommand(value, &command) != PayloadStatus::kOk) {
        MessageService::GetInstance()->DropService(key, id, DropReason::kBadPayload, "Parse value failed");
        return -1;
    }
    CRTCRequestProperty request;
    request.service_name = kP2pServiceName;
    request.session = TextAfter(command.signal_url, "session=", '\0');
    request.token = TextAfter(command.signal_url, "token=", '&');
    // On a bad STUN URL, the partly filled request is discarded.
    if (ParseStunUrl(command.stun_url, request.stun_ip, request.stun_port, request.stun_key) != 0) {
        MessageService::GetInstance()->DropService(key, id, DropReason::kBadUrl, "Parse url failed");
        return -1;
    }
    LOGD("Connect, token=%s, session=%s ip=%s port:%d key:%s ", request.token.c_str(), request.session.c_str(),
         request.stun_ip.c_str(), request.stun_port, request.stun_key.c_str());
    // The link is checked only after parsing, so a bad payload is reported even when there is no
    // module.
    if (link == nullptr) {
        // Viewers are admitted by the peer-to-peer module, which this build does not carry.
        LOGE("P2P module is not available yet");
        return -1;
    }
    link->StartNewConnection(request);
    return 0;
}
