// Bytes as lowercase hexadecimal text, two digits a byte: how digests and signatures travel.
#pragma once

#include <cstddef>
#include <string>

namespace hextext {

std::string LowerHex(const unsigned char* bytes, size_t size);

}  // namespace hextext
