/*
 * Keeps one peer connection's send streams by channel under one mutex, together with the last
 * store-packets request per channel, which Add replays onto a stream that arrives after the
 * request.
 */
#include "pc/send_stream_table.h"

namespace webrtc {

void SendStreamTable::Add(int channel, std::unique_ptr<SendStream> stream) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto request = store_requests_.find(channel);
    // The remembered request is applied before the stream is put in the table, so it starts with
    // the setting asked for before it existed.
    if (request != store_requests_.end()) stream->SetStorePacketsStatus(request->second.first, request->second.second);
    streams_[channel] = std::move(stream);
}

std::map<int, std::unique_ptr<SendStream>> SendStreamTable::TakeAll() {
    std::map<int, std::unique_ptr<SendStream>> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(streams_);
    return taken;
}

bool SendStreamTable::OnEncodedImage(int channel, EncodedImage* image) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(channel);
    return image != nullptr && it != streams_.end() && it->second->OnEncodedImage(*image);
}

bool SendStreamTable::SetStorePacketsStatus(int channel, bool enable, uint16_t number) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded even when no stream has the channel yet; a later call for the same channel
    // overwrites it.
    store_requests_[channel] = {enable, number};
    auto it = streams_.find(channel);
    if (it == streams_.end()) return false;
    it->second->SetStorePacketsStatus(enable, number);
    return true;
}

void SendStreamTable::SetIceType(std::string type) {
    std::lock_guard<std::mutex> lock(mutex_);
    ice_type_ = std::move(type);
}

std::string SendStreamTable::ice_type() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ice_type_;
}

}  // namespace webrtc
