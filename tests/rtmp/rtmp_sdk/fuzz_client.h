// The RTMP client a fuzz target hands server messages to: one per process, set up afresh for each input.
#pragma once

#include <cstdint>

#include "rtmp/rtmp_sdk/rtmp_client.h"

namespace fuzzsupport {

// Timestamps as sent; in clear, or encrypted with the key key0, key0 + 1, ... and the IV iv0, iv0 - 1, ...
inline rtmp_client_s* ConfiguredClient(bool encrypt, uint8_t key0, uint8_t iv0) {
    static rtmp_client_s* client = [] {
        rtmp_client_s* c = nullptr;
        IOT_RTMP_Init(&c);
        return c;
    }();
    zenq_rtmp_config_s config{};
    config.timestamp_type = 1;
    config.stream_encrypt = encrypt ? 1 : 0;
    for (int i = 0; i < 16; ++i) {
        config.key[i] = static_cast<uint8_t>(key0 + i);
        config.iv[i] = static_cast<uint8_t>(iv0 - i);
    }
    IOT_RTMP_SetConfig(client, &config);
    return client;
}

}  // namespace fuzzsupport
