/*
 * Hands out the next id for which in_use is false, trying each of the 65534 ids at most once and
 * wrapping to 1.
 */
#include "connection_ids.h"

namespace peerconn {

int ConnectionIds::Next(const std::function<bool(int)>& in_use) {
    for (int tries = 0; tries < kMaxId; ++tries) {
        if (next_ > kMaxId || next_ < 1) next_ = 1;
        int id = next_++;
        if (!in_use(id)) return id;
    }
    return 0;
}

}  // namespace peerconn
