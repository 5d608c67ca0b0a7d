/*
 * Parses the envelope with cJSON into an owned InboundRequest, or returns the first refusal found.
 * The checks run in this order: not JSON, not an object, then id, version and method in turn, then
 * params.
 */
#include "services/thing_model/inbound_request.h"

#include <cjson/cJSON.h>

#include <memory>

namespace tessera::thing {
namespace {

struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};

ParsedRequest Refused(RefusalReason reason, const char* member = "") {
    return ParsedRequest{std::nullopt, InboundRefusal{reason, member}};
}

}  // namespace

ParsedRequest ParseInboundRequest(std::string_view payload) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(payload.data(), payload.size()));
    if (!root) return Refused(RefusalReason::kNotJson);
    if (!cJSON_IsObject(root.get())) return Refused(RefusalReason::kNotObject);
    // version must be a string but is not kept.
    const char* texts[] = {"id", "version", "method"};
    for (const char* name : texts) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(root.get(), name);
        if (item == nullptr) return Refused(RefusalReason::kMissingMember, name);
        if (!cJSON_IsString(item)) return Refused(RefusalReason::kWrongType, name);
    }
    const cJSON* params = cJSON_GetObjectItemCaseSensitive(root.get(), "params");
    if (params == nullptr) return Refused(RefusalReason::kMissingMember, "params");
    // params, of any JSON type, is printed back to text so the request owns a copy after root is
    // freed; params_is_object records whether it was an object.
    char* params_text = cJSON_PrintUnformatted(params);
    if (params_text == nullptr) return Refused(RefusalReason::kNotJson);
    // The string checks above guarantee that valuestring is set for id and method.
    InboundRequest request{cJSON_GetObjectItemCaseSensitive(root.get(), "id")->valuestring,
                           cJSON_GetObjectItemCaseSensitive(root.get(), "method")->valuestring, params_text,
                           cJSON_IsObject(params) != 0};
    cJSON_free(params_text);
    return ParsedRequest{std::move(request), InboundRefusal{}};
}

}  // namespace tessera::thing
