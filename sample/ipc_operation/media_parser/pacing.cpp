/*
 * Pure pacing helpers for the reader. A PacingAnchor pairs a clock time with a media time, and a
 * frame is due once the clock time since the anchor, multiplied by the speed, reaches the frame's
 * distance from the anchor's media time. The other functions pick new index positions for I-frame
 * requests and seeks. They also compute the loop span and the base shifts that keep live stamps
 * rising.
 */
#include "pacing.h"

#include <algorithm>
#include <map>

namespace {

// This is negative when the clock has gone back below the anchor, and then no frame stamped after
// the anchor is due.
int64_t ScaledElapsed(const PacingAnchor& anchor, uint64_t now_ms, uint32_t speed) {
    return (static_cast<int64_t>(now_ms) - static_cast<int64_t>(anchor.clock_ms)) * static_cast<int64_t>(speed);
}

}  // namespace

bool IsFrameDue(const PacingAnchor& anchor, uint64_t now_ms, uint32_t timestamp, uint32_t speed) {
    // Signed, so that a time stamp below the anchor (a file whose stamps go back) is due, not stuck.
    return ScaledElapsed(anchor, now_ms, speed) >=
           static_cast<int64_t>(timestamp) - static_cast<int64_t>(anchor.media_ms);
}

bool IsLagTooLarge(const PacingAnchor& anchor, uint64_t now_ms, uint32_t timestamp, uint32_t speed,
                   uint64_t limit_ms) {
    int64_t lag = ScaledElapsed(anchor, now_ms, speed) + static_cast<int64_t>(anchor.media_ms) -
                  static_cast<int64_t>(timestamp);
    // Example: anchor {1000, 0}, now 1100, speed 1, frame stamped 40 gives a lag of 60, far below
    // the 2^32-1 ms limit the reader passes. Early frames give a negative lag and are never too
    // late.
    return lag > 0 && static_cast<uint64_t>(lag) > limit_ms;
}

uint64_t ShiftLiveBase(uint64_t live_base, uint32_t ts_last, uint32_t ts_new) {
    if (ts_new > ts_last) return live_base - (ts_new - ts_last);
    return live_base + (ts_last - ts_new);
}

uint64_t LoopSpanMs(const std::vector<IndexInfo>& index) {
    struct Stream {
        uint32_t first = 0;
        uint32_t before_last = 0;
        uint32_t last = 0;
        size_t frames = 0;
    };
    std::map<uint32_t, Stream> streams;  // by media type
    for (const IndexInfo& frame : index) {
        Stream& stream = streams[frame.media_type];
        if (stream.frames++ == 0) stream.first = frame.timestamp;
        stream.before_last = stream.last;
        stream.last = frame.timestamp;
    }
    uint64_t span = 1;
    for (const auto& [type, stream] : streams) {
        // Example: video stamped 0, 40, ..., 960 gives a length of 960 plus an interval of 40, a
        // span of 1000, so the next loop's first frame comes 40 ms after the last one. A single
        // frame, or stamps that do not rise, add 1.
        const bool advances = stream.frames > 1 && stream.last > stream.before_last;
        const uint64_t interval = advances ? stream.last - stream.before_last : 1;
        const uint64_t length = stream.last > stream.first ? stream.last - stream.first : 0;
        span = std::max(span, length + interval);
    }
    return span;
}

PacingAnchor NextLoopAnchor(const PacingAnchor& anchor, uint32_t first_ts, uint64_t span_ms) {
    // The next loop's first frame lies at first_ts + span_ms on the current loop's media time line.
    const int64_t due_after = static_cast<int64_t>(first_ts) + static_cast<int64_t>(span_ms) -
                              static_cast<int64_t>(anchor.media_ms);
    // Example: after a mid-loop reset the anchor is {clock 5000, media 400}; with first_ts 0 and
    // span 1000, due_after is 600 and the new anchor is {5600, 0}.
    return {static_cast<uint64_t>(static_cast<int64_t>(anchor.clock_ms) + due_after), first_ts};
}

size_t FindIFramePosition(const std::vector<IndexInfo>& index, size_t position) {
    for (size_t p = position; p < index.size(); ++p) {
        if (IsVideoKeyFrame(index[p])) return p;
    }
    // The backward search starts at position clamped to the index size and reads index[p - 1], so
    // it stays inside the index.
    for (size_t p = position < index.size() ? position : index.size(); p > 0; --p) {
        if (IsVideoKeyFrame(index[p - 1])) return p - 1;
    }
    return position;
}

size_t FindSeekPosition(const std::vector<IndexInfo>& index, uint64_t seek_ms) {
    if (index.empty()) return 0;
    uint64_t seek = seek_ms < index.back().timestamp ? seek_ms : index.back().timestamp;
    size_t last_key = 0;
    bool have_key = false;
    // p + 1 < size leaves out the last frame. Example: key frames at 0 and 2000 in frames up to
    // 3960. A seek to 1500 returns the 2000 frame; a seek to 3000 finds no later key frame and
    // returns the 2000 frame as the last key.
    for (size_t p = 0; p + 1 < index.size(); ++p) {
        if (!IsVideoKeyFrame(index[p])) continue;
        if (index[p].timestamp > seek) return p;
        last_key = p;
        have_key = true;
    }
    return have_key ? last_key : 0;
}
