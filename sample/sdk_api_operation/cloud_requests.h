// The two cloud requests the demo reads itself (the camera SDK reads the others), a property set and the
// pan-tilt service, and the property report it writes. Pure functions over texts.
#pragma once

#include <string>

namespace tessera_client {

// The first member of a property set, as the camera's property table takes it.
struct PropertyChange {
    bool present = false;  // false: no member, or one that is neither a number nor a string
    std::string name;
    std::string value;           // a number as a whole number, a string as it is
    bool switch_stream = false;  // the member is "StreamVideoQuality": the live stream changes
    unsigned stream_type = 0;    // the stream to switch to
};

// False when the request is not a JSON object.
bool ParsePropertySet(const char* request, PropertyChange* change);

// False when the request is not JSON or lacks either number.
bool ParsePanTilt(const char* request, int* action_type, int* step);

// {"key":"value"} with both as JSON strings: values such as the alarm plan hold quotes of their own.
std::string PropertyReport(const std::string& key, const std::string& value);

}  // namespace tessera_client
