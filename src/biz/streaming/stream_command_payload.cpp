#include "biz/streaming/stream_command_payload.h"

#include <cjson/cJSON.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "utils/ov_base64.h"

namespace {

using Json = std::unique_ptr<cJSON, void (*)(cJSON*)>;

Json ParseObject(const std::string& text) {
    Json json(cJSON_Parse(text.c_str()), cJSON_Delete);
    if (!cJSON_IsObject(json.get())) json.reset();
    return json;
}

bool ReadString(const cJSON* object, const char* name, std::string* out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!cJSON_IsString(item) || item->valuestring == nullptr) return false;
    *out = item->valuestring;
    return true;
}

// A number within [low, high], truncated; cJSON's own int conversion would saturate silently.
bool ReadNumber(const cJSON* object, const char* name, double low, double high, double* out) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!cJSON_IsNumber(item)) return false;
    const double number = std::trunc(item->valuedouble);
    if (!(number >= low && number <= high)) return false;
    *out = number;
    return true;
}

bool ReadInt(const cJSON* object, const char* name, int low, int* out) {
    double number = 0;
    if (!ReadNumber(object, name, low, INT_MAX, &number)) return false;
    *out = static_cast<int>(number);
    return true;
}

bool ReadSeconds(const cJSON* object, const char* name, uint32_t* out) {
    double number = 0;
    if (!ReadNumber(object, name, 0, UINT32_MAX, &number)) return false;
    *out = static_cast<uint32_t>(number);
    return true;
}

// "EncryptKey" is itself a JSON text {"key": ..., "iv": ...}. Absent or empty: a clear stream. Anything else
// must carry both texts in strict Base64: a stream the cloud asked to encrypt is never sent in clear.
PayloadStatus ReadCipher(const cJSON* object, StreamCipher* cipher) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, "EncryptKey");
    if (item == nullptr || (cJSON_IsString(item) && item->valuestring[0] == '\0')) return PayloadStatus::kOk;
    if (!cJSON_IsString(item)) return PayloadStatus::kBadCipher;
    Json inner = ParseObject(item->valuestring);
    StreamCipher read;
    if (!inner || !ReadString(inner.get(), "key", &read.key) || !ReadString(inner.get(), "iv", &read.iv) ||
        !IsStrictBase64(read.key) || !IsStrictBase64(read.iv) || read.key.empty() || read.iv.empty()) {
        return PayloadStatus::kBadCipher;
    }
    *cipher = read;
    return PayloadStatus::kOk;
}

bool DecodeFileName(const std::string& text, size_t capacity, std::string* name) {
    if (text.empty() || !IsStrictBase64(text)) return false;
    std::string decoded(text.size() / 4 * 3, '\0');
    uint32_t length = 0;
    if (ov_base64decode(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                        static_cast<uint32_t>(decoded.size()), reinterpret_cast<uint8_t*>(&decoded[0]),
                        &length) != 0) {
        return false;
    }
    decoded.resize(length);
    if (decoded.empty() || decoded.size() >= capacity || decoded.find('\0') != std::string::npos) return false;
    *name = decoded;
    return true;
}

bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

bool IsStrictBase64(const std::string& text) {
    if (text.size() % 4 != 0) return false;
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    for (size_t i = 0; i + padding < text.size(); ++i) {
        if (!IsBase64Character(text[i])) return false;
    }
    return true;
}

PayloadStatus ParsePushCommand(const std::string& value, PushCommand* command) {
    Json json = ParseObject(value);
    PushCommand read;
    if (!json || !ReadString(json.get(), "PushUrl", &read.push_url) ||
        !ReadInt(json.get(), "StreamType", 0, &read.stream_type)) {
        return PayloadStatus::kBadJson;
    }
    if (cJSON_GetObjectItemCaseSensitive(json.get(), "PreTime") != nullptr &&
        !ReadInt(json.get(), "PreTime", INT_MIN, &read.pre_time)) {
        return PayloadStatus::kBadJson;
    }
    const PayloadStatus cipher = ReadCipher(json.get(), &read.cipher);
    if (cipher != PayloadStatus::kOk) return cipher;
    *command = read;
    return PayloadStatus::kOk;
}

PayloadStatus ParseVodCommand(const std::string& value, size_t file_capacity, VodCommand* command) {
    Json json = ParseObject(value);
    VodCommand read;
    std::string encoded_name;
    if (!json || !ReadString(json.get(), "FileName", &encoded_name) ||
        !ReadString(json.get(), "SessionID", &read.session_id) || !ReadString(json.get(), "PushUrl", &read.push_url)) {
        return PayloadStatus::kBadJson;
    }
    const PayloadStatus cipher = ReadCipher(json.get(), &read.cipher);
    if (cipher != PayloadStatus::kOk) return cipher;
    if (!DecodeFileName(encoded_name, file_capacity, &read.file_name)) return PayloadStatus::kBadFileName;
    *command = read;
    return PayloadStatus::kOk;
}

PayloadStatus ParseVodByTimeCommand(const std::string& value, VodByTimeCommand* command) {
    Json json = ParseObject(value);
    VodByTimeCommand read;
    if (!json || !ReadSeconds(json.get(), "BeginTime", &read.begin_time) ||
        !ReadSeconds(json.get(), "EndTime", &read.end_time) || !ReadString(json.get(), "SessionID", &read.session_id) ||
        !ReadString(json.get(), "PushUrl", &read.push_url)) {
        return PayloadStatus::kBadJson;
    }
    const PayloadStatus cipher = ReadCipher(json.get(), &read.cipher);
    if (cipher != PayloadStatus::kOk) return cipher;
    *command = read;
    return PayloadStatus::kOk;
}

PayloadStatus ParseP2pCommand(const std::string& value, P2pCommand* command) {
    Json json = ParseObject(value);
    P2pCommand read;
    if (!json || !ReadString(json.get(), "SignalUrl", &read.signal_url) ||
        !ReadString(json.get(), "StunUrl", &read.stun_url)) {
        return PayloadStatus::kBadJson;
    }
    *command = read;
    return PayloadStatus::kOk;
}

PayloadStatus ParseGroupOfPicture(const std::string& value, GroupOfPictureRequest* request) {
    Json json = ParseObject(value);
    const cJSON* params = cJSON_GetObjectItemCaseSensitive(json.get(), "params");
    GroupOfPictureRequest read;
    if (!cJSON_IsObject(params) || !ReadInt(params, "duration", INT_MIN, &read.duration) ||
        !ReadInt(params, "action", INT_MIN, &read.action) || !ReadInt(params, "streamType", INT_MIN, &read.stream_type)) {
        return PayloadStatus::kBadJson;
    }
    const cJSON* gop = cJSON_GetObjectItemCaseSensitive(params, "gop");
    if (!cJSON_IsNumber(gop)) return PayloadStatus::kBadJson;
    read.gop = gop->valuedouble;
    *request = read;
    return PayloadStatus::kOk;
}

PayloadStatus ParseMessageToDev(const std::string& value, std::string* type) {
    Json json = ParseObject(value);
    const cJSON* params = cJSON_GetObjectItemCaseSensitive(json.get(), "params");
    if (!cJSON_IsObject(params) || !ReadString(params, "type", type)) return PayloadStatus::kBadJson;
    return PayloadStatus::kOk;
}
