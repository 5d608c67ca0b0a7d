/*
 * Turns a refusal into the words of the drop warning, quoting the member only for the member
 * reasons.
 */
#include "services/thing_model/inbound_refusal.h"

namespace tessera::thing {

std::string RefusalText(const InboundRefusal& refusal) {
    // Built for every reason; for example, member params with kWrongType gives: member "params" of
    // the wrong type.
    const std::string member = std::string("member \"") + refusal.member + "\"";
    switch (refusal.reason) {
        case RefusalReason::kNotJson:
            return "not JSON";
        case RefusalReason::kNotObject:
            return "not a JSON object";
        case RefusalReason::kMissingMember:
            return "required " + member + " missing";
        case RefusalReason::kWrongType:
            return member + " of the wrong type";
        case RefusalReason::kUnknownDevice:
            return "unknown product key or device name";
        case RefusalReason::kNameTooLong:
            return "product key or device name too long";
        case RefusalReason::kEmptyPayload:
            return "empty payload";
        case RefusalReason::kNone:
            break;
    }
    // kNone, and any value outside the enumerators, reads as accepted.
    return "accepted";
}

}  // namespace tessera::thing
