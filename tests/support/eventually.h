// Waiting for something another thread or process brings about.
#pragma once

#include <unistd.h>

#include <functional>

namespace testsupport {

// Polls done every 10 ms until it holds: true then, false after attempts polls. The bound only keeps a
// broken run from hanging; it is not a timing requirement.
inline bool Eventually(const std::function<bool()>& done, int attempts = 3000) {
    for (int i = 0; i < attempts; ++i) {
        if (done()) return true;
        usleep(10 * 1000);
    }
    return false;
}

}  // namespace testsupport
