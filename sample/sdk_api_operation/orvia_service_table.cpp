/*
 * Decides by name which cloud service requests the camera SDK takes. The twelve camera service
 * names are matched as prefixes of the given id. The pan-tilt name is matched the other way round,
 * with the id being a prefix of it.
 */
#include "orvia_service_table.h"

#include <cstring>

namespace tessera_client {
namespace {

// The month query is the camera SDK's as well: without it the cloud's month question goes unanswered.
const char* const kOrviaService[] = {
    "TriggerPicCapture", "StartVoiceIntercom",  "StopVoiceIntercom",
    "StartVod",          "StartVodByTime",      "StopVod",
    "QueryRecordList",   "StartP2PStreaming",   "StartPushStreaming",
    "StopPushStreaming", "QueryRecordTimeList", "QueryMonthRecord",
};

const char kPanTiltService[] = "PTZActionControl";

}  // namespace

bool IsCameraService(const char* service_id, int service_id_len) {
    if (service_id == nullptr || service_id_len <= 0) return false;
    for (const char* entry : kOrviaService) {
        const size_t length = std::strlen(entry);
        // A prefix match: an id of "StopVodX" still matches "StopVod", while an id shorter than an
        // entry never matches that entry.
        if (static_cast<size_t>(service_id_len) >= length && std::memcmp(service_id, entry, length) == 0) return true;
    }
    return false;
}

bool IsPanTiltService(const char* service_id, int service_id_len) {
    return service_id != nullptr && service_id_len > 0 &&
           static_cast<size_t>(service_id_len) < sizeof(kPanTiltService) &&
           std::memcmp(service_id, kPanTiltService, static_cast<size_t>(service_id_len)) == 0;
}

}  // namespace tessera_client
