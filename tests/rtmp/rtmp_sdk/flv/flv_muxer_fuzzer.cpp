// Feeds the muxer a run of frames of every kind cut from the input, with a sink that refuses some tags
// and may take frame bytes as tails, and checks that tags stay inside their buffers, that tails lie inside
// the frame and that the frames are never written to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rtmp/rtmp_sdk/flv/flv_muxer.h"

namespace {

class CheckingSink : public FlvTagSink {
public:
    CheckingSink(uint8_t refusals, bool takes_tails) : refusals_(refusals), takes_tails_(takes_tails) {}
    bool TakesTail(FlvTagKind) const override { return takes_tails_; }
    int Put(FlvTag& tag) override {
        if (tag.len + 16 > tag.capacity) std::abort();
        if (tag.len > 0) checksum_ += tag.body[0] + tag.body[tag.len - 1];
        if (tag.tail_len > 0 && (!takes_tails_ || tag.tail < frame.data() ||
                                 tag.tail + tag.tail_len > frame.data() + frame.size())) {
            std::abort();
        }
        refusals_ = static_cast<uint8_t>(refusals_ >> 1 | refusals_ << 7);
        return (refusals_ & 1) ? -6 : 0;
    }
    unsigned checksum_ = 0;
    std::vector<uint8_t> frame;  // the frame being muxed

private:
    uint8_t refusals_;
    bool takes_tails_;
};

struct Input {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    std::vector<uint8_t> Take(size_t n) {
        n = n < size ? n : size;
        std::vector<uint8_t> out(data, data + n);
        data += n;
        size -= n;
        return out;
    }
};

void MuxOne(FlvMuxer& muxer, Input& in, CheckingSink& sink) {
    uint8_t op = in.Byte();
    size_t len = static_cast<size_t>(in.Byte()) << 8 | in.Byte();
    std::vector<uint8_t>& frame = sink.frame;
    frame = in.Take(len);
    const std::vector<uint8_t> before = frame;
    uint32_t timestamp = static_cast<uint32_t>(in.Byte()) << 10;
    switch (op & 7) {
        case 0:
        case 1:
            muxer.MuxVideo(op & 1 ? 12 : 7, {frame.data(), frame.size(), (op & 8) != 0, timestamp}, sink);
            break;
        case 2:
        case 3: {
            static const int kFormats[] = {1, 7, 8, 10, 2};
            FlvAudioFormat format{kFormats[(op >> 3) % 5], op >> 4 & 3, op >> 6 & 1, op >> 7, op % 13};
            muxer.MuxAudio(format, {frame.data(), frame.size(), timestamp}, sink);
            break;
        }
        case 4: muxer.ForgetSentConfiguration(); break;
        default: muxer.MuxMetadata(static_cast<double>(len) / 7.0, sink); break;
    }
    if (frame != before) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    FlvMuxer muxer(18);
    const uint8_t settings = in.Byte();
    muxer.SetTimestamps(settings & 1, 0, 0);
    CheckingSink sink(in.Byte(), (settings & 2) != 0);
    while (in.size > 0) MuxOne(muxer, in, sink);
    return 0;
}
