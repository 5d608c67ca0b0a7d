// The intercom's handling of the viewer's audio: messages as the engine completes them go through the
// client's audio decoding (in clear or encrypted) into the intercom's inbox, which then hands every frame
// to the device. The first byte picks the options; the rest is a series of messages, each a two-byte
// big-endian length and that many body bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "biz/streaming/voice_stream/voice_audio_inbox.h"
#include "fuzz_client.h"
#include "rtmp/rtmp_sdk/inbound_dispatch.h"
#include "utils/logger.h"

namespace {

void DiscardLog(int, const char*, int, const char*, ...) {}

size_t g_delivered_bytes = 0;
volatile uint8_t g_sink;

void OnData(const unsigned char* data, unsigned len) {
    for (unsigned i = 0; i < len; ++i) g_sink = g_sink ^ data[i];
    g_delivered_bytes += len;
}

void OnFormat(const ov_audio_param_s& param) { g_sink = g_sink ^ static_cast<uint8_t>(param.sample_rate); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    logger_set_user_define(DiscardLog);  // the refusals are expected, one line each
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    rtmp_client_s* client = fuzzsupport::ConfiguredClient((options & 1) != 0, 0x30, 0x66);
    VoiceAudioInbox inbox;
    inbox.Prepare(3, OnFormat, OnData);
    g_delivered_bytes = 0;
    size_t pos = 1, received_bytes = 0;
    while (pos + 2 <= size) {
        const size_t len = std::min<size_t>((size_t{data[pos]} << 8) | data[pos + 1], size - pos - 2);
        pos += 2;
        std::vector<char> body(data + pos, data + pos + len);  // exactly the body: reads past it are caught
        pos += len;
        RTMPPacket packet;
        packet.m_packetType = RTMP_PACKET_TYPE_AUDIO;
        packet.m_body = body.data();
        packet.m_nBodySize = static_cast<uint32_t>(body.size());
        packet.m_nBytesRead = packet.m_nBodySize;
        packet.m_nTimeStamp = static_cast<uint32_t>(pos);
        DispatchInboundMessage(client, packet, {&VoiceAudioInbox::ReadHandler(), &inbox, false});
        received_bytes += len;
        // Delivery runs beside the reading in the session; here every other message.
        if ((options & 2) != 0 || (pos & 1) != 0) inbox.DeliverOne();
    }
    while (inbox.DeliverOne()) {
    }
    // Nothing is delivered that did not arrive: every frame is a part of one message body.
    if (g_delivered_bytes > received_bytes) __builtin_trap();
    return 0;
}
