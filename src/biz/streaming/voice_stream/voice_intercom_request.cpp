/*
 * Reads the cloud payload with cJSON in two layers: the outer object, then its "Key" string parsed
 * again as JSON.
 */
#include "biz/streaming/voice_stream/voice_intercom_request.h"

#include <cjson/cJSON.h>

#include <memory>

#include "utils/logger.h"

namespace {

using JsonPtr = std::unique_ptr<cJSON, void (*)(cJSON*)>;

// The wrapper deletes the tree on every return; text that is not JSON gives a null tree.
JsonPtr ParseJson(const std::string& text) { return JsonPtr(cJSON_Parse(text.c_str()), cJSON_Delete); }

// The member's text, or null when it is absent or not a string.
const char* StringMember(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

}  // namespace

bool ParseVoiceIntercomRequest(const std::string& payload, VoiceIntercomRequest* request) {
    const JsonPtr root = ParseJson(payload);
    // A null root yields null here as well, so bad JSON ends at the same check as missing members.
    const char* url = StringMember(root.get(), "IntercomUrl");
    const char* key_text = StringMember(root.get(), "Key");
    if (url == nullptr || key_text == nullptr) {
        LOGE("Can't parse url");
        return false;
    }
    request->url = url;
    // Cleared first, so a reused request keeps no earlier cipher when the new payload has none.
    request->key.clear();
    request->iv.clear();
    const JsonPtr cipher = ParseJson(key_text);
    const char* key = StringMember(cipher.get(), "key");
    const char* iv = StringMember(cipher.get(), "iv");
    if (key != nullptr && iv != nullptr) {
        request->key = key;
        request->iv = iv;
        LOGD("key:%s, iv:%s", key, iv);
    }
    return true;
}
