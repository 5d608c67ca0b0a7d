// Stream command payloads from arbitrary bytes: every reader refuses or understands them without harm, and
// what it understands keeps its promises (a decoded file name fits its field, a cipher is strict Base64).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "biz/streaming/stream_command_payload.h"

namespace {

constexpr size_t kFileCapacity = 256;

void Check(bool holds) {
    if (!holds) abort();
}

void CheckCipher(const StreamCipher& cipher) {
    Check(cipher.key.empty() == cipher.iv.empty());
    Check(IsStrictBase64(cipher.key) && IsStrictBase64(cipher.iv));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    PushCommand push;
    if (ParsePushCommand(text, &push) == PayloadStatus::kOk) {
        Check(push.stream_type >= 0);
        CheckCipher(push.cipher);
    }
    VodCommand vod;
    if (ParseVodCommand(text, kFileCapacity, &vod) == PayloadStatus::kOk) {
        Check(!vod.file_name.empty() && vod.file_name.size() < kFileCapacity);
        Check(vod.file_name.find('\0') == std::string::npos);
        CheckCipher(vod.cipher);
    }
    VodByTimeCommand by_time;
    if (ParseVodByTimeCommand(text, &by_time) == PayloadStatus::kOk) CheckCipher(by_time.cipher);
    P2pCommand p2p;
    ParseP2pCommand(text, &p2p);
    GroupOfPictureRequest gop;
    ParseGroupOfPicture(text, &gop);
    std::string type;
    ParseMessageToDev(text, &type);
    IsStrictBase64(text);
    return 0;
}
