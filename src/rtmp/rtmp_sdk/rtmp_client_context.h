// The context behind the opaque rtmp_client_s handle: the connection, the cipher and the muxer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rtmp/rtmp_sdk/aes_cbc_cipher.h"
#include "rtmp/rtmp_sdk/engine/rtmp.h"
#include "rtmp/rtmp_sdk/flv/flv_muxer.h"
#include "rtmp/rtmp_sdk/rtmp_client.h"

constexpr size_t kBodyOffset = RTMP_MAX_HEADER_SIZE;  // kept free in front of a body, as the engine does

struct RtmpFree {
    void operator()(RTMP* r) const { RTMP_Free(r); }
};

struct rtmp_client_s {
    std::unique_ptr<RTMP, RtmpFree> rtmp;
    zenq_rtmp_config_s config{};
    zenq_rtmp_read_handler handler{};

    // Sending thread.
    FlvMuxer muxer{kBodyOffset};
    AesCbcCipher encryptor;

    // Reading thread.
    std::vector<uint8_t> decrypt_buffer;
    AesCbcCipher decryptor;
};
