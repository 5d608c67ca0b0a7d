/*
 * Builds the AMF0 onStatus command body in a caller's buffer, sized by CustomStatusBodyCapacity.
 * The encoders are chained through one output pointer, and once a step returns null the
 * null-guarded AMF_ calls after it are skipped.
 */
#include "rtmp/rtmp_sdk/custom_status_body.h"

#include "rtmp/rtmp_sdk/flv/amf_object_writer.h"

namespace {

constexpr size_t kStatusFixedBytes = 96;  // everything of the status body but the code's bytes

}  // namespace

// A code of 10 bytes needs 106 bytes of room.
size_t CustomStatusBodyCapacity(int code_len) { return kStatusFixedBytes + static_cast<size_t>(code_len); }

size_t WriteCustomStatusBody(char* body, size_t capacity, int transaction_id, const char* code, int code_len) {
    static const AVal kOnStatus = AVC("onStatus");
    static const AVal kLevel = AVC("level");
    static const AVal kStatus = AVC("status");
    static const AVal kCode = AVC("code");
    static const AVal kDescription = AVC("description");
    static const AVal kDesc = AVC("desc");
    // Empty codes are refused, and so are codes too long for the 16-bit length field; both return
    // 0.
    if (code_len <= 0 || code_len > UINT16_MAX) return 0;  // an AMF0 short string
    const AVal code_value{code, code_len};
    char* end = body + capacity;
    char* out = AMF_EncodeString(body, end, &kOnStatus);
    if (out != nullptr) out = AMF_EncodeNumber(out, end, transaction_id);
    if (out != nullptr) out = AMF_EncodeNull(out, end);
    out = AmfBeginObject(out, end);
    if (out != nullptr) out = AMF_EncodeNamedString(out, end, &kLevel, &kStatus);
    if (out != nullptr) out = AMF_EncodeNamedString(out, end, &kCode, &code_value);
    if (out != nullptr) out = AMF_EncodeNamedString(out, end, &kDescription, &kDesc);
    return AmfWrittenLength(body, AmfEndObject(out, end));
}
