// RTMP_SendPacket and RTMP_SendPieces: one message as chunks of at most m_outChunkSize bytes. The
// chunk headers and the body go out together in gathered writes, the body from where it lies.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include "rtmp/rtmp_sdk/engine/chunk_header.h"
#include "rtmp/rtmp_sdk/engine/rtmp_internal.h"
#include "rtmp/rtmp_sdk/engine/rtmp_log.h"

namespace rtmp_engine {
namespace {

constexpr int kTableGrowth = 10;
// A closing thread waits this long for a message in progress before giving up its goodbye.
constexpr int kBriefSendWaitMs = 200;

bool TryLockBriefly(std::unique_lock<std::mutex>* lock) {
    for (int waited = 0; !lock->try_lock(); ++waited) {
        if (waited == kBriefSendWaitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool LookupPrevious(RTMP* r, int id, RTMPChunkStreamOut* previous) {
    ConnectionLock lock(r);
    const size_t index = static_cast<size_t>(id);
    try {
        if (index >= r->m_vecChannelsOut.size()) r->m_vecChannelsOut.resize(index + kTableGrowth);
    } catch (const std::bad_alloc&) {
        RTMP_LOGE("%s, failed to grow the outgoing chunk stream table", __func__);
        std::vector<RTMPChunkStreamOut>().swap(r->m_vecChannelsOut);
        return false;
    }
    *previous = r->m_vecChannelsOut[index];
    return true;
}

void StorePrevious(RTMP* r, int id, const RTMPChunkStreamOut& sent) {
    ConnectionLock lock(r);
    const size_t index = static_cast<size_t>(id);
    if (!r->close && index < r->m_vecChannelsOut.size()) r->m_vecChannelsOut[index] = sent;
}

// RTMP 5.3.1.2: fmt 1 drops the stream id, fmt 2 also length and type, fmt 3 repeats the delta.
// A full header is used when asked for, first on a chunk stream, for another message stream, and
// when time goes backwards (deltas are unsigned).
rtmp_chunk::ChunkHeader CompressHeader(const RTMPPacket* packet, const RTMPChunkStreamOut& previous) {
    rtmp_chunk::ChunkHeader header;
    header.chunk_stream_id = packet->m_nChannel;
    header.message_length = packet->m_nBodySize;
    header.message_type = packet->m_packetType;
    header.message_stream_id = static_cast<uint32_t>(packet->m_nInfoField2);
    header.timestamp = packet->m_nTimeStamp;
    const bool full = packet->m_headerType == RTMP_PACKET_SIZE_LARGE || !previous.valid ||
                      previous.stream_id != packet->m_nInfoField2 || packet->m_nTimeStamp < previous.timestamp;
    if (!full) {
        header.timestamp = packet->m_nTimeStamp - previous.timestamp;
        header.fmt = 1;
        if (previous.body_size == packet->m_nBodySize && previous.type == packet->m_packetType) header.fmt = 2;
        if (header.fmt == 2 && previous.has_delta && previous.delta == header.timestamp) header.fmt = 3;
    }
    header.extended_timestamp = header.timestamp >= rtmp_chunk::kExtendedTimestampMarker;
    return header;
}

rtmp_chunk::ChunkHeader ContinuationHeader(const rtmp_chunk::ChunkHeader& first) {
    rtmp_chunk::ChunkHeader header;
    header.fmt = 3;
    header.chunk_stream_id = first.chunk_stream_id;
    header.timestamp = first.timestamp;
    header.extended_timestamp = first.extended_timestamp;  // RTMP 5.3.1.3: repeated on continuations
    return header;
}

// Collects the pieces of one message in order and hands them to the socket in batches.
class GatherWriter {
public:
    GatherWriter(RTMP* r, size_t total) : r_(r), unsent_(total) {}

    void Add(const void* data, size_t len) {
        if (len == 0 || failed_) return;
        if (count_ == kBatch) Flush();
        pieces_[count_++] = {const_cast<void*>(data), len};
        batched_ += len;
    }
    bool Finish() {
        Flush();
        return !failed_;
    }

private:
    static constexpr int kBatch = 64;

    void Flush() {
        if (count_ == 0 || failed_) return;
        unsent_ -= batched_;
        failed_ = WriteV(r_, pieces_, count_, unsent_) < 0;
        count_ = 0;
        batched_ = 0;
    }

    RTMP* r_;
    size_t unsent_;  // bytes of the message not yet in a flushed batch
    iovec pieces_[kBatch];
    int count_ = 0;
    size_t batched_ = 0;
    bool failed_ = false;
};

size_t ChunkCount(uint32_t body_size, uint32_t chunk_size) {
    return body_size == 0 ? 1 : (static_cast<size_t>(body_size) + chunk_size - 1) / chunk_size;
}

// The first header, then the body with a continuation header wherever a chunk is full and more
// body follows.
bool WriteChunks(RTMP* r, uint32_t body_size, const RTMPPiece* pieces, int count,
                 const rtmp_chunk::ChunkHeader& header) {
    const uint32_t chunk_size = static_cast<uint32_t>(std::max(1, r->m_outChunkSize));
    uint8_t first[RTMP_MAX_HEADER_SIZE];
    uint8_t continuation[RTMP_MAX_HEADER_SIZE];
    const size_t first_size = static_cast<size_t>(rtmp_chunk::EncodeChunkHeader(header, first));
    const size_t continuation_size =
        static_cast<size_t>(rtmp_chunk::EncodeChunkHeader(ContinuationHeader(header), continuation));
    GatherWriter out(r, first_size + (ChunkCount(body_size, chunk_size) - 1) * continuation_size + body_size);
    out.Add(first, first_size);
    uint32_t in_chunk = 0;
    for (int i = 0; i < count; ++i) {
        for (size_t offset = 0; offset < pieces[i].len;) {
            if (in_chunk == chunk_size) {
                out.Add(continuation, continuation_size);
                in_chunk = 0;
            }
            const size_t take = std::min<size_t>(pieces[i].len - offset, chunk_size - in_chunk);
            out.Add(pieces[i].data + offset, take);
            offset += take;
            in_chunk += static_cast<uint32_t>(take);
        }
    }
    return out.Finish();
}

// The method name and transaction id at the start of an invoke body.
void RememberInvoke(RTMP* r, const RTMPPacket* packet) {
    AMFObjectProperty name;
    AMFObjectProperty transaction;
    const int size = static_cast<int>(packet->m_nBodySize);
    const int used = AMFProp_Decode(&name, packet->m_body, size, 0);
    if (used < 0 || name.p_type != AMF_STRING) return;
    if (AMFProp_Decode(&transaction, packet->m_body + used, size - used, 0) < 0) return;
    PendingCallAdd(r, name.p_aval, static_cast<int>(AMFProp_GetNumber(&transaction)));
}

bool HeaderIsSendable(const RTMPPacket* packet) {
    if (packet->m_headerType > 3) {
        RTMP_LOGE("sanity failed!! trying to send header of type: 0x%02x.", static_cast<unsigned>(packet->m_headerType));
        return false;
    }
    if (packet->m_nChannel < rtmp_chunk::kMinChunkStreamId || packet->m_nChannel > rtmp_chunk::kMaxChunkStreamId) {
        RTMP_LOGE("%s, invalid chunk stream id %d", "RTMP_SendPacket", packet->m_nChannel);
        return false;
    }
    return true;
}

// The pieces hold exactly the message length, and every piece with bytes has them somewhere.
bool BodyIsSendable(const RTMPPacket* packet, const RTMPPiece* pieces, int count) {
    size_t total = 0;
    bool valid = count >= 0 && (count == 0 || pieces != nullptr);
    for (int i = 0; valid && i < count; ++i) {
        valid = pieces[i].len == 0 || pieces[i].data != nullptr;
        total += pieces[i].len;
    }
    if (!valid || total != packet->m_nBodySize || packet->m_nBodySize > rtmp_chunk::kMaxMessageLength) {
        RTMP_LOGE("%s, invalid body of %u bytes", "RTMP_SendPacket", packet->m_nBodySize);
        return false;
    }
    return true;
}

// remember_invoke: the body is packet->m_body, and a sent invoke waits for its _result.
int SendMessageLocked(RTMP* r, const RTMPPacket* packet, const RTMPPiece* pieces, int count, bool remember_invoke,
                      SendLockWait wait) {
    if (!HeaderIsSendable(packet) || !BodyIsSendable(packet, pieces, count)) return 0;
    std::unique_lock<std::mutex> send_lock(r->m_sendMutex, std::defer_lock);
    if (wait == SendLockWait::kBlock) {
        send_lock.lock();
    } else if (!TryLockBriefly(&send_lock)) {
        return 0;
    }
    RTMPChunkStreamOut previous;
    if (!LookupPrevious(r, packet->m_nChannel, &previous)) return 0;
    const rtmp_chunk::ChunkHeader header = CompressHeader(packet, previous);
    const bool sent = WriteChunks(r, packet->m_nBodySize, pieces, count, header);
    if (sent) {
        if (remember_invoke && packet->m_packetType == RTMP_PACKET_TYPE_INVOKE) RememberInvoke(r, packet);
        StorePrevious(r, packet->m_nChannel,
                      {true, packet->m_nInfoField2, packet->m_nBodySize, packet->m_packetType, packet->m_nTimeStamp,
                       header.timestamp, header.fmt != 0});
    }
    send_lock.unlock();
    if (!sent) CloseConnection(r, false);  // outside the send lock: closing never waits on itself
    return sent ? 1 : 0;
}

}  // namespace

int SendPacketLocked(RTMP* r, RTMPPacket* packet, int queue, SendLockWait wait) {
    const RTMPPiece body{packet->m_body, packet->m_nBodySize};
    return SendMessageLocked(r, packet, &body, packet->m_body != nullptr ? 1 : 0, queue != 0, wait);
}

}  // namespace rtmp_engine

int RTMP_SendPacket(RTMP* r, RTMPPacket* packet, int queue) {
    return rtmp_engine::SendPacketLocked(r, packet, queue, rtmp_engine::SendLockWait::kBlock);
}

int RTMP_SendPieces(RTMP* r, const RTMPPacket* packet, const RTMPPiece* pieces, int count) {
    return rtmp_engine::SendMessageLocked(r, packet, pieces, count, false, rtmp_engine::SendLockWait::kBlock);
}
