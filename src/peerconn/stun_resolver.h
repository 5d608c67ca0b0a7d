// Names of STUN servers ("StunUrl" may carry one), resolved off the unit thread: each lookup runs on a
// detached task of its own, so a slow system resolver holds up neither the unit thread nor its shutdown.
// The unit collects the answers on its own thread; a lookup not answered within kTimeoutMs counts as
// failed, and its late answer is dropped. Unit thread only, apart from the lookup tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace peerconn {

class StunResolver {
public:
    // The numeric IPv4 and IPv6 addresses of host; empty when it does not resolve. May block.
    using Lookup = std::function<std::vector<std::string>(const std::string& host)>;
    using Clock = std::function<int64_t()>;  // monotonic ms
    static constexpr int64_t kTimeoutMs = 2000;
    // Lookup tasks alive at once, hung ones included; more are refused.
    static constexpr int kMaxRunning = 8;

    struct Answer {
        uint64_t ticket;
        std::string host;
        std::vector<std::string> addresses;  // empty: no address, or no answer in time
    };

    // wake is called from a lookup task when its answer is in; it must not call back into the resolver.
    StunResolver(Lookup lookup, Clock clock, std::function<void()> wake);
    ~StunResolver();
    StunResolver(const StunResolver&) = delete;
    StunResolver& operator=(const StunResolver&) = delete;

    // The lookup's ticket; nullopt when kMaxRunning lookups are still running.
    std::optional<uint64_t> Start(const std::string& host);
    // The answers that came and the lookups that timed out since the last call, each once.
    std::vector<Answer> Collect();
    // Milliseconds until the earliest lookup times out; -1 when none is pending.
    int64_t MsToNextDeadline() const;

private:
    struct Inbox;
    struct Pending {
        std::string host;
        int64_t deadline_ms;
    };

    const Lookup lookup_;
    const Clock clock_;
    std::shared_ptr<Inbox> inbox_;  // shared with the lookup tasks, which may outlive this object
    std::map<uint64_t, Pending> pending_;
    uint64_t next_ticket_ = 1;
};

// getaddrinfo for UDP, both families, no address-configuration filter (a loopback-only host keeps its
// loopback answers).
std::vector<std::string> ResolveHostName(const std::string& host);

}  // namespace peerconn
