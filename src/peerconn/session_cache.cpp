#include "session_cache.h"

namespace peerconn {

SessionCache::SessionCache(Clock clock) : clock_(std::move(clock)) {}

void SessionCache::PutConfig(const PeerConnConfig& config) { configs_[config.session] = config; }

std::optional<PeerConnConfig> SessionCache::TakeConfig(const std::string& session) {
    auto found = configs_.find(session);
    if (found == configs_.end()) return std::nullopt;
    PeerConnConfig config = found->second;
    configs_.erase(found);
    return config;
}

bool SessionCache::PutOffer(const std::string& session, const std::string& text) {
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
        it = queue.empty() ? candidates_.erase(it) : std::next(it);
    }
}

}  // namespace peerconn
