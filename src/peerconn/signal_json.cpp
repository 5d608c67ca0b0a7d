/*
 * Builds the device's outgoing JSON signalling texts with cJSON and reads string members from
 * incoming ones. Both builders append messageType, clientType "dev" and sessionId; the answer puts
 * them before sdp, and the candidate puts them after its three fields.
 */
#include "signal_json.h"

namespace peerconn {
namespace {

std::string Print(const Json& object) {
    // cJSON_PrintUnformatted allocates the text, which the unique_ptr frees with cJSON_free; a
    // failed print yields an empty string.
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object.get()), cJSON_free);
    return text ? std::string(text.get()) : std::string();
}

void AddDeviceTail(cJSON* object, const char* type, const std::string& session) {
    cJSON_AddStringToObject(object, "messageType", type);
    cJSON_AddStringToObject(object, "clientType", "dev");
    cJSON_AddStringToObject(object, "sessionId", session.c_str());
}

}  // namespace

const char* StringMember(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    // The pointer points into the cJSON tree and is valid only while object is alive.
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

std::string AnswerMessage(const std::string& session, const std::string& sdp) {
    Json object(cJSON_CreateObject(), cJSON_Delete);
    AddDeviceTail(object.get(), "answerSdp", session);
    cJSON_AddStringToObject(object.get(), "sdp", sdp.c_str());
    return Print(object);
}

std::string CandidateMessage(const std::string& session, const std::string& mid, int mline_index,
                             const std::string& line) {
    Json object(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(object.get(), "sdpMid", mid.c_str());
    cJSON_AddNumberToObject(object.get(), "sdpMLineIndex", mline_index);
    cJSON_AddStringToObject(object.get(), "candidate", line.c_str());
    AddDeviceTail(object.get(), "candidate", session);
    return Print(object);
}

}  // namespace peerconn
