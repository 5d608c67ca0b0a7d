// FLV 10.1 E.4.4 SCRIPTDATA body of the metadata tag.
#pragma once

#include <cstddef>

// "onMetaData" followed by an object holding only "duration". Returns the body length, 0 when short.
size_t WriteMetadataBody(char* body, size_t capacity, double duration_s);
