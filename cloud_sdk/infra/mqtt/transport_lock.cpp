#include "infra/mqtt/transport_lock.h"

namespace tessera::mqtt {

// The count drops while the mutex is held, so a reader that saw it non-zero is already waiting when the
// notification comes.
TransportLock::ForWrite::ForWrite(TransportLock& lock) : lock_(lock) {
    ++lock_.waiting_writers_;
    held_ = std::unique_lock<std::mutex>(lock_.mutex_);
    --lock_.waiting_writers_;
}

TransportLock::ForWrite::~ForWrite() {
    held_.unlock();
    lock_.writer_left_.notify_all();
}

std::unique_lock<std::mutex> TransportLock::ForRead() {
    std::unique_lock<std::mutex> held(mutex_);
    writer_left_.wait(held, [this] { return waiting_writers_.load() == 0; });
    return held;
}

}  // namespace tessera::mqtt
