// Reads arbitrary "TriggerPicCapture" payloads: whatever arrives, a request that is accepted carries the
// whole URL, free of blanks and control characters, and an alarm request names a non-empty event type.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "biz/picture/picture_request.h"
#include "utils/logger.h"

namespace {

void Quiet(int, const char*, int, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (logger_set_user_define(Quiet), true);
    (void)quiet;
    const std::string value(reinterpret_cast<const char*>(data), size);
    PictureRequest request;
    if (ParsePictureRequest(value, "msg-7", &request) != 0) return 0;
    for (unsigned char c : request.url) {
        if (c <= 0x20 || c == 0x7f) abort();
    }
    if (request.url.find("://") == std::string::npos || request.url.find('?') == std::string::npos) abort();
    if (request.alarm && request.url.find("eventType=") == std::string::npos) abort();
    if (!request.alarm && request.id != "msg-7") abort();
    return 0;
}
