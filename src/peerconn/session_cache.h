// What a viewer's signalling leaves behind before it can be used: its STUN configuration until its offer
// comes, its offer until its configuration comes, and its candidates until its peer connection exists.
// Unit thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "peer_connection_sdk.h"

namespace peerconn {

// A session's STUN configuration with the server's addresses: the one given, or what its name resolved to.
struct SessionConfig {
    PeerConnConfig config;
    std::vector<std::string> stun_addresses;
};

class SessionCache {
public:
    // Entries older than this are dropped: a viewer whose offer never comes cannot grow memory.
    static constexpr int64_t kCandidateMaxAgeMs = 30000;
    static constexpr int64_t kConfigMaxAgeMs = 30000;
    static constexpr size_t kMaxConfigSessions = 64;
    static constexpr size_t kMaxCandidatesPerSession = 32;
    static constexpr size_t kMaxCandidateSessions = 64;
    static constexpr size_t kMaxOfferSessions = 64;

    using Clock = std::function<int64_t()>;  // milliseconds, monotonic
    explicit SessionCache(Clock clock);

    // A full cache makes room by dropping its oldest configuration, whose session is returned: the newest
    // request is the one whose offer is most likely still to come.
    std::optional<std::string> PutConfig(const SessionConfig& config);
    // Removes and returns the session's configuration, unless it has expired.
    std::optional<SessionConfig> TakeConfig(const std::string& session);
    size_t ConfigCount() const { return configs_.size(); }
    uint64_t dropped_configs() const { return dropped_configs_; }

    // A later offer for the same session replaces the earlier one; false when the offer was dropped
    // because too many sessions wait for their configuration.
    bool PutOffer(const std::string& session, const std::string& text);
    std::optional<std::string> TakeOffer(const std::string& session);

    // False when the candidate was dropped by the bounds.
    bool PutCandidate(const std::string& session, const std::string& text);
    // The oldest unexpired candidate of the session, without removing it.
    std::optional<std::string> FrontCandidate(const std::string& session);
    void PopCandidate(const std::string& session);
    void EraseCandidates(const std::string& session) { candidates_.erase(session); }
    size_t CandidateCount(const std::string& session) const;

private:
    struct Cached {
        int64_t at_ms;
        std::string text;
    };
    struct CachedConfig {
        int64_t at_ms;
        SessionConfig config;
    };
    void DropExpired();
    void DropExpiredConfigs();

    Clock clock_;
    std::map<std::string, CachedConfig> configs_;
    uint64_t dropped_configs_ = 0;  // expired or pushed out
    std::map<std::string, std::string> offers_;
    std::map<std::string, std::deque<Cached>> candidates_;
};

}  // namespace peerconn
