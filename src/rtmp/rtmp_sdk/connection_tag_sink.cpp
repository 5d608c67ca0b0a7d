#include "rtmp/rtmp_sdk/connection_tag_sink.h"

namespace {

constexpr int kMediaChunkStream = 4;
constexpr int kCommandChunkStream = 3;
constexpr long kSentInClear = -1;

// Where encryption starts in a body of each kind: video keeps its five header bytes clear and inter
// frames are not encrypted at all; audio is encrypted whole.
struct EncryptedRange {
    FlvTagKind kind;
    long from;
};

constexpr EncryptedRange kEncryptedRanges[] = {
    {FlvTagKind::kVideoConfig, 5}, {FlvTagKind::kKeyFrame, 5},   {FlvTagKind::kInterFrame, kSentInClear},
    {FlvTagKind::kAudioConfig, 0}, {FlvTagKind::kAudioFrame, 0}, {FlvTagKind::kScript, kSentInClear},
};

long EncryptFrom(FlvTagKind kind) {
    for (const EncryptedRange& range : kEncryptedRanges) {
        if (range.kind == kind) return range.from;
    }
    return kSentInClear;
}

// queue: a command with its body in packet->m_body, remembered until its _result; other messages are
// the pieces.
int Send(rtmp_client_s* context, RTMPPacket* packet, const RTMPPiece* pieces, int count, bool queue) {
    RTMP* r = context->rtmp.get();
    if (!RTMP_IsConnected(r)) return ZENQ_RTMP_IS_DISCONNECTED;
    packet->m_nInfoField2 = r->m_stream_id;
    const int sent = queue ? RTMP_SendPacket(r, packet, 1) : RTMP_SendPieces(r, packet, pieces, count);
    return sent ? ZENQ_RTMP_SUCCESS : ZENQ_RTMP_SEND_FAILED;
}

// Data and command messages report every failure to send, a closed connection included, as such.
int SendScript(rtmp_client_s* context, uint8_t packet_type, char* body, size_t len, bool queue) {
    RTMPPacket packet;
    packet.m_headerType = RTMP_PACKET_SIZE_MEDIUM;
    packet.m_packetType = packet_type;
    packet.m_nChannel = kCommandChunkStream;
    packet.m_nTimeStamp = 0;
    packet.m_body = body;
    packet.m_nBodySize = static_cast<uint32_t>(len);
    const RTMPPiece whole{body, len};
    int result = Send(context, &packet, &whole, 1, queue);
    return result == ZENQ_RTMP_IS_DISCONNECTED ? ZENQ_RTMP_SEND_FAILED : result;
}

}  // namespace

bool ConnectionTagSink::TakesTail(FlvTagKind kind) const {
    return !context_->config.stream_encrypt || EncryptFrom(kind) == kSentInClear;
}

int ConnectionTagSink::Put(FlvTag& tag) {
    if (tag.kind == FlvTagKind::kScript) {
        return SendScript(context_, FlvTagType(tag.kind), reinterpret_cast<char*>(tag.body), tag.len, false);
    }
    size_t len = tag.len;
    long from = EncryptFrom(tag.kind);
    if (context_->config.stream_encrypt && from != kSentInClear) {
        size_t start = static_cast<size_t>(from);
        size_t padded = context_->encryptor.EncryptInPlace(tag.body + start, len - start, tag.capacity - start);
        if (padded == 0) return ZENQ_RTMP_SEND_FAILED;
        len = start + padded;
    }
    const RTMPPiece pieces[] = {{reinterpret_cast<char*>(tag.body), len},
                                {reinterpret_cast<const char*>(tag.tail), tag.tail_len}};
    RTMPPacket packet;
    packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
    packet.m_packetType = FlvTagType(tag.kind);
    packet.m_nChannel = kMediaChunkStream;
    packet.m_nTimeStamp = tag.timestamp;
    packet.m_nBodySize = static_cast<uint32_t>(len + tag.tail_len);
    return Send(context_, &packet, pieces, 2, false);
}

int SendCommandBody(rtmp_client_s* context, char* body, size_t len, bool queue) {
    return SendScript(context, RTMP_PACKET_TYPE_INVOKE, body, len, queue);
}
