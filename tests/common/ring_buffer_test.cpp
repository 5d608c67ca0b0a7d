/*
 * Checks the frame ring buffer through its public calls: capacity rounding, input limits, order of
 * output, the drop strategies that discard old groups of pictures or refuse new frames, the wait
 * for a key frame, cleaning, restarting at the oldest key frame, lag-based group skipping and the
 * use percentage. Frames come from frame_pattern, so each byte and the timestamp follow from the
 * sequence number and a test can compare sequence numbers alone. Take releases after every read,
 * while Hold and the lease scripts keep a frame out as writers fill, drop and clean around it. A
 * subclass reaches the byte layer to wrap the indices, damage bytes and tell in-place reads from
 * copies, and a threaded test runs two producers against one consumer.
 */
#include "common/ring_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame_pattern.h"
#include "log_capture.h"
#include "utils/logger.h"

namespace {

using testsupport::LogCapture;

// Room an element takes beyond its frame bytes: a 12-byte header and one side record. With
// 100-byte frames that is the 136-byte element the comments below count.
constexpr uint32_t kElementOverhead = 12 + sizeof(MediaSpecialInfo);

// The result of one read; only ret is set on a failed read, the rest keep their defaults.
struct OutFrame {
    int ret;
    uint32_t size = 0;
    MediaSpecialInfo info{};
    bool intact = false;
    const unsigned char* at = nullptr;  // where the frame was read; only compared, never dereferenced
};

class RingBufferTest : public testing::Test {
protected:
    // Stores the pattern frame for sequence with its matching side record and returns the ring's
    // code unchanged.
    int Put(FrameRingBuffer& ring, uint64_t sequence, uint32_t size, bool key_frame) {
        std::vector<uint8_t> bytes = frame_pattern::Bytes(sequence, size);
        MediaSpecialInfo info = frame_pattern::Info(sequence, key_frame);
        return ring.DataOneFrameIn(bytes.data(), size, &info, sizeof(info));
    }

    // Puts a run of frames described by "K" (key) and "P" characters, numbered from first.
    void PutPattern(FrameRingBuffer& ring, const std::string& pattern, uint64_t first, uint32_t size) {
        // An ASSERT here leaves only this helper, so the calling test goes on after a refused
        // frame.
        for (size_t i = 0; i < pattern.size(); ++i) {
            ASSERT_EQ(Put(ring, first + i, size, pattern[i] == 'K'), RING_BUFFER_ERROR_NONE) << "frame " << i;
        }
    }

    // Takes a frame out, checks it and gives its room back, as a consumer does once it has sent a frame.
    OutFrame Take(FrameRingBuffer& ring) {
        unsigned char* buf = nullptr;
        unsigned int size = 0;
        MediaSpecialInfo* info = nullptr;
        unsigned int info_size = 0;
        // Aggregate initialisation sets ret only, so a failed read leaves size 0 and intact false.
        OutFrame out{ring.DataOneFrameOut(&buf, &size, &info, &info_size)};
        if (out.ret == RING_BUFFER_ERROR_NONE) {
            EXPECT_EQ(info_size, sizeof(MediaSpecialInfo));
            out.size = size;
            // The record is copied because the frame is held only until the release below.
            out.info = *info;
            out.intact = frame_pattern::Intact(buf, size, *info);
            out.at = buf;
        }
        // Released whatever the read returned, so no lease is left outstanding for the next call.
        ring.ReleaseFrameOut();
        return out;
    }

    // Reads until the first failed read and returns the sequence numbers in the order they came
    // out.
    std::vector<uint64_t> DrainSequences(FrameRingBuffer& ring) {
        std::vector<uint64_t> sequences;
        for (OutFrame f = Take(ring); f.ret == RING_BUFFER_ERROR_NONE; f = Take(ring)) {
            EXPECT_TRUE(f.intact) << f.info.packet_num;
            sequences.push_back(f.info.packet_num);
        }
        return sequences;
    }

    LogCapture log_;
};

// Capacity rounds up to a power of two, is at least 1024 and at most 8388608: 0 becomes 1024, 1025
// becomes 2048, 786432 becomes 1048576 and 20000000 is capped at 8388608.
TEST_F(RingBufferTest, CapacityIsAPowerOfTwoWithinBounds) {
    const struct {
        unsigned int requested;
        unsigned int capacity;
    } cases[] = {{0, 1024},       {1000, 1024},    {1024, 1024},       {1025, 2048},
                 {4096, 4096},    {262144, 262144}, {786432, 1048576}, {8388608, 8388608},
                 {20000000, 8388608}};
    for (const auto& c : cases) {
        // Cleared per case so the log check finds this ring's line and not an earlier case's.
        log_.Clear();
        FrameRingBuffer ring(c.requested);
        EXPECT_EQ(ring.GetDataTotalSize(), c.capacity) << c.requested;
        EXPECT_TRUE(log_.Has("data_size_ = " + std::to_string(c.capacity), LEVEL_DEBUG)) << log_.Dump();
    }
}

TEST_F(RingBufferTest, RefusesIllegalAndOversizedInput) {
    FrameRingBuffer ring(1024);
    std::vector<uint8_t> big(FrameRingBuffer::kMaxFrameSize + 1);
    std::vector<uint8_t> special(FrameRingBuffer::kMaxSpecialSize + 1);
    MediaSpecialInfo info = frame_pattern::Info(0, true);
    const uint8_t frame[4] = {1, 2, 3, 4};
    // Points at a zeroed buffer at least as long as the 513 bytes declared for it.
    const MediaSpecialInfo* long_special = reinterpret_cast<const MediaSpecialInfo*>(special.data());
    const struct {
        const char* name;
        const uint8_t* buf;
        unsigned int size;
        const MediaSpecialInfo* info;
        unsigned int info_size;
        int ret;
    } cases[] = {
        {"frame over 1 MiB", big.data(), static_cast<unsigned int>(big.size()), &info, sizeof(info),
         RING_BUFFER_ERROR_FRAME_TOO_LARGE},
        {"side record of 513", frame, 4, long_special, 513, RING_BUFFER_ERROR_FRAME_TOO_LARGE},
        {"empty frame", frame, 0, &info, sizeof(info), RING_BUFFER_ERROR_ILLEGAL_INPUT},
        {"empty side record", frame, 4, &info, 0, RING_BUFFER_ERROR_ILLEGAL_INPUT},
        {"side record shorter than one record", frame, 4, &info, 8, RING_BUFFER_ERROR_ILLEGAL_INPUT},
        {"null frame", nullptr, 4, &info, sizeof(info), RING_BUFFER_ERROR_ILLEGAL_INPUT},
        {"null side record", frame, 4, nullptr, sizeof(info), RING_BUFFER_ERROR_ILLEGAL_INPUT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ring.DataOneFrameIn(c.buf, c.size, c.info, c.info_size), c.ret) << c.name;
    }
    // No refused frame was stored.
    EXPECT_EQ(Take(ring).ret, RING_BUFFER_ERROR_NOT_ENOUGH_DATA);

    log_.Clear();
    // A frame is refused when its element would exceed the ring, and one whose element exactly
    // fills all 1024 bytes is accepted.
    EXPECT_EQ(Put(ring, 1, 1024 - kElementOverhead + 1, true), RING_BUFFER_ERROR_FRAME_TOO_LARGE);
    EXPECT_TRUE(log_.Has("Data is too large, drop it", LEVEL_DEBUG)) << log_.Dump();
    EXPECT_EQ(Put(ring, 2, 1024 - kElementOverhead, true), RING_BUFFER_ERROR_NONE);  // exactly the ring
}

TEST_F(RingBufferTest, FramesComeOutWholeAndInOrder) {
    FrameRingBuffer ring(4096);
    PutPattern(ring, "KPPPKPP", 0, 300);
    // The last video position is where the newest video element starts: frame 6 begins after six
    // 300-byte frames with their overhead, and its time is 6 × 40 = 240 ms.
    EXPECT_EQ(ring.GetLastVideoPosition().index, 6 * (300 + kElementOverhead));
    EXPECT_EQ(ring.GetLastVideoPosition().timestamp_ms, 6u * 40);
    for (uint64_t expected = 0; expected < 7; ++expected) {
        OutFrame f = Take(ring);
        ASSERT_EQ(f.ret, RING_BUFFER_ERROR_NONE);
        EXPECT_TRUE(f.intact);
        EXPECT_EQ(f.size, 300u);
        EXPECT_EQ(f.info.packet_num, expected);
        // In "KPPPKPP" the key frames are sequences 0 and 4.
        EXPECT_EQ(f.info.key_frame != 0, expected == 0 || expected == 4);
    }
}

// A failed read writes none of its four outputs.
TEST_F(RingBufferTest, EmptyReadLeavesOutputsUntouched) {
    FrameRingBuffer ring(1024);
    unsigned char sentinel = 0;
    unsigned char* buf = &sentinel;
    unsigned int size = 77;
    MediaSpecialInfo* info = nullptr;
    unsigned int info_size = 88;
    EXPECT_EQ(ring.DataOneFrameOut(&buf, &size, &info, &info_size), RING_BUFFER_ERROR_NOT_ENOUGH_DATA);
    EXPECT_EQ(buf, &sentinel);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(info_size, 88u);
}

// A 1024-byte ring holds seven elements of 136 bytes (100-byte frames) and 72 bytes to spare.
constexpr uint32_t kFrame = 100;

// Seven 136-byte elements use 952 bytes, leaving 72, less than one more element; refusing new
// frames turns away both a P-frame and a key frame and leaves the use percentage and contents as
// they were.
TEST_F(RingBufferTest, RefuseStrategyKeepsTheContentsWhenFull) {
    FrameRingBuffer ring(1024);
    ring.SetPackageDropStrategy(PACKAGE_DROP_NEW_FRAME);
    PutPattern(ring, "KPPKPPK", 0, kFrame);
    const unsigned int used = ring.GetUsePercent();
    EXPECT_EQ(Put(ring, 7, kFrame, false), RING_BUFFER_ERROR_DO_NOT_DROP_FRAME);
    EXPECT_EQ(Put(ring, 8, kFrame, true), RING_BUFFER_ERROR_DO_NOT_DROP_FRAME);
    EXPECT_EQ(ring.GetUsePercent(), used);
    EXPECT_EQ(DrainSequences(ring), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
}

// Strategy 7 is logged and ignored, and a full ring still drops an old group to take the new
// frame.
TEST_F(RingBufferTest, IllegalStrategyIsRefused) {
    FrameRingBuffer ring(1024);
    ring.SetPackageDropStrategy(7);
    EXPECT_TRUE(log_.Has("Illegal drop strategy 7", LEVEL_ERROR));
    PutPattern(ring, "KPPKPPK", 0, kFrame);
    EXPECT_EQ(Put(ring, 7, kFrame, false), RING_BUFFER_ERROR_DROP_HAPPEN);  // still dropping old groups
}

// After frame 0 is read, frame 7 takes the room it left. Frame 8 then costs first the rest of the
// reader's group (1 and 2), leaving two groups (3–5, 6–8), so 3 to 8 come out.
TEST_F(RingBufferTest, ReaderInsideAGroupLosesTheRestOfItFirst) {
    FrameRingBuffer ring(1024);
    PutPattern(ring, "KPPKPPK", 0, kFrame);
    ASSERT_EQ(Take(ring).info.packet_num, 0u);  // the reader now stands inside the first group
    PutPattern(ring, "P", 7, kFrame);           // fills the room the read made
    log_.Clear();
    EXPECT_EQ(Put(ring, 8, kFrame, false), RING_BUFFER_ERROR_DROP_HAPPEN);
    EXPECT_TRUE(log_.Has("Drop part of GOP, remaining = 2", LEVEL_DEBUG)) << log_.Dump();
    EXPECT_EQ(DrainSequences(ring), (std::vector<uint64_t>{3, 4, 5, 6, 7, 8}));
}

// In the full ring 0–6, frame 7 drops the whole group 0–2, leaving 3–5 and 6–7; frames 8 and 9
// fill the ring again, and frame 10 drops 3–5, leaving one group, so reading resumes at key frame
// 6.
TEST_F(RingBufferTest, WholeGroupsGoOldestFirstWhileTwoRemain) {
    FrameRingBuffer ring(1024);
    PutPattern(ring, "KPPKPPK", 0, kFrame);
    EXPECT_EQ(Put(ring, 7, kFrame, false), RING_BUFFER_ERROR_DROP_HAPPEN);
    EXPECT_TRUE(log_.Has("Drop full GOP, remaining = 2", LEVEL_DEBUG)) << log_.Dump();
    PutPattern(ring, "PP", 8, kFrame);
    log_.Clear();
    // The ring is full again with 3 (K) 4 5 6 (K) 7 8 9: the group 3 4 5 goes next.
    EXPECT_EQ(Put(ring, 10, kFrame, false), RING_BUFFER_ERROR_DROP_HAPPEN);
    EXPECT_TRUE(log_.Has("Drop full GOP, remaining = 1", LEVEL_DEBUG)) << log_.Dump();
    OutFrame first = Take(ring);
    EXPECT_EQ(first.info.packet_num, 6u);
    EXPECT_NE(first.info.key_frame, 0);
}

// One group fills the ring, so dropping it for a P-frame leaves no key frame: the ring empties and
// frame 7 is refused. P-frames 8–10 are refused too, each logged once, until key frame 11 ends the
// wait and P-frame 12 is taken again.
TEST_F(RingBufferTest, LosingTheOnlyGroupToAPFrameWaitsForAKeyFrame) {
    FrameRingBuffer ring(1024);
    PutPattern(ring, "KPPPPPP", 0, kFrame);
    EXPECT_EQ(Put(ring, 7, kFrame, false), RING_BUFFER_ERROR_WAIT_KEY_FRAME);
    EXPECT_TRUE(log_.Has("Drop full GOP, no useful data, wait for key frame = 0", LEVEL_DEBUG)) << log_.Dump();
    EXPECT_EQ(ring.GetUsePercent(), 0u);
    for (uint64_t p = 8; p < 11; ++p) EXPECT_EQ(Put(ring, p, kFrame, false), RING_BUFFER_ERROR_DROP_NO_INNER_FRAME);
    EXPECT_EQ(log_.Count("Drop old non-inner frame"), 3);
    EXPECT_TRUE(log_.Has("Drop old non-inner frame", LEVEL_VERBOSE));
    EXPECT_EQ(Put(ring, 11, kFrame, true), RING_BUFFER_ERROR_NONE);
    EXPECT_EQ(Put(ring, 12, kFrame, false), RING_BUFFER_ERROR_NONE);
    EXPECT_EQ(DrainSequences(ring), (std::vector<uint64_t>{11, 12}));
}

// Frame 8's 1024 bytes cannot fit even an empty ring, and that refusal leaves the ring still
// waiting, so P-frame 9 is refused and only key frame 10 gets in.
TEST_F(RingBufferTest, KeyFrameRefusedAsTooLargeDoesNotEndTheWait) {
    FrameRingBuffer ring(1024);
    PutPattern(ring, "KPPPPPP", 0, kFrame);
    ASSERT_EQ(Put(ring, 7, kFrame, false), RING_BUFFER_ERROR_WAIT_KEY_FRAME);
    EXPECT_EQ(Put(ring, 8, 1024, true), RING_BUFFER_ERROR_FRAME_TOO_LARGE);
    EXPECT_EQ(Put(ring, 9, kFrame, false), RING_BUFFER_ERROR_DROP_NO_INNER_FRAME);
    EXPECT_EQ(Put(ring, 10, kFrame, true), RING_BUFFER_ERROR_NONE);
    EXPECT_EQ(DrainSequences(ring), (std::vector<uint64_t>{10}));
}

// When the frame that needs the room is itself a key frame, the only group goes and the new frame
// is stored at once, with no wait.
TEST_F(RingBufferTest, KeyFrameReplacesTheOnlyGroupAtOnce) {
    FrameRingBuffer ring(1024);
    PutPattern(ring, "KPPPPPP", 0, kFrame);
    EXPECT_EQ(Put(ring, 7, kFrame, true), RING_BUFFER_ERROR_NONE);
    EXPECT_TRUE(log_.Has("Drop full GOP, no useful data, wait for key frame = 1", LEVEL_DEBUG)) << log_.Dump();
    EXPECT_EQ(DrainSequences(ring), (std::vector<uint64_t>{7}));
}

// Frame 0, the only key frame, is read and released, so the seven P-frames 1–7 that fill the ring
// belong to no listed group; P-frame 8 empties the ring and starts the wait for a key frame.
TEST_F(RingBufferTest, WithoutAnyKeyFrameTheBufferIsEmptied) {
    FrameRingBuffer ring(1024);
    ASSERT_EQ(Put(ring, 0, kFrame, true), RING_BUFFER_ERROR_NONE);
    ASSERT_EQ(Take(ring).info.packet_num, 0u);  // no key frame is listed any more
    PutPattern(ring, "PPPPPPP", 1, kFrame);
    EXPECT_EQ(Put(ring, 8, kFrame, false), RING_BUFFER_ERROR_WAIT_KEY_FRAME);
    EXPECT_TRUE(log_.Has("Drop part of GOP, no useful data, wait for key frame = 0", LEVEL_DEBUG)) << log_.Dump();
    EXPECT_EQ(Take(ring).ret, RING_BUFFER_ERROR_NOT_ENOUGH_DATA);
}

// A clean empties the ring and zeroes the last video position but leaves a wait in place, so
// P-frame 8 is still refused. The second ring was not waiting, so after its clean a P-frame is
// stored at once.
TEST_F(RingBufferTest, CleanEmptiesButKeepsWaitingForAKeyFrame) {
    FrameRingBuffer ring(1024);
    PutPattern(ring, "KPPPPPP", 0, kFrame);
    ASSERT_EQ(Put(ring, 7, kFrame, false), RING_BUFFER_ERROR_WAIT_KEY_FRAME);
    ring.CleanAllFrameData();
    EXPECT_EQ(ring.GetLastVideoPosition().index, 0u);
    EXPECT_EQ(ring.GetLastVideoPosition().timestamp_ms, 0u);
    EXPECT_EQ(Put(ring, 8, kFrame, false), RING_BUFFER_ERROR_DROP_NO_INNER_FRAME);

    FrameRingBuffer other(1024);
    PutPattern(other, "PKP", 0, kFrame);
    other.CleanAllFrameData();
    EXPECT_EQ(Take(other).ret, RING_BUFFER_ERROR_NOT_ENOUGH_DATA);
    EXPECT_EQ(Put(other, 3, kFrame, false), RING_BUFFER_ERROR_NONE);
}

// A 4096-byte ring holds all six frames. The reader restarts at the oldest key frame, 2, skipping
// 0 and 1; with only P-frames 6 and 7 stored, the second call leaves nothing to read.
TEST_F(RingBufferTest, DropToOldIFrameRestartsAtTheOldestKeyFrame) {
    FrameRingBuffer ring(4096);
    PutPattern(ring, "PPKPKP", 0, kFrame);
    ring.DropToOldIFrame();
    EXPECT_EQ(DrainSequences(ring), (std::vector<uint64_t>{2, 3, 4, 5}));

    PutPattern(ring, "PP", 6, kFrame);
    ring.DropToOldIFrame();  // no key frame buffered: everything goes
    EXPECT_EQ(Take(ring).ret, RING_BUFFER_ERROR_NOT_ENOUGH_DATA);
}

// Frames are 40 ms apart: a reader that lags the newest video by more than the bound skips one group a time,
// to the next key frame, and never the newest group; frames stored in one burst are no lag until their
// group has waited as long as the bound.
TEST_F(RingBufferTest, ALaggingReaderSkipsOneGroupAtATime) {
    // Time comes from this injected clock, read in milliseconds, so the test moves it by hand.
    uint64_t now = 0;
    FrameRingBuffer ring(4096, [&] { return now; });
    EXPECT_FALSE(ring.SkipGroupIfBehind(0));  // nothing taken out yet
    PutPattern(ring, "KPPKPPKPP", 0, kFrame);
    // Frame 0 is at 0 ms and the newest video frame, 8, at 320 ms.
    ASSERT_EQ(Take(ring).info.packet_num, 0u);  // 320 ms behind frame 8
    // Behind by 320 ms, more than 100, but the reader's group was stored at clock 0 and has not
    // waited 100 ms yet.
    EXPECT_FALSE(ring.SkipGroupIfBehind(100));  // its group was stored just now
    now = 101;
    // A lag of exactly 320 ms is not more than a bound of 320.
    EXPECT_FALSE(ring.SkipGroupIfBehind(320));
    // Now the group has waited 101 ms and the lag of 320 exceeds 100, so the reader jumps to the
    // next key frame, 3.
    EXPECT_TRUE(ring.SkipGroupIfBehind(100));
    EXPECT_FALSE(ring.SkipGroupIfBehind(100));  // one group per frame taken out
    ASSERT_EQ(Take(ring).info.packet_num, 3u);
    // Frame 3 is at 120 ms, 200 ms behind frame 8 at 320, so it skips to key frame 6.
    EXPECT_TRUE(ring.SkipGroupIfBehind(100));  // 200 ms behind
    ASSERT_EQ(Take(ring).info.packet_num, 6u);
    // Frame 6 is at 240 ms, 80 ms behind frame 8, but no key frame follows it.
    EXPECT_FALSE(ring.SkipGroupIfBehind(10));  // inside the newest group: nothing later to skip to
    PutPattern(ring, "KP", 9, kFrame);
    // Frame 10 at 400 ms is 160 ms past frame 6, whose group has waited 101 ms, and key frame 9
    // now follows, so the reader moves to 9.
    EXPECT_TRUE(ring.SkipGroupIfBehind(10));
    EXPECT_EQ(DrainSequences(ring), (std::vector<uint64_t>{9, 10}));
}

// 512 used bytes divided by 1024 / 100 = 10 gives 51.
TEST_F(RingBufferTest, UsePercentRoundsBothDivisionsDown) {
    FrameRingBuffer ring(1024);
    EXPECT_EQ(ring.GetUsePercent(), 0u);
    ASSERT_EQ(Put(ring, 0, 512 - kElementOverhead, true), RING_BUFFER_ERROR_NONE);
    EXPECT_EQ(ring.GetUsePercent(), 51u);  // 512 / (1024 / 100)
}

// The 8 MiB ring fits the largest frame, and each frame is read and released before the next, so
// none is dropped. Sizes run from just below and above 32768 up to kMaxFrameSize, then drop back
// to 1000.
TEST_F(RingBufferTest, LargeFramesGrowTheReadBuffer) {
    FrameRingBuffer ring(8388608);
    const uint32_t sizes[] = {32768, 32769, 60000, 150000, 400000, FrameRingBuffer::kMaxFrameSize, 1000};
    for (uint32_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        ASSERT_EQ(Put(ring, i, sizes[i], i == 0), RING_BUFFER_ERROR_NONE);
        OutFrame f = Take(ring);
        ASSERT_EQ(f.ret, RING_BUFFER_ERROR_NONE);
        EXPECT_EQ(f.size, sizes[i]);
        EXPECT_TRUE(f.intact) << sizes[i];
    }
}

// The 124-byte record is accepted but only its first MediaSpecialInfo is stored: Take would fail
// on any other reported size, and the frame stored next still reads intact.
TEST_F(RingBufferTest, LongerSideRecordIsCutToOneRecord) {
    FrameRingBuffer ring(4096);
    struct Extended {
        MediaSpecialInfo info;
        char extra[100];
    } extended{};
    extended.info = frame_pattern::Info(0, true);
    memset(extended.extra, 'x', sizeof(extended.extra));
    std::vector<uint8_t> bytes = frame_pattern::Bytes(0, 50);
    ASSERT_EQ(ring.DataOneFrameIn(bytes.data(), 50, &extended.info, sizeof(extended)), RING_BUFFER_ERROR_NONE);
    ASSERT_EQ(Put(ring, 1, 60, false), RING_BUFFER_ERROR_NONE);
    EXPECT_EQ(DrainSequences(ring), (std::vector<uint64_t>{0, 1}));  // Take checks the reported record size
}

// Reaches the byte layer underneath, to start the indices near 2^32 and to damage an element.
class ExposedFrameRingBuffer : public FrameRingBuffer {
public:
    using FrameRingBuffer::FrameRingBuffer;
    // Both indices at one value make the ring empty, but placed where the next writes cross 2^32.
    void StartIndicesAt(uint32_t index) {
        in_index_ = index;
        out_index_ = index;
    }
    // Flips every bit of one stored byte.
    void DamageByteAt(uint32_t offset) { data_[offset] ^= 0xFF; }
    // Tells a frame read in place from one handed out as a copy elsewhere.
    bool InRing(const unsigned char* p) const { return p >= data_.get() && p < data_.get() + data_size_; }
};

// Indices start 301 below 2^32; each of 40 rounds stores two 150-byte frames and reads both back,
// so 80 elements of 186 bytes, 14880 bytes in all, go far past the wrap with no drops and every
// frame in order.
TEST_F(RingBufferTest, IndicesMayWrapAround) {
    ExposedFrameRingBuffer ring(1024);
    ring.StartIndicesAt(0xFFFFFFFFu - 300);
    uint64_t next_in = 0;
    uint64_t next_out = 0;
    for (int round = 0; round < 40; ++round) {
        PutPattern(ring, round % 3 == 0 ? "KP" : "PP", next_in, 150);
        next_in += 2;
        while (next_out < next_in) {
            OutFrame f = Take(ring);
            ASSERT_EQ(f.ret, RING_BUFFER_ERROR_NONE) << round;
            EXPECT_TRUE(f.intact);
            EXPECT_EQ(f.info.packet_num, next_out++);
        }
    }
}

TEST_F(RingBufferTest, DamagedElementIsReportedAsCorrupted) {
    ExposedFrameRingBuffer ring(1024);
    PutPattern(ring, "KP", 0, kFrame);
    ring.DamageByteAt(0);  // the magic of the first element
    // Byte 0 of the first element is its magic; the read reports corruption instead of returning
    // the frame.
    EXPECT_EQ(Take(ring).ret, RING_BUFFER_ERROR_READ_ERROR);
    EXPECT_TRUE(log_.Has("Should not happen, data was corrupted", LEVEL_ERROR)) << log_.Dump();
}

TEST_F(RingBufferTest, DamagedLengthIsNotTrusted) {
    ExposedFrameRingBuffer ring(1024);
    PutPattern(ring, "K", 0, kFrame);
    ring.DamageByteAt(7);  // the top byte of the frame length
    // The damaged length is far larger than anything stored, and the read refuses it instead of
    // reading that far.
    EXPECT_EQ(Take(ring).ret, RING_BUFFER_ERROR_READ_ERROR);
    EXPECT_TRUE(log_.Has("Should not happen, data was corrupted", LEVEL_ERROR)) << log_.Dump();
}

// A 1024-byte ring: a frame that crosses the end comes out as a copy, all others where they lie.
TEST_F(RingBufferTest, FramesInOnePieceAreReadInPlace) {
    ExposedFrameRingBuffer ring(1024);
    // Seven elements fill bytes 0 to 952, all without crossing the end, so each is read in place.
    PutPattern(ring, "KPPKPPK", 0, kFrame);  // elements of 136 bytes up to 952
    for (uint64_t expected = 0; expected < 7; ++expected) {
        OutFrame f = Take(ring);
        EXPECT_TRUE(f.intact);
        EXPECT_TRUE(ring.InRing(f.at)) << expected;
    }
    // Frame 7's element starts at 952 and would end at 1088, past 1024, so it continues from 0 and
    // ends at 64.
    PutPattern(ring, "PP", 7, kFrame);  // frame 7's bytes run from 964 over the end; frame 8 starts at 64
    OutFrame across = Take(ring);
    EXPECT_EQ(across.info.packet_num, 7u);
    EXPECT_TRUE(across.intact);
    EXPECT_FALSE(ring.InRing(across.at));
    OutFrame after = Take(ring);
    EXPECT_TRUE(after.intact);
    EXPECT_TRUE(ring.InRing(after.at));
}

// Scripts run on a 1024-byte ring while the consumer holds frames. K and P store a 100-byte key or P-frame
// (elements of 136 bytes), B a 900-byte key frame (more than the ring has beside one leased element), T
// takes the next frame out and holds it, R releases it, C empties the ring, D drops to the oldest key frame.
// After every step the held frame must still be intact.
struct LeaseCase {
    // Used in the failure messages.
    const char* name;
    // Passed to SetPackageDropStrategy before the script runs.
    int strategy;
    const char* script;
    std::vector<int> results;       // of K, P and B, in order
    std::vector<uint64_t> drained;  // what comes out after the script
};

struct HeldFrame {
    const unsigned char* buf;
    unsigned int size;
    MediaSpecialInfo info;
};

// Reads a frame without releasing it; buf keeps pointing where the ring put it, while the record
// is copied. A failed read is reported and gives nullopt.
std::optional<HeldFrame> Hold(FrameRingBuffer& ring) {
    unsigned char* buf = nullptr;
    unsigned int size = 0;
    MediaSpecialInfo* info = nullptr;
    unsigned int info_size = 0;
    const int ret = ring.DataOneFrameOut(&buf, &size, &info, &info_size);
    EXPECT_EQ(ret, RING_BUFFER_ERROR_NONE);
    if (ret != RING_BUFFER_ERROR_NONE) return std::nullopt;
    return HeldFrame{buf, size, *info};
}

class RingLeaseTest : public RingBufferTest {
protected:
    static constexpr uint32_t kBigKeyFrame = 900;

    // Letters other than K, P, B, T, R, C and D, such as the spaces, do nothing but still count as
    // steps for the check on the held frame.
    void Run(const LeaseCase& c) {
        FrameRingBuffer ring(1024);
        ring.SetPackageDropStrategy(c.strategy);
        std::optional<HeldFrame> held;
        std::vector<int> results;
        uint64_t next = 0;
        for (const char* op = c.script; *op != '\0'; ++op) {
            if (*op == 'K' || *op == 'P' || *op == 'B') {
                // B and K are key frames; sequence numbers count stored frames only, so T and R
                // take none.
                results.push_back(Put(ring, next++, *op == 'B' ? kBigKeyFrame : kFrame, *op != 'P'));
            } else if (*op == 'T') {
                held = Hold(ring);
            } else if (*op == 'R') {
                ring.ReleaseFrameOut();
                held.reset();
            } else if (*op == 'C') {
                ring.CleanAllFrameData();
            } else if (*op == 'D') {
                ring.DropToOldIFrame();
            }
            if (held) {
                EXPECT_TRUE(frame_pattern::Intact(held->buf, held->size, held->info))
                    << c.name << ", step " << op - c.script;
            }
        }
        EXPECT_EQ(results, c.results) << c.name;
        EXPECT_EQ(DrainSequences(ring), c.drained) << c.name;
    }
};

TEST_F(RingLeaseTest, LeasedFrameKeepsItsBytesAndItsRoom) {
    constexpr int kOk = RING_BUFFER_ERROR_NONE;
    constexpr int kDropped = RING_BUFFER_ERROR_DROP_HAPPEN;
    constexpr int kWaitKey = RING_BUFFER_ERROR_WAIT_KEY_FRAME;
    constexpr int kNoInner = RING_BUFFER_ERROR_DROP_NO_INNER_FRAME;
    constexpr int kRefused = RING_BUFFER_ERROR_DO_NOT_DROP_FRAME;
    const std::vector<int> seven(7, kOk);
    // Prefixes the seven successes of the usual "KPPKPPK" opening.
    auto then = [&seven](std::vector<int> more) {
        std::vector<int> all = seven;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // For example "a key frame that fits only over the lease waits": K is stored and leased; B
    // needs 900 + 36 = 936 bytes but only 1024 − 136 = 888 lie beside the lease, so B waits for a
    // key frame and both Ps are refused; after R, B (sequence 4) fits and is all that comes out.
    const LeaseCase cases[] = {
        // Dropping groups behind the lease frees nothing the writer can reach; emptying does.
        {"a P-frame waits and the groups stay", PACKAGE_DROP_OLD_GOP, "KPPKPPK T PP R", then({kWaitKey, kNoInner}),
         {1, 2, 3, 4, 5, 6}},
        {"groups behind the lease go for a key frame", PACKAGE_DROP_OLD_GOP, "KPPKPPK T PPKP",
         then({kWaitKey, kNoInner, kDropped, kOk}), {9, 10}},
        {"the key frame fills the ring but for the lease", PACKAGE_DROP_OLD_GOP, "KPPKPPK T KPPPPP",
         then({kDropped, kOk, kOk, kOk, kOk, kOk}), {7, 8, 9, 10, 11, 12}},
        {"a key frame that fits only over the lease waits", PACKAGE_DROP_OLD_GOP, "K T B P P R B",
         {kOk, kWaitKey, kNoInner, kNoInner, kOk}, {4}},
        {"a release gives the room back", PACKAGE_DROP_OLD_GOP, "KPPKPPK T R P", then({kOk}),
         {1, 2, 3, 4, 5, 6, 7}},
        {"the next read gives the room back", PACKAGE_DROP_OLD_GOP, "KPPKPPK T T P", then({kOk}),
         {2, 3, 4, 5, 6, 7}},
        {"refusing new frames counts the lease", PACKAGE_DROP_NEW_FRAME, "KPPKPPK T P K R P",
         then({kRefused, kRefused, kOk}), {1, 2, 3, 4, 5, 6, 9}},
        {"emptying keeps the leased frame", PACKAGE_DROP_OLD_GOP, "KPPKPPK T C KPPPPP",
         then({kOk, kOk, kOk, kOk, kOk, kOk}), {7, 8, 9, 10, 11, 12}},
        {"a restart at the oldest key frame keeps the leased frame", PACKAGE_DROP_OLD_GOP, "KPPKP T D PP",
         {kOk, kOk, kOk, kOk, kOk, kOk, kOk}, {3, 4, 5, 6}},
    };
    // Run checks the held frame after every step and compares results and drained frames per case.
    for (const LeaseCase& c : cases) Run(c);
}

// The raw byte ring under the frame ring: copies in must fit the unused room, and a copy out with
// the flag set leaves the data in place, so 600 bytes are still used after it and only the second
// copy out frees them.
TEST_F(RingBufferTest, ByteLayerReportsRoomAndData) {
    RingBuffer bytes(1024);
    const unsigned char in[600] = {1};
    unsigned char out[600];
    EXPECT_EQ(bytes.dataCopyIn(nullptr, 4), RING_BUFFER_ERROR_ILLEGAL_INPUT);
    EXPECT_EQ(bytes.dataCopyIn(in, 0), RING_BUFFER_ERROR_ILLEGAL_INPUT);
    EXPECT_EQ(bytes.dataCopyIn(in, 600), RING_BUFFER_ERROR_NONE);
    EXPECT_EQ(bytes.dataCopyIn(in, 600), RING_BUFFER_ERROR_FULL);
    EXPECT_TRUE(log_.Has("no enough buffer, remain 424, required 600", LEVEL_ERROR)) << log_.Dump();
    EXPECT_EQ(bytes.dataCopyOut(600, out, true), RING_BUFFER_ERROR_NONE);
    EXPECT_EQ(bytes.GetDataUsed(), 600u);
    EXPECT_EQ(bytes.dataCopyOut(600, out, false), RING_BUFFER_ERROR_NONE);
    EXPECT_EQ(bytes.GetDataUnused(), 1024u);
    EXPECT_EQ(bytes.dataCopyOut(1, out, false), RING_BUFFER_ERROR_NOT_ENOUGH_DATA);
    EXPECT_TRUE(log_.Has("not enough data for read", LEVEL_ERROR));
    EXPECT_EQ(bytes.dataCopyOut(0, out, false), RING_BUFFER_ERROR_ILLEGAL_INPUT);
    EXPECT_TRUE(log_.Has("invalid param", LEVEL_ERROR));
}

// Two producers (video with groups of pictures, audio) and one consumer, with drops on the way: every frame
// that comes out is intact, also after the consumer has held it for a while as producers wrote and dropped
// around it; each producer's frames keep their order, and after a gap in the video the first video frame is
// a key frame. Every other frame is released explicitly, the rest by the next read.
TEST(RingBufferConcurrencyTest, ProducersAndConsumerNeverSeeDamagedFrames) {
    testsupport::LogCapture log;
    // A 64 KiB ring between two producers of 3000 frames each and one consumer, so the ring fills
    // and drops while frames are held.
    FrameRingBuffer ring(65536);
    constexpr uint64_t kVideoFrames = 3000;
    // Audio sequences start at 2^40, so they can never match a video sequence.
    constexpr uint64_t kAudioBase = 1ull << 40;
    std::atomic<bool> producing{true};
    std::atomic<int> producers_left{2};

    auto produce = [&](bool video) {
        const uint64_t base = video ? 0 : kAudioBase;
        for (uint64_t i = 0; i < kVideoFrames; ++i) {
            const uint64_t sequence = base + i;
            // Video frames run from 200 to 2000 bytes in steps of 300; every tenth is a key frame;
            // audio frames are 160 bytes.
            const uint32_t size = video ? 200 + static_cast<uint32_t>(i % 7) * 300 : 160;
            std::vector<uint8_t> bytes = frame_pattern::Bytes(sequence, size);
            MediaSpecialInfo info = frame_pattern::Info(
                sequence, video && i % 10 == 0, video ? MEDIA_SPECIAL_TYPE_VIDEO : MEDIA_SPECIAL_TYPE_AUDIO);
            ring.DataOneFrameIn(bytes.data(), size, &info, sizeof(info));
        }
        // The decrement is atomic, so only the producer that finishes second clears producing.
        if (--producers_left == 0) producing = false;
    };
    std::thread video(produce, true);
    std::thread audio(produce, false);

    uint64_t last_video = 0;
    uint64_t last_audio = kAudioBase;
    bool seen_video = false;
    bool seen_audio = false;
    int bad = 0;
    uint64_t taken = 0;
    // Returns false when the read fails; the frame is checked before and after a 20 µs hold, and
    // every second one is released, while the rest stay held until the next read. Video must rise
    // and start each run after a gap with a key frame, and audio must rise.
    auto consume_one = [&]() {
        unsigned char* buf;
        unsigned int size;
        MediaSpecialInfo* info;
        unsigned int info_size;
        if (ring.DataOneFrameOut(&buf, &size, &info, &info_size) != RING_BUFFER_ERROR_NONE) return false;
        if (!frame_pattern::Intact(buf, size, *info)) ++bad;
        std::this_thread::sleep_for(std::chrono::microseconds(20));  // as a send to a slow relay would
        if (!frame_pattern::Intact(buf, size, *info)) ++bad;
        if (++taken % 2 == 0) ring.ReleaseFrameOut();
        if (info->type == MEDIA_SPECIAL_TYPE_VIDEO) {
            const bool gap = seen_video ? info->packet_num != last_video + 1 : info->packet_num != 0;
            if (seen_video && info->packet_num <= last_video) ++bad;
            if (gap && info->key_frame == 0) ++bad;
            last_video = info->packet_num;
            seen_video = true;
        } else {
            if (seen_audio && info->packet_num <= last_audio) ++bad;
            last_audio = info->packet_num;
            seen_audio = true;
        }
        return true;
    };
    // Reads while either producer runs, yielding when the ring is empty.
    while (producing) {
        if (!consume_one()) std::this_thread::yield();
    }
    // Once both have finished, reads out whatever remains until a read fails.
    while (consume_one()) {
    }
    video.join();
    audio.join();
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(seen_video);
}

}  // namespace
