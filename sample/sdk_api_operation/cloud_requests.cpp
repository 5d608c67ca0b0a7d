/*
 * Reads two kinds of cloud request text with cJSON and builds one property report text. Each
 * function holds its parse tree in a JsonPtr, so the tree is freed on every return path.
 * PropertyValue turns a member into text for ParsePropertySet.
 */
#include "cloud_requests.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tessera_client {
namespace {

constexpr size_t kNumberBufferSize = 32;

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Numbers are printed from valueint, so 2.7 becomes "2". Members of any other type, such as bool
// or object, give false and leave *value alone.
bool PropertyValue(const cJSON* member, std::string* value) {
    if (cJSON_IsNumber(member)) {
        char number[kNumberBufferSize] = {0};
        std::snprintf(number, sizeof(number), "%d", member->valueint);
        *value = number;
        return true;
    }
    if (cJSON_IsString(member)) {
        *value = member->valuestring;
        return true;
    }
    return false;
}

}  // namespace

bool ParsePropertySet(const char* request, PropertyChange* change) {
    *change = PropertyChange{};
    JsonPtr root(cJSON_Parse(request));
    if (!cJSON_IsObject(root.get())) return false;
    const cJSON* member = root->child;
    // Only the first member is read. An empty object, or a first member that is neither number nor
    // string, still returns true, but present stays false.
    if (member == nullptr || member->string == nullptr || !PropertyValue(member, &change->value)) return true;
    change->present = true;
    change->name = member->string;
    if (change->name == "StreamVideoQuality") {
        change->switch_stream = true;
        // strtol reads leading digits: "2" gives stream 2, and a text without digits gives 0.
        change->stream_type = static_cast<unsigned>(std::strtol(change->value.c_str(), nullptr, 10));
    }
    return true;
}

bool ParsePanTilt(const char* request, int* action_type, int* step) {
    JsonPtr root(cJSON_Parse(request));
    // If parsing fails, root is null; the lookups then find nothing and the number checks below
    // return false.
    const cJSON* action = cJSON_GetObjectItem(root.get(), "ActionType");
    const cJSON* steps = cJSON_GetObjectItem(root.get(), "Step");
    if (!cJSON_IsNumber(action) || !cJSON_IsNumber(steps)) return false;
    *action_type = action->valueint;
    *step = steps->valueint;
    return true;
}

std::string PropertyReport(const std::string& key, const std::string& value) {
    JsonPtr report(cJSON_CreateObject());
    // An empty string stands for an allocation failure, whether of the object or of the member.
    if (report == nullptr || cJSON_AddStringToObject(report.get(), key.c_str(), value.c_str()) == nullptr) return "";
    // The printed text belongs to cJSON, so it is freed with cJSON_free after it is copied into
    // the std::string.
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(report.get()), cJSON_free);
    return text != nullptr ? std::string(text.get()) : std::string();
}

}  // namespace tessera_client
