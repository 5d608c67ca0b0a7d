/*
 * Runs each host lookup on a detached thread that writes its result into a shared Inbox keyed by
 * ticket, then calls wake so the unit thread knows to call Collect. Only the unit thread touches
 * pending_ and next_ticket_; the Inbox mutex guards the answers, the running count and wake.
 * Collect pairs pending tickets with arrived answers or passed deadlines and forgets both. After
 * the destructor clears wake, tasks still running only decrement the count and discard their
 * answer.
 */
#include "stun_resolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "net/socket_address.h"

namespace peerconn {

struct StunResolver::Inbox {
    std::mutex mutex;
    std::map<uint64_t, std::vector<std::string>> answers;
    std::function<void()> wake;  // empty once the resolver is gone
    int running = 0;
};

StunResolver::StunResolver(Lookup lookup, Clock clock, std::function<void()> wake)
    : lookup_(std::move(lookup)), clock_(std::move(clock)), inbox_(std::make_shared<Inbox>()) {
    inbox_->wake = std::move(wake);
}

StunResolver::~StunResolver() {
    // Taken under the lock the tasks wake under, so none is inside wake once this returns.
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    inbox_->wake = nullptr;
}

std::optional<uint64_t> StunResolver::Start(const std::string& host) {
    {
        std::lock_guard<std::mutex> lock(inbox_->mutex);
        // The slot is reserved before the thread starts and released by the task itself, so a hung
        // lookup keeps its slot until it returns.
        if (inbox_->running >= kMaxRunning) return std::nullopt;
        ++inbox_->running;
    }
    const uint64_t ticket = next_ticket_++;
    pending_[ticket] = Pending{host, clock_() + kTimeoutMs};
    // The task captures the inbox by shared_ptr and holds its own copy of lookup, so it does not
    // depend on this object still existing.
    std::thread([inbox = inbox_, lookup = lookup_, ticket, host] {
        std::vector<std::string> addresses = lookup(host);
        std::lock_guard<std::mutex> lock(inbox->mutex);
        --inbox->running;
        if (!inbox->wake) return;
        inbox->answers[ticket] = std::move(addresses);
        inbox->wake();
    }).detach();
    return ticket;
}

std::vector<StunResolver::Answer> StunResolver::Collect() {
    std::map<uint64_t, std::vector<std::string>> answers;
    {
        std::lock_guard<std::mutex> lock(inbox_->mutex);
        answers.swap(inbox_->answers);
    }
    std::vector<Answer> out;
    const int64_t now = clock_();
    for (auto it = pending_.begin(); it != pending_.end();) {
        auto answer = answers.find(it->first);
        // A ticket stays pending while it has no answer and its deadline is still ahead; once now
        // reaches the deadline it is reported with no addresses.
        if (answer == answers.end() && now < it->second.deadline_ms) {
            ++it;
            continue;
        }
        std::vector<std::string> addresses;
        if (answer != answers.end()) addresses = std::move(answer->second);
        out.push_back(Answer{it->first, it->second.host, std::move(addresses)});
        it = pending_.erase(it);
    }
    return out;  // answers of tickets no longer pending came too late
}

int64_t StunResolver::MsToNextDeadline() const {
    if (pending_.empty()) return -1;
    int64_t earliest = pending_.begin()->second.deadline_ms;
    for (const auto& entry : pending_) earliest = std::min(earliest, entry.second.deadline_ms);
    // Clamped to 0, so an overdue deadline asks for an immediate Collect rather than a negative
    // wait.
    return std::max<int64_t>(0, earliest - clock_());
}

std::vector<std::string> ResolveHostName(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        webrtc::SocketAddress address;
        if (!webrtc::SocketAddress::FromSockaddr(a->ai_addr, &address)) continue;
        const std::string text = address.IpString();
        // The same address may appear in several entries, so each is kept once, in the order
        // getaddrinfo listed it.
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.push_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

}  // namespace peerconn
