// Whole media frames in a byte ring, with the key-frame bookkeeping and drop policy that keep what remains
// decodable: when room must be made, whole groups of pictures go, oldest first, always cut at a key frame.
// A frame is copied once, in; the consumer reads it where it lies in the ring (see DataOneFrameOut).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/ring_buffer_bytes.h"

// The side record stored with every frame.
struct MediaSpecialInfo {
    int type;               // 1 video, 2 audio
    uint32_t present_time;  // ms
    int key_frame;          // non-zero for a video key frame
    int format;             // ov_video_format_e for video, 0 for audio
    uint64_t packet_num;    // video frame sequence number, 0 for audio
};

enum MediaSpecialType {
    MEDIA_SPECIAL_TYPE_VIDEO = 1,
    MEDIA_SPECIAL_TYPE_AUDIO = 2,
};

struct PositionProperty {
    uint32_t index;  // in_index_ at the start of the element
    uint32_t timestamp_ms;
    uint64_t stored_ms = 0;  // by the buffer's clock
};

// Any number of producer threads and one consumer; neither side ever waits: a full buffer drops or refuses
// at once and an empty one answers RING_BUFFER_ERROR_NOT_ENOUGH_DATA. The consumer reads its leased frame
// without the lock: producers never write into a leased element.
class FrameRingBuffer : protected RingBuffer {
public:
    static constexpr uint32_t kMaxFrameSize = 1048576;
    static constexpr uint32_t kMaxSpecialSize = 512;

    using Clock = std::function<uint64_t()>;  // milliseconds, never going back

    // clock: the monotonic clock by default.
    explicit FrameRingBuffer(unsigned int max_size, Clock clock = {});

    using RingBuffer::GetDataTotalSize;
    void SetPackageDropStrategy(int strategy);

    // Stores one frame with its side record, which must hold at least one MediaSpecialInfo. Room is counted
    // from the start of the leased element while a lease is held: a leased frame is never overwritten.
    // 0 stored; -9 stored after older groups of pictures were dropped; -1 null or too short input;
    // -2 frame, side record or element too large; -6 refused, and the buffer waits for a key frame: a
    // non-key frame when the buffer was emptied or, without dropping anything, when a leased frame holds
    // the room; a key frame that would only fit over the leased frame, after the buffer was emptied;
    // -7 non-key frame refused while waiting for a key frame; -8 full (the leased frame counted) under
    // PACKAGE_DROP_NEW_FRAME.
    int DataOneFrameIn(const unsigned char* buf, unsigned int buf_size, const MediaSpecialInfo* special_buf,
                       unsigned int special_buf_size);
    // Takes out the oldest frame. 0, -1 (null output), -4 (empty: outputs untouched) or -5 (corrupted
    // element, or a key frame that the bookkeeping did not expect; in that case the outputs are set). A side
    // record longer than one MediaSpecialInfo is cut to its first one.
    // The frame is leased: *buf points straight into the ring when the frame bytes lie there in one piece,
    // else (a frame across the ring's end, about one per lap) into a copy. Either way the outputs stay
    // untouched until this consumer's next DataOneFrameOut or ReleaseFrameOut, which ends the lease. They
    // are read-only.
    int DataOneFrameOut(unsigned char** buf, unsigned int* buf_size, MediaSpecialInfo** special_buf,
                        unsigned int* special_buf_size);
    // Ends the lease of the last frame taken out, giving its room back to the producers. Call it once the
    // frame has been used, so that a consumer with nothing more to read does not keep the room.
    void ReleaseFrameOut();
    // Empties the buffer; a leased frame stays intact.
    void CleanAllFrameData();
    // Moves the reader to the oldest buffered key frame; with none buffered, discards everything.
    void DropToOldIFrame();
    // Consumer side, for a live stream that must not fall behind: when the last frame taken out is more than
    // max_lag_ms of stream time older than the newest video stored, and the last key frame taken out was
    // stored more than max_lag_ms ago (a burst of stored frames is no lag), moves the reader to the next
    // buffered key frame. One group of pictures at most per call and never the newest one; true when it
    // skipped.
    bool SkipGroupIfBehind(uint32_t max_lag_ms);
    // Bytes waiting to be read (the leased frame not counted) divided by (capacity / 100), both rounded down.
    unsigned int GetUsePercent() const;
    PositionProperty GetLastVideoPosition() const;

private:
    enum class DropResult { PART_DROPPED, EMPTIED };

    // Free-running indices of a leased element: [begin, end).
    struct Span {
        uint32_t begin;
        uint32_t end;
    };

    uint32_t roomLocked() const;
    void emptyLocked();
    DropResult dropOldestLocked(bool new_frame_key);
    void writeElementLocked(const unsigned char* buf, uint32_t buf_size, const MediaSpecialInfo* special_buf,
                            uint32_t special_buf_size);
    bool readHeaderLocked(uint32_t* frame_size, uint32_t* special_size);
    unsigned char* takeFrameBytesLocked(uint32_t frame_size, bool* in_ring);
    void readSideRecordLocked(uint32_t special_size);
    void ensureReadBufferLocked(uint32_t frame_size);
    bool takeKeyPositionLocked(uint32_t element_index);

    Clock clock_;
    mutable std::mutex frame_mutex_;
    std::unique_ptr<unsigned char[]> read_buf_;
    MediaSpecialInfo read_special_buf_{};
    uint32_t current_buf_size_;
    bool wait_key_frame_ = false;
    PositionProperty last_video_position_{};
    std::optional<uint32_t> last_out_time_;  // present time of the last frame taken out
    uint64_t last_key_out_stored_ms_ = 0;     // when the last key frame taken out was stored
    std::deque<PositionProperty> key_position_;  // one per buffered key frame, oldest first
    std::optional<Span> lease_;                   // the element whose frame bytes the consumer reads in place
};
