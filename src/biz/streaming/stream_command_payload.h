// The cloud's stream command payloads, read into plain records. Pure: no logging, no state, so every rule
// can be checked table by table and fuzzed; the stream session logs the outcome.
#pragma once

#include <cstdint>
#include <string>

enum class PayloadStatus {
    kOk,
    kBadJson,      // not JSON, or a required member missing, of the wrong type or out of range
    kBadCipher,    // "EncryptKey" present but not a key and an IV that each decode to 16 bytes
    kBadFileName,  // "FileName" not strict Base64, or decoding to an empty, embedded-NUL or too long name
};

// AES-128 key and IV as Base64 texts; both empty for a clear stream.
struct StreamCipher {
    std::string key;
    std::string iv;
};

struct PushCommand {
    std::string push_url;
    int stream_type = 0;  // the device's stream index
    int pre_time = 0;
    StreamCipher cipher;
};

struct VodCommand {
    std::string push_url;
    std::string session_id;
    std::string file_name;  // decoded, without terminator
    StreamCipher cipher;
};

struct VodByTimeCommand {
    std::string push_url;
    std::string session_id;
    uint32_t begin_time = 0;  // UTC seconds
    uint32_t end_time = 0;
    StreamCipher cipher;
};

struct P2pCommand {
    std::string signal_url;
    std::string stun_url;
};

// A request for repeated key frames on a live stream; validated by its user.
struct GroupOfPictureRequest {
    int action = 0;
    int stream_type = 0;
    int duration = 0;  // seconds
    double gop = 0;    // seconds
};

// file_capacity: the bytes the decoded name may take with its terminator.
PayloadStatus ParsePushCommand(const std::string& value, PushCommand* command);
PayloadStatus ParseVodCommand(const std::string& value, size_t file_capacity, VodCommand* command);
PayloadStatus ParseVodByTimeCommand(const std::string& value, VodByTimeCommand* command);
PayloadStatus ParseP2pCommand(const std::string& value, P2pCommand* command);
// The SDK-topic messages: their members sit under "params".
PayloadStatus ParseGroupOfPicture(const std::string& value, GroupOfPictureRequest* request);
PayloadStatus ParseMessageToDev(const std::string& value, std::string* type);

// Whether text is Base64 of RFC 4648 section 4 exactly: alphabet characters, a length that is a multiple of
// four, and at most two "=" only at the end.
bool IsStrictBase64(const std::string& text);
