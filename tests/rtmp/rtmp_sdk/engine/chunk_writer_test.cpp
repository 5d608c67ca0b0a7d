// Outgoing messages against chunks built by hand from RTMP 5.3.1: sizes around the chunk size, all
// three basic header forms, extended timestamps, bodies handed over in pieces, a transport that
// takes a few bytes per call, and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "fake_transport.h"
#include "rtmp/rtmp_sdk/engine/rtmp.h"

namespace {

using enginetest::FakeTransport;

// The chunk stream id, the message timestamp, the outgoing chunk size set on the state, and the
// body length.
struct WriteCase {
    int csid;
    uint32_t timestamp;
    int chunk_size;
    size_t body_len;
};

// Lengths sit at n−1, n and n+1 around multiples of the chunk size, including an empty body. Ids
// 64, 320 and 65599 hit each basic header form. Timestamps at 0xFFFFFF and above force extended
// timestamps.
const WriteCase kWriteCases[] = {
    {4, 40, 128, 0},          {4, 40, 128, 1},          {4, 40, 128, 127},       {4, 40, 128, 128},
    {4, 40, 128, 129},        {4, 40, 128, 256},        {4, 40, 128, 257},       {64, 7, 128, 300},
    {320, 7, 128, 300},       {65599, 0xFFFFFF, 128, 129},                       {4, 0x1234567, 128, 385},
    {4, 33, 60000, 59999},    {4, 33, 60000, 60000},    {4, 33, 60000, 60001},   {4, 33, 60000, 119999},
    {4, 33, 60000, 120000},   {4, 33, 60000, 120001},   {4, 0x1000000, 60000, 180001},
};

// Big-endian, most significant byte first; Append32 does the same with 4 bytes.
void Append24(std::string* out, uint32_t v) {
    for (int shift = 16; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

void Append32(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Built independently of the engine: csid 320 gives c1, then (320−64) & 0xff = 00, then 256 >> 8 =
// 01.
std::string BasicHeader(int fmt, int csid) {
    std::string out;
    if (csid < 64) return std::string(1, static_cast<char>(fmt << 6 | csid));
    if (csid < 320) return std::string{static_cast<char>(fmt << 6), static_cast<char>(csid - 64)};
    return std::string{static_cast<char>(fmt << 6 | 1), static_cast<char>((csid - 64) & 0xFF),
                       static_cast<char>((csid - 64) >> 8)};
}

// A type 0 chunk, then type 3 chunks of at most chunk_size body bytes each.
std::string Chunked(const WriteCase& c, uint8_t type, uint32_t stream, const std::string& body) {
    // From 0xFFFFFF up, the 24-bit field holds 0xFFFFFF and the real value follows in 4 bytes, and
    // every continuation header repeats it.
    const bool extended = c.timestamp >= 0xFFFFFF;
    std::string out = BasicHeader(0, c.csid);
    Append24(&out, extended ? 0xFFFFFF : c.timestamp);
    Append24(&out, static_cast<uint32_t>(body.size()));
    out.push_back(static_cast<char>(type));
    // The message stream id is the one little-endian field.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((stream >> shift) & 0xFF));
    if (extended) Append32(&out, c.timestamp);
    const size_t chunk = static_cast<size_t>(c.chunk_size);
    // Emits a chunk, then a continuation header only if bytes remain: 257 bytes at chunk size 128
    // gives 128, c4, 128, c4, 1, while 256 bytes ends without a trailing empty chunk. An empty
    // body gives just the type 0 header.
    for (size_t offset = 0;;) {
        out += body.substr(offset, chunk);
        offset += chunk;
        if (offset >= body.size()) break;
        out += BasicHeader(3, c.csid);
        if (extended) Append32(&out, c.timestamp);
    }
    return out;
}

std::string Body(size_t n) {
    const std::vector<char> bytes = enginetest::Pattern(n, 5);
    return std::string(bytes.begin(), bytes.end());
}

// Takes at most max_bytes per call, gathered across pieces as a socket does, and fails once
// fail_after bytes are in.
class TrickleTransport final : public RTMPTransport {
public:
    // max_bytes caps the bytes taken per call; fail_after is the total after which every call
    // fails with EPIPE.
    size_t max_bytes = 7;
    size_t fail_after = SIZE_MAX;
    std::string output;
    int closes = 0;

    ssize_t Recv(int, char*, size_t) override { return 0; }
    // Goes through SendV, so both send paths share the same limits.
    ssize_t Send(int, const char* buf, size_t len) override {
        const iovec one{const_cast<char*>(buf), len};
        return SendV(0, &one, 1);
    }
    ssize_t SendV(int, const iovec* pieces, int count) override {
        // The inner min keeps the subtraction from wrapping once output passes fail_after. With
        // 1000 and 2500, calls take 1000, 1000 and 500, and the fourth fails.
        size_t room = std::min(max_bytes, fail_after - std::min(fail_after, output.size()));
        if (room == 0) {
            errno = EPIPE;
            return -1;
        }
        size_t taken = 0;
        // Fills across pieces in order and may stop inside one, so the engine must resume from the
        // middle of a piece.
        for (int i = 0; i < count && taken < room; ++i) {
            const size_t take = std::min(pieces[i].iov_len, room - taken);
            output.append(static_cast<const char*>(pieces[i].iov_base), take);
            taken += take;
        }
        // The engine must never call with nothing to send.
        EXPECT_GT(taken, 0u) << "called with nothing to send";
        return static_cast<ssize_t>(taken);
    }
    void Shutdown(int) override {}
    void Close(int) override { ++closes; }
};

// Connected over the fake transport, then writing to the trickle transport when one is given.
class Connected {
public:
    // Connects over the fake transport, then sets the chunk size directly without sending a chunk
    // size message, and clears the output so only the message under test is compared. The trickle
    // transport, if given, is installed only after connecting.
    explicit Connected(int chunk_size, TrickleTransport* trickle = nullptr) : r_(RTMP_Alloc()), trickle_(trickle) {
        transport_.input = FakeTransport::ServerHandshake();
        RTMP_Init(r_);
        RTMP_SetTransport(r_, &transport_);
        connected_ = RTMP_ConnectOnSocket(r_, FakeTransport::kFd) == 1;
        r_->m_outChunkSize = chunk_size;
        transport_.output.clear();
        if (trickle != nullptr) RTMP_SetTransport(r_, trickle);
    }
    ~Connected() { RTMP_Free(r_); }
    RTMP* get() { return r_; }
    bool connected() const { return connected_; }
    // What was sent after the connect command.
    const std::string& output() const { return trickle_ != nullptr ? trickle_->output : transport_.output; }

private:
    FakeTransport transport_;
    RTMP* r_;
    TrickleTransport* trickle_;
    bool connected_ = false;
};

// The body cut after cut_points (clamped to its size), in order; repeated points give empty pieces.
std::vector<RTMPPiece> Cut(const std::string& body, std::vector<size_t> cut_points) {
    // The body size is appended as a final cut so the last piece reaches the end; max(from, …)
    // turns out-of-range or repeated points into empty pieces. For 10 bytes and {5, 9, 9, 40}:
    // 0–5, 5–9, 9–9, 9–10 and 10–10.
    std::vector<RTMPPiece> pieces;
    size_t from = 0;
    cut_points.push_back(body.size());
    for (size_t point : cut_points) {
        const size_t to = std::max(from, std::min(point, body.size()));
        pieces.push_back({body.data() + from, to - from});
        from = to;
    }
    return pieces;
}

// An FLV-like split: tag header, length prefix, cached parameter sets, then the frame itself.
const std::vector<size_t> kCuts[] = {{}, {5, 9, 9, 40}, {1, 127, 128, 129, 59999, 60000, 60001, 70000}};

// A type 0 video message on stream 1; each test sets the body itself.
RTMPPacket MediaPacket(const WriteCase& c, uint32_t body_len) {
    RTMPPacket packet;
    packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
    packet.m_packetType = RTMP_PACKET_TYPE_VIDEO;
    packet.m_nChannel = c.csid;
    packet.m_nTimeStamp = c.timestamp;
    packet.m_nInfoField2 = 1;
    packet.m_nBodySize = body_len;
    return packet;
}

class ChunkWriteTest : public ::testing::TestWithParam<WriteCase> {};

// The body sits after RTMP_MAX_HEADER_SIZE bytes of room, as RTMP_SendPacket requires, and the
// output must match the hand-built chunks byte for byte.
TEST_P(ChunkWriteTest, WholeBodyIsChunkedAsSpecified) {
    const WriteCase& c = GetParam();
    Connected connection(c.chunk_size);
    ASSERT_TRUE(connection.connected());
    std::string body = Body(c.body_len);
    std::vector<char> buffer(RTMP_MAX_HEADER_SIZE + body.size());
    std::copy(body.begin(), body.end(), buffer.begin() + RTMP_MAX_HEADER_SIZE);
    RTMPPacket packet = MediaPacket(c, static_cast<uint32_t>(body.size()));
    packet.m_body = buffer.data() + RTMP_MAX_HEADER_SIZE;
    ASSERT_EQ(RTMP_SendPacket(connection.get(), &packet, 0), 1);
    EXPECT_TRUE(connection.output() == Chunked(c, RTMP_PACKET_TYPE_VIDEO, 1, body));
}

// Pieces need no header room. For each cut set, the output must be identical to the whole-body
// chunking, both through the fake transport and through the trickle transport's 7-byte sends.
TEST_P(ChunkWriteTest, PiecesGoOutAsTheWholeBodyWould) {
    const WriteCase& c = GetParam();
    const std::string body = Body(c.body_len);
    for (const std::vector<size_t>& cuts : kCuts) {
        TrickleTransport trickle;
        // nullptr keeps writing to the fake transport.
        for (TrickleTransport* transport : {static_cast<TrickleTransport*>(nullptr), &trickle}) {
            Connected connection(c.chunk_size, transport);
            ASSERT_TRUE(connection.connected());
            const std::vector<RTMPPiece> pieces = Cut(body, cuts);
            const RTMPPacket packet = MediaPacket(c, static_cast<uint32_t>(body.size()));
            ASSERT_EQ(RTMP_SendPieces(connection.get(), &packet, pieces.data(), static_cast<int>(pieces.size())), 1);
            EXPECT_TRUE(connection.output() == Chunked(c, RTMP_PACKET_TYPE_VIDEO, 1, body))
                << pieces.size() << " pieces, trickle " << (transport != nullptr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChunkWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             const WriteCase& c = info.param;
                             return "csid" + std::to_string(c.csid) + "_ts" + std::to_string(c.timestamp) + "_chunk" +
                                    std::to_string(c.chunk_size) + "_len" + std::to_string(c.body_len);
                         });

// The third send hits fail_after at 2500 bytes and the next one fails with EPIPE (error 32 in the
// log); 156 is 157 chunks of 20000 bytes at 128 each, less one.
TEST(ChunkWriteTest, FailureMidMessageCountsWhatWasLeftAndCloses) {
    enginetest::EngineLog log;
    TrickleTransport trickle;
    trickle.max_bytes = 1000;
    trickle.fail_after = 2500;
    Connected connection(128, &trickle);
    ASSERT_TRUE(connection.connected());
    const WriteCase c{4, 40, 128, 300};
    const std::string body = Body(20000);
    const std::vector<RTMPPiece> pieces = Cut(body, {9, 700});
    const RTMPPacket packet = MediaPacket(c, static_cast<uint32_t>(body.size()));
    EXPECT_EQ(RTMP_SendPieces(connection.get(), &packet, pieces.data(), static_cast<int>(pieces.size())), 0);
    // 12 + 20000 + 156 continuation headers of 1 byte, 2500 of them sent.
    EXPECT_TRUE(log.HasSubstring("RTMP send error, error = 32, byte left = 17668, time start = ")) << log.Dump();
    EXPECT_FALSE(RTMP_IsConnected(connection.get()));
}

// Each is refused: a null piece with a nonzero length, 9 bytes against 10, 11 against 10, a null
// piece array and a negative count. Nothing reaches the transport and the connection stays up.
TEST(ChunkWriteTest, PiecesThatDoNotMakeTheMessageAreRefused) {
    enginetest::EngineLog log;
    Connected connection(128);
    ASSERT_TRUE(connection.connected());
    const std::string body = Body(10);
    const RTMPPiece missing[] = {{body.data(), 4}, {nullptr, 6}};
    const RTMPPiece short_by_one[] = {{body.data(), 9}};
    const RTMPPiece long_by_one[] = {{body.data(), 4}, {body.data(), 7}};
    const struct {
        const RTMPPiece* pieces;
        int count;
    } refused[] = {{missing, 2}, {short_by_one, 1}, {long_by_one, 2}, {nullptr, 1}, {short_by_one, -1}};
    const RTMPPacket packet = MediaPacket({4, 0, 128, 10}, 10);
    for (const auto& r : refused) EXPECT_EQ(RTMP_SendPieces(connection.get(), &packet, r.pieces, r.count), 0);
    EXPECT_TRUE(log.Has("RTMP_SendPacket, invalid body of 10 bytes")) << log.Dump();
    EXPECT_TRUE(connection.output().empty());
    EXPECT_TRUE(RTMP_IsConnected(connection.get()));  // refused before anything was written
}

}  // namespace
