/*
 * Holds per-session signalling leftovers in three maps keyed by session id, each bounded in count.
 * Configurations and candidates also expire by age against the injected clock, while offers are
 * bounded only by count. Expiry is lazy: it runs at the start of PutConfig, TakeConfig,
 * PutCandidate and FrontCandidate, so counts read between those calls may include stale entries.
 * Take calls remove what they return; a candidate is read with FrontCandidate and then removed
 * with PopCandidate.
 */
#include "session_cache.h"

#include <algorithm>

namespace peerconn {

SessionCache::SessionCache(Clock clock) : clock_(std::move(clock)) {}

std::optional<std::string> SessionCache::PutConfig(const SessionConfig& config) {
    DropExpiredConfigs();
    const std::string session = config.config.session;
    std::optional<std::string> pushed_out;
    // A session already cached is overwritten in place and pushes nothing out; a new session
    // arriving at 64 entries evicts the one with the smallest at_ms, ties going to the first in
    // key order.
    if (configs_.count(session) == 0 && configs_.size() >= kMaxConfigSessions) {
        auto oldest = std::min_element(configs_.begin(), configs_.end(),
                                       [](const auto& a, const auto& b) { return a.second.at_ms < b.second.at_ms; });
        pushed_out = oldest->first;
        configs_.erase(oldest);
        ++dropped_configs_;
    }
    // The timestamp restarts on each put, so replacing a configuration also renews its 30 s
    // lifetime.
    configs_[session] = CachedConfig{clock_(), config};
    return pushed_out;
}

std::optional<SessionConfig> SessionCache::TakeConfig(const std::string& session) {
    DropExpiredConfigs();
    auto found = configs_.find(session);
    if (found == configs_.end()) return std::nullopt;
    SessionConfig config = std::move(found->second.config);
    configs_.erase(found);
    return config;
}

void SessionCache::DropExpiredConfigs() {
    int64_t oldest = clock_() - kConfigMaxAgeMs;
    for (auto it = configs_.begin(); it != configs_.end();) {
        // An entry exactly kConfigMaxAgeMs old is kept: at now 40000 the cutoff is 10000, and an
        // at_ms of 10000 survives.
        if (it->second.at_ms >= oldest) {
            ++it;
            continue;
        }
        it = configs_.erase(it);
        ++dropped_configs_;
    }
}

bool SessionCache::PutOffer(const std::string& session, const std::string& text) {
    // Replacing an existing session's offer is always allowed; only a 65th distinct session is
    // refused.
    if (offers_.count(session) == 0 && offers_.size() >= kMaxOfferSessions) return false;
    offers_[session] = text;
    return true;
}

std::optional<std::string> SessionCache::TakeOffer(const std::string& session) {
    auto found = offers_.find(session);
    if (found == offers_.end()) return std::nullopt;
    std::string text = std::move(found->second);
    offers_.erase(found);
    return text;
}

bool SessionCache::PutCandidate(const std::string& session, const std::string& text) {
    DropExpired();
    auto found = candidates_.find(session);
    // Both bounds reject the newcomer rather than evicting: a 65th session or a 33rd queued
    // candidate returns false.
    if (found == candidates_.end() && candidates_.size() >= kMaxCandidateSessions) return false;
    std::deque<Cached>& queue = candidates_[session];
    if (queue.size() >= kMaxCandidatesPerSession) return false;
    queue.push_back({clock_(), text});
    return true;
}

std::optional<std::string> SessionCache::FrontCandidate(const std::string& session) {
    DropExpired();
    auto found = candidates_.find(session);
    if (found == candidates_.end() || found->second.empty()) return std::nullopt;
    return found->second.front().text;
}

void SessionCache::PopCandidate(const std::string& session) {
    auto found = candidates_.find(session);
    if (found != candidates_.end() && !found->second.empty()) found->second.pop_front();
}

size_t SessionCache::CandidateCount(const std::string& session) const {
    auto found = candidates_.find(session);
    return found == candidates_.end() ? 0 : found->second.size();
}

void SessionCache::DropExpired() {
    int64_t oldest = clock_() - kCandidateMaxAgeMs;
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        std::deque<Cached>& queue = it->second;
        while (!queue.empty() && queue.front().at_ms < oldest) queue.pop_front();
        // A session whose queue empties is erased, so it no longer counts toward
        // kMaxCandidateSessions.
        it = queue.empty() ? candidates_.erase(it) : std::next(it);
    }
}

}  // namespace peerconn
