// The integer a C caller stored in an enumeration-typed value, read and written without loading an
// out-of-range enumerator.
#pragma once

#include <cstring>
#include <type_traits>

// A C caller may store any int in an enumeration of a public interface, while in C++ a value outside
// the enumerators' range must not even be loaded as the enumeration. Read its bytes instead.
template <typename Enum>
int RawEnum(const Enum& value) {
    static_assert(std::is_enum<Enum>::value && sizeof(Enum) == sizeof(int), "a 32-bit enumeration");
    int raw;
    std::memcpy(&raw, &value, sizeof(raw));
    return raw;
}

template <typename Enum>
void SetRawEnum(Enum* field, int raw) {
    static_assert(std::is_enum<Enum>::value && sizeof(Enum) == sizeof(int), "a 32-bit enumeration");
    std::memcpy(field, &raw, sizeof(raw));
}
