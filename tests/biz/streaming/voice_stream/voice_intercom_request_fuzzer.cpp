// The cloud's "StartVoiceIntercom" payload as the intercom reads it: the JSON with its nested "Key"
// text, the cipher check, and the intercom URL with its signing.
#include <cstdint>
#include <string>

#include "biz/streaming/relay_stream/relay_config.h"
#include "biz/streaming/voice_stream/voice_intercom_request.h"
#include "common/requestParse.h"
#include "utils/logger.h"

namespace {

void DiscardLog(int, const char*, int, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        logger_set_user_define(DiscardLog);  // the refusals are expected, one line each
        return true;
    }();
    (void)quiet;
    const std::string payload(reinterpret_cast<const char*>(data), size);
    VoiceIntercomRequest request;
    if (!ParseVoiceIntercomRequest(payload, &request)) return 0;
    if (!RelayCipherUsable(request.iv, request.key)) return 0;
    UrlParse url;
    if (url.Parse(request.url, "a1B2", "cam01", "c2VjcmV0") != 0) return 0;
    const std::string signed_url = url.CalculateRtmpLiveUrl();
    if (signed_url.empty()) __builtin_trap();
    return 0;
}
