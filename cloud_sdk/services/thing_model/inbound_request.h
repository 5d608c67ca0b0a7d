// A request from the cloud in the thing-model envelope: {"id":"...","version":"...","method":"...","params":...}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/thing_model/inbound_refusal.h"

namespace tessera::thing {

struct InboundRequest {
    std::string id;
    std::string method;
    std::string params;  // JSON text
    bool params_is_object = false;
};

// The request, or why the payload is not one: it must be an object with the text members id, version and
// method and a member params.
struct ParsedRequest {
    std::optional<InboundRequest> request;
    InboundRefusal refusal;
};

ParsedRequest ParseInboundRequest(std::string_view payload);

}  // namespace tessera::thing
