// The lock over the client's transport, handed to writers first: the receive loop reads in slices and
// takes the transport back right after each one, so without this a publish from another thread could
// wait through several slices behind it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tessera::mqtt {

class TransportLock {
public:
    // Held for a write, or to replace the transport: ahead of any reader.
    class ForWrite {
    public:
        explicit ForWrite(TransportLock& lock);
        ~ForWrite();
        ForWrite(const ForWrite&) = delete;
        ForWrite& operator=(const ForWrite&) = delete;

    private:
        TransportLock& lock_;
        std::unique_lock<std::mutex> held_;
    };

    // Held for a read: once no writer is waiting.
    std::unique_lock<std::mutex> ForRead();

private:
    std::mutex mutex_;
    std::condition_variable writer_left_;
    std::atomic<int> waiting_writers_{0};
};

}  // namespace tessera::mqtt
