// Nothing thrown inside the client crosses its C boundary.
#pragma once

#include <cstdio>

#include "rtmp/rtmp_sdk/rtmp_client.h"
#include "utils/boundary_guard.h"

template <typename Body>
int GuardedCall(const char* operation, Body&& body) noexcept {
    // The handler GuardBoundary calls on a failure prints the operation name and maps
    // out-of-memory to ZENQ_RTMP_MALLOC_FAILED, anything else to ZENQ_RTMP_ILLEGAL_INPUT.
    return GuardBoundary(body, [operation](const char*, bool out_of_memory) {
        std::printf(out_of_memory ? "%s: out of memory\n" : "%s: unexpected failure\n", operation);
        return out_of_memory ? ZENQ_RTMP_MALLOC_FAILED : ZENQ_RTMP_ILLEGAL_INPUT;
    });
}
