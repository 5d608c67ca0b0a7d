// Any bytes as a property set or a pan-tilt request from the cloud: read or refused, never a crash; a
// change that is read names its property, and its report is JSON that reads back the same.
#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "cloud_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string request(reinterpret_cast<const char*>(data), size);  // the cloud SDK's copies end in NUL
    tessera_client::PropertyChange change;
    if (tessera_client::ParsePropertySet(request.c_str(), &change) && change.present) {
        const std::string report = tessera_client::PropertyReport(change.name, change.value);
        cJSON* parsed = cJSON_Parse(report.c_str());
        const cJSON* member = parsed != nullptr ? parsed->child : nullptr;
        if (member == nullptr || !cJSON_IsString(member) || change.name != member->string ||
            change.value != member->valuestring) {
            __builtin_trap();
        }
        cJSON_Delete(parsed);
    }
    int action = 0;
    int step = 0;
    tessera_client::ParsePanTilt(request.c_str(), &action, &step);
    return 0;
}
