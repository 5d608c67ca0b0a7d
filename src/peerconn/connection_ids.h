// Connection ids 1..65534, handed out in turn and starting again at 1; an id still in use is skipped.
#pragma once

#include <functional>

namespace peerconn {

class ConnectionIds {
public:
    static constexpr int kMaxId = 0xfffe;
    explicit ConnectionIds(int next = 1) : next_(next) {}
    // The next id for which in_use is false; 0 when every id is in use.
    int Next(const std::function<bool(int)>& in_use);

private:
    int next_;
};

}  // namespace peerconn
