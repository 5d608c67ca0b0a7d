// Waiting for something another thread or process brings about.
#pragma once

#include <unistd.h>

#include <functional>

#ifndef OV_TEST_TIME_SCALE
#define OV_TEST_TIME_SCALE 1
#endif

namespace testsupport {

// Polls done every 10 ms until it holds: true then, false after attempts polls (times the time scale of
// an emulated target). The bound only keeps a broken run from hanging; it is not a timing requirement.
inline bool Eventually(const std::function<bool()>& done, int attempts = 3000) {
    for (int i = 0; i < attempts * OV_TEST_TIME_SCALE; ++i) {
        if (done()) return true;
        usleep(10 * 1000);
    }
    return false;
}

}  // namespace testsupport
