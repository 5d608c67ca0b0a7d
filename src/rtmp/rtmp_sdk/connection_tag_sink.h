// Puts bodies on the connection as RTMP messages: the muxer's tags, encrypted as the stream is, and the
// client's own commands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtmp/rtmp_sdk/flv/flv_tag.h"
#include "rtmp/rtmp_sdk/rtmp_client_context.h"

class ConnectionTagSink : public FlvTagSink {
public:
    explicit ConnectionTagSink(rtmp_client_s* context) : context_(context) {}

    // Media tags: ZENQ_RTMP_SUCCESS, ZENQ_RTMP_IS_DISCONNECTED or ZENQ_RTMP_SEND_FAILED; script tags
    // report a closed connection as ZENQ_RTMP_SEND_FAILED too.
    int Put(FlvTag& tag) override;
    // Tags sent in clear take their frame bytes from where they lie; encrypted ones are copied whole
    // into the muxer's buffer, which is ciphered in place.
    bool TakesTail(FlvTagKind kind) const override;

private:
    rtmp_client_s* context_;  // not owned
};

// A command message on chunk stream 3 with a type-1 header at timestamp 0; queued ones are remembered
// by the engine so that the server's _result finds them.
int SendCommandBody(rtmp_client_s* context, char* body, size_t len, bool queue);
