// Frames of any content, length, flags and timestamps, mixed with seeks and play parameters: the check
// reads only what each frame holds and never changes it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "biz/streaming/stream_check/stream_check.h"
#include "utils/logger.h"

namespace {

void Quiet(int, const char*, int, const char*, ...) {}

uint32_t Take32(const uint8_t*& data, size_t& size) {
    uint32_t value = 0;
    const size_t n = size < sizeof(value) ? size : sizeof(value);
    memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    logger_set_user_define(Quiet);
    // Bad key frames are dumped to stdout.
    if (freopen("/dev/null", "w", stdout) == nullptr) abort();
    return 0;
}

// Each step: an operation byte, a 32-bit value (timestamp, seek position or speed), a 16-bit length,
// then that many frame bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StreamCheck* check = StreamCheck::GetInstance();
    check->Start(1);
    while (size > 0) {
        const uint8_t op = *data++;
        --size;
        const uint32_t value = Take32(data, size);
        size_t len = Take32(data, size) & 0xFFFF;
        if (len > size) len = size;
        std::vector<unsigned char> frame(data, data + len);
        data += len;
        size -= len;
        switch (op % 6) {
            case 0: check->CheckVideo(1, (op >> 3) % 3, frame.data(), static_cast<unsigned>(len), true, value); break;
            case 1: check->CheckVideo(1, 0, frame.data(), static_cast<unsigned>(len), false, value); break;
            case 2: check->CheckAudio(1, frame.data(), static_cast<unsigned>(len), value); break;
            case 3: check->SetSeekTimestamp(1, value); break;
            case 4: {
                float speed;  // any bits: NaN, infinities and negatives too
                memcpy(&speed, &value, sizeof(speed));
                check->SetPlayParam(1, op & 8, speed);
                break;
            }
            default: check->SetFrameInfo(1, StreamCheckUnitInfo{op & 1u, value & 0xFF, value >> 8}); break;
        }
        // The checks only read frames: a changed byte would change what goes on the wire.
        if (len != 0 && memcmp(frame.data(), data - len, len) != 0) abort();
    }
    StreamCheck::DestroyInstance();
    return 0;
}
