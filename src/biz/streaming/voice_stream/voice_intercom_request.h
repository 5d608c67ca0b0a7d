// The payload of the cloud's "StartVoiceIntercom" service call.
#pragma once

#include <string>

struct VoiceIntercomRequest {
    std::string url;  // "IntercomUrl", not yet signed
    std::string key;  // Base64 texts as received; both empty when the session runs in clear
    std::string iv;
};

// false, after "Can't parse url", when the payload is not a JSON object with the strings "IntercomUrl" and
// "Key". "Key" is itself JSON text; only when it holds both the strings "key" and "iv" are they kept
// (logged as "key:%s, iv:%s"), otherwise the session runs in clear.
bool ParseVoiceIntercomRequest(const std::string& payload, VoiceIntercomRequest* request);
