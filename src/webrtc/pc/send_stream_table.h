// The send streams of one peer connection by channel, and its ICE type, shared between the network
// thread (which creates and closes them) and the camera's threads (which feed them).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/send_stream.h"

namespace webrtc {

class SendStreamTable {
public:
    void Add(int channel, std::unique_ptr<SendStream> stream);
    // Removes every stream and hands them to the caller, so they end outside the lock.
    std::map<int, std::unique_ptr<SendStream>> TakeAll();

    // The stream is used under the lock, so that it cannot be closed in the middle of a call.
    bool OnEncodedImage(int channel, EncodedImage* image);
    // False when no stream has the channel yet; the request is kept for the stream added later (the
    // standard path makes its streams only once DTLS has keyed them).
    bool SetStorePacketsStatus(int channel, bool enable, uint16_t number);
    // Network thread only (the only thread that adds or takes streams).
    template <typename F>
    void ForEach(F f) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [channel, stream] : streams_) f(*stream);
    }

    void SetIceType(std::string type);
    std::string ice_type() const;

private:
    mutable std::mutex mutex_;
    std::map<int, std::unique_ptr<SendStream>> streams_;
    std::map<int, std::pair<bool, uint16_t>> store_requests_;
    std::string ice_type_;
};

}  // namespace webrtc
