// Why an inbound message of the thing model is dropped.
#pragma once

#include <string>

namespace tessera::thing {

enum class RefusalReason : int {
    kNone = 0,
    kNotJson,
    kNotObject,
    kMissingMember,
    kWrongType,
    kUnknownDevice,
    kNameTooLong,
    kEmptyPayload,
};

struct InboundRefusal {
    RefusalReason reason = RefusalReason::kNone;
    const char* member = "";  // the member concerned, for the member reasons
};

// The reason as the warning line says it, e.g. `required member "params" missing`.
std::string RefusalText(const InboundRefusal& refusal);

}  // namespace tessera::thing
