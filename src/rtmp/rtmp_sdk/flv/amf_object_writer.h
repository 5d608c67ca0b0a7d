// The object framing that the engine's AMF0 encoders leave to their callers. Each step takes the
// cursor the previous one returned (nullptr once out of room) and returns the next.
#pragma once

#include <cstddef>

#include "rtmp/rtmp_sdk/engine/amf.h"

// AMF 0 2.5: object marker, then named properties, then an empty name and the end marker.
inline char* AmfBeginObject(char* out, char* end) {
    if (out == nullptr || out >= end) return nullptr;
    *out++ = AMF_OBJECT;
    return out;
}

inline char* AmfEndObject(char* out, char* end) {
    if (out == nullptr || end - out < 3) return nullptr;
    *out++ = 0;
    *out++ = 0;
    *out++ = AMF_OBJECT_END;
    return out;
}

// Bytes written from body to the final cursor, 0 when a step ran out of room.
inline size_t AmfWrittenLength(const char* body, const char* end) {
    return end == nullptr ? 0 : static_cast<size_t>(end - body);
}
