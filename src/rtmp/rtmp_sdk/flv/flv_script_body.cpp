/*
 * Encodes the onMetaData string and an object with one property. A null cursor from any step
 * passes through to AmfWrittenLength, which then gives 0.
 */
#include "rtmp/rtmp_sdk/flv/flv_script_body.h"

#include "rtmp/rtmp_sdk/flv/amf_object_writer.h"

size_t WriteMetadataBody(char* body, size_t capacity, double duration_s) {
    static const AVal kOnMetaData = AVC("onMetaData");
    static const AVal kDuration = AVC("duration");
    char* end = body + capacity;
    char* out = AMF_EncodeString(body, end, &kOnMetaData);
    out = AmfBeginObject(out, end);
    if (out != nullptr) out = AMF_EncodeNamedNumber(out, end, &kDuration, duration_s);
    return AmfWrittenLength(body, AmfEndObject(out, end));
}
