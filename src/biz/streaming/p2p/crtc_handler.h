// How the peer-to-peer module reports to the stream session whether viewers want the live stream.
#pragma once

class CRTCHandler {
public:
    virtual ~CRTCHandler() = default;
    // available: at least one viewer is connected and wants the stream. Only queues work; always 0.
    virtual int OnStatus(bool available) = 0;
};
