// Why a cloud message reached no effect. The message service words each reason in its warning and paces
// each reason's warnings on its own.
#pragma once

#include <string>

enum class DropReason {
    kUnknownService,
    kUnknownOrviaKey,
    kBadPayload,   // not a JSON object, or a member missing, of the wrong type or out of range
    kBadCipher,    // an encrypt key that is not a key and an IV of 16 bytes each
    kBadFileName,  // a recording's file name that the device could not open
    kBadUrl,       // a URL that does not parse, or whose signature cannot be made
};

// A message a service read and refused: why, and the fixed error line that says what exactly.
struct Refusal {
    DropReason reason;
    std::string error;
};
