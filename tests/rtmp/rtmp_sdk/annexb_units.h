// H.264 parameter sets and Annex-B framing shared by the client's and the muxer's tests.
#pragma once

#include <vector>

#include "wire_bytes.h"

namespace facadetest {

inline const Bytes kSps1 = FromHex("6742c01e8c8d40");
inline const Bytes kSps2 = FromHex("6742c0288c8d41");
inline const Bytes kPps = FromHex("68ce3c80");

// Each unit behind a three-byte start code.
inline Bytes Annexb(const std::vector<Bytes>& units) {
    Bytes out;
    for (const Bytes& unit : units) out = Concat({out, {0, 0, 1}, unit});
    return out;
}

}  // namespace facadetest
