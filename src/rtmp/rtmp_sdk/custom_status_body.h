// AMF0 body of the custom status command, the one command the client originates after set-up.
#pragma once

#include <cstddef>

// "onStatus", transaction id, null, {"level": "status", "code": code, "description": "desc"}.
size_t WriteCustomStatusBody(char* body, size_t capacity, int transaction_id, const char* code, int code_len);

// Room WriteCustomStatusBody needs for a code of code_len bytes.
size_t CustomStatusBodyCapacity(int code_len);
