/*
 * Plays the cloud's side of P2P signalling against the device under test. It sends the start
 * request and signalling messages through the test configuration's cloud channel. It reads back
 * what the device published by filtering the publisher's sent messages on the upstream topic and
 * session id. The wait helpers repeat those reads until a wanted message type, or an answer with
 * its candidates, appears.
 */
#include "p2p_cloud.h"

#include <cjson/cJSON.h>

#include "eventually.h"
#include "test_config.h"

namespace p2ptest {

namespace {

// Downstream carries cloud-to-device signalling; only messages published on exactly the upstream
// topic are read back.
constexpr const char* kDownstreamTopic = "/vision/p2p/dev/data/downstream";
constexpr const char* kUpstreamTopic = "/sys/a1B2/cam01/vision/p2p/dev/data/upstream";

// Frees the printed text with cJSON_free, and gives an empty string when printing fails.
std::string Print(const cJSON* object) {
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object), cJSON_free);
    return text != nullptr ? text.get() : "";
}

}  // namespace

// The session id goes into both the signalling URL and the message id, and the STUN address uses
// this cloud's stun_port_.
int P2pCloud::Request(const std::string& session) const {
    const std::string request = "{\"SignalUrl\":\"wss://127.0.0.1/signal?token=tk&session=" + session +
                                "\",\"StunUrl\":\"127.0.0.1:" + std::to_string(stun_port_) + "?key=stunkey\"}";
    return testconfig::CloudMessage(OV_TESSERA_ADAPTER_TYPE_TSL_SERVICE, "p2p-" + session, "StartP2PStreaming",
                                    request);
}

int P2pCloud::Send(const std::string& type, const std::string& session, const std::string& sdp) const {
    webrtc::Json message(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(message.get(), "version", "1.0");
    cJSON* params = cJSON_AddObjectToObject(message.get(), "params");
    cJSON_AddStringToObject(params, "messageType", type.c_str());
    cJSON_AddStringToObject(params, "sessionId", session.c_str());
    // The sdp field is left out entirely when sdp is empty.
    if (!sdp.empty()) cJSON_AddStringToObject(params, "sdp", sdp.c_str());
    return testconfig::CloudMessage(OV_TESSERA_ADAPTER_TYPE_ORVIA, "", kDownstreamTopic, Print(message.get()));
}

std::vector<webrtc::Json> P2pCloud::Upstream(const std::string& session) const {
    std::vector<webrtc::Json> found;
    for (const messagingtest::SentMessage& sent : publisher_->Sent()) {
        if (sent.topic != kUpstreamTopic) continue;
        webrtc::Json message(cJSON_Parse(sent.payload.c_str()), cJSON_Delete);
        // Detaching params and owning it separately lets it outlive message, which is deleted at
        // the end of each iteration.
        cJSON* params = cJSON_DetachItemFromObjectCaseSensitive(message.get(), "params");
        webrtc::Json owned(params, cJSON_Delete);
        if (webrtc::JsonString(params, "sessionId") == session) found.push_back(std::move(owned));
    }
    return found;
}

std::vector<std::string> P2pCloud::UpstreamTypes(const std::string& session) const {
    std::vector<std::string> types;
    for (const webrtc::Json& params : Upstream(session)) {
        types.push_back(webrtc::JsonString(params.get(), "messageType"));
    }
    return types;
}

// Succeeds once any upstream message for the session has this type, wherever it falls among the
// others.
bool P2pCloud::WaitFor(const std::string& session, const std::string& type, int timeout_ms) const {
    return testsupport::Eventually(
        [&] {
            for (const std::string& sent : UpstreamTypes(session)) {
                if (sent == type) return true;
            }
            return false;
        },
        timeout_ms / 10);
}

// Skips the first answers_before answers and keeps only the candidates that follow the last answer
// after those. With answers_before 1 and the sequence answer A, c1, answer B, c2, the result is
// sdp B and candidates {c2}.
bool P2pCloud::WaitAnswer(const std::string& session, std::string* sdp, std::vector<std::string>* candidates,
                          size_t answers_before) const {
    return testsupport::Eventually([&] {
        // Each poll rebuilds the answer and candidates from the whole upstream list, so leftovers
        // from an earlier poll cannot count.
        sdp->clear();
        candidates->clear();
        size_t answers = 0;
        for (const webrtc::Json& params : Upstream(session)) {
            const std::string type = webrtc::JsonString(params.get(), "messageType");
            if (type == "answerSdp" && ++answers > answers_before) {
                *sdp = webrtc::JsonString(params.get(), "sdp");
                candidates->clear();  // the device's candidates follow the answer they belong to
            }
            if (type == "candidate" && answers > answers_before) {
                candidates->push_back(webrtc::JsonString(params.get(), "candidate"));
            }
        }
        // An answer alone is not enough; at least one of its candidates must have arrived too.
        return !sdp->empty() && !candidates->empty();
    });
}

}  // namespace p2ptest
