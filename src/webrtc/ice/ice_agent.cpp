/*
 * Runs the controlled side of ICE for one peer connection: it turns host sockets into host and
 * server-reflexive candidates, pairs them with remote candidates of the same address family,
 * answers authenticated binding requests, and sends paced checks until a pair is nominated, then
 * keeps consent alive on it. Hosts and pairs are addressed by their index in vectors that only
 * grow, and each outstanding request lives in transactions_ keyed by its transaction id, whose
 * index means a host for server requests and a pair for checks. The owner calls StartGathering,
 * passes remote credentials and candidates, feeds STUN datagrams to OnStunPacket and calls Process
 * periodically; no check goes out until SetRemoteCredentials supplies a password. The connection
 * state follows from how long the selected pair has been silent.
 */
#include "ice/ice_agent.h"

#include <algorithm>

#include "base/log.h"
#include "stun/crc32.h"

namespace webrtc {
namespace {

// The device yields control whatever the viewer claims: with the smallest tie-breaker an RFC 8445 peer
// that also thinks it is controlled switches to controlling (7.3.1.1), and a request carrying
// ICE-CONTROLLED is answered with 487 so that the peer switches on its side (7.2.5.1).
constexpr uint64_t kTieBreaker = 0;

// Indexed by the integer value of IceConnectionState, so the order must follow the enum's
// declaration.
constexpr const char* kStateNames[] = {"new", "checking", "connected", "completed", "disconnected", "failed", "closed"};

// Candidates of one type on the same base IP share a foundation: the CRC-32 of the type token
// followed by the IP text, written in decimal.
std::string Foundation(CandidateType type, const SocketAddress& base) {
    std::string key = std::string(CandidateTypeWireName(type)) + base.IpString();
    return std::to_string(Crc32(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
}

// The first host socket gets 65535, the next 65534, and so on; indices of 65535 and beyond all get
// 0.
uint32_t LocalPreference(size_t host_index) { return static_cast<uint32_t>(65535 - std::min<size_t>(host_index, 65535)); }

// RFC 8445 6.1.2.3 with G the controlling (remote) and D the controlled (local) priority.
uint64_t PairPriority(uint32_t remote, uint32_t local) {
    // E.g. remote 100, local 200: (100 << 32) + 400 + 0 = 429496730000; swapping the two values
    // adds 1, since G > D then.
    uint64_t g = remote, d = local;
    return (std::min(g, d) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

}  // namespace

const char* IceConnectionStateName(IceConnectionState state) { return kStateNames[static_cast<int>(state)]; }

// The engine seeded here supplies both the transaction id bytes and the consent jitter.
IceAgent::IceAgent(IceAgentConfig config, const Clock* clock, IceSocketSender* sender, IceAgentObserver* observer)
    : config_(std::move(config)), clock_(clock), sender_(sender), observer_(observer), random_(std::random_device{}()) {}

StunTransactionId IceAgent::NewTransactionId() {
    StunTransactionId id;
    // Each byte keeps only the low 8 bits of one engine output.
    for (uint8_t& byte : id) byte = static_cast<uint8_t>(random_());
    return id;
}

bool IceAgent::Allowed(const SocketAddress& address) const {
    // Without a policy every address is allowed.
    return !config_.remote_allowed || config_.remote_allowed(address);
}

void IceAgent::Send(size_t host, const SocketAddress& to, const std::vector<uint8_t>& bytes) {
    if (!Allowed(to)) return;  // never sent outside the policy, whatever a peer offered
    sender_->SendTo(hosts_[host].socket.socket_id, to, bytes.data(), bytes.size());
}

void IceAgent::StartTransaction(TransactionKind kind, size_t index, const SocketAddress& to,
                                std::vector<uint8_t> bytes, const StunTransactionId& id,
                                const RetransmitPolicy& policy) {
    // For a server request the index is already a host; for a check it is a pair, whose local host
    // owns the socket. The first copy goes out here, and the timer started now governs the
    // retransmissions.
    size_t host = kind == TransactionKind::kServer ? index : pairs_[index].local;
    Send(host, to, bytes);
    transactions_.emplace(id, Transaction{kind, index, std::move(bytes), to, RetransmitTimer(policy, clock_->NowMs())});
}

void IceAgent::StartGathering(const std::vector<HostSocket>& sockets) {
    for (const HostSocket& socket : sockets) {
        Candidate c;
        c.type = CandidateType::kHost;
        c.foundation = Foundation(c.type, socket.address);
        // Local preference follows the order of hosts_, so earlier sockets rank higher.
        c.priority = CandidatePriority(c.type, LocalPreference(hosts_.size()), 1);
        c.address = socket.address.IpString();
        c.port = socket.address.port();
        hosts_.push_back(LocalCandidate{c, socket});
        observer_->OnLocalCandidate(c);
    }
    // Remote candidates that arrived before any socket existed could not be paired then; they are
    // paired now.
    for (const RemoteCandidate& remote : remotes_) AddPairsFor(remote.address, remote.type, remote.priority);
    for (size_t i = 0; i < hosts_.size(); ++i) {
        const SocketAddress* server = StunServerFor(i);
        if (server == nullptr) continue;
        ++server_requests_pending_;
        SendServerRequest(i, *server);
    }
    // With no usable STUN server gathering finishes at once; otherwise ServerTransactionDone
    // reports it when the last server request ends.
    if (server_requests_pending_ == 0) observer_->OnGatheringDone();
}

const SocketAddress* IceAgent::StunServerFor(size_t host) const {
    for (const SocketAddress& server : config_.stun_servers) {
        // Only the first server of the host's family is considered; if the policy refuses it, no
        // later server of that family is tried.
        if (server.family() == hosts_[host].socket.address.family()) return Allowed(server) ? &server : nullptr;
    }
    return nullptr;
}

void IceAgent::SendServerRequest(size_t host, const SocketAddress& server) {
    // A server on no_credentials_port gets a request with empty username and password.
    bool credentials = server.port() != config_.no_credentials_port;
    StunTransactionId id = NewTransactionId();
    std::vector<uint8_t> bytes = BuildServerRequest(id, credentials ? config_.stun_username : std::string(),
                                                    credentials ? config_.stun_password : std::string());
    StartTransaction(TransactionKind::kServer, host, server, std::move(bytes), id, kStunServerPolicy);
}

void IceAgent::SetRemoteCredentials(const std::string& ufrag, const std::string& pwd) {
    remote_ufrag_ = ufrag;
    remote_pwd_ = pwd;
}

bool IceAgent::AddRemoteCandidate(const Candidate& candidate) {
    SocketAddress address;
    // Only UDP candidates for component 1 whose address parses as a SocketAddress are used.
    if (candidate.protocol != "udp" || candidate.component != 1 ||
        !SocketAddress::Parse(candidate.address, candidate.port, &address)) {
        RTC_LOG(LS_INFO) << "remote candidate ignored: " << SerializeCandidateLine(candidate);
        return false;
    }
    if (!Allowed(address)) {
        RTC_LOG(LS_INFO) << "remote candidate not allowed: " << address.ToString();
        return false;
    }
    if (remotes_.size() >= kMaxRemoteCandidates) {
        RTC_LOG(LS_WARNING) << "remote candidate dropped: already " << remotes_.size();
        return false;
    }
    // Kept so that sockets gathered later can still be paired with it.
    remotes_.push_back(RemoteCandidate{address, candidate.type, candidate.priority});
    AddPairsFor(address, candidate.type, candidate.priority);
    UpdateState(clock_->NowMs());
    return true;
}

void IceAgent::SetRemoteGatheringDone() {
    remote_gathering_done_ = true;
    UpdateState(clock_->NowMs());
}

void IceAgent::AddPairsFor(const SocketAddress& remote, CandidateType type, uint32_t priority) {
    for (size_t i = 0; i < hosts_.size(); ++i) {
        // A socket pairs only with remotes of its own address family.
        if (hosts_[i].socket.address.family() == remote.family()) FindOrAddPair(i, remote, type, priority);
    }
}

std::optional<size_t> IceAgent::FindOrAddPair(size_t host, const SocketAddress& remote, CandidateType type,
                                              uint32_t remote_priority) {
    for (size_t i = 0; i < pairs_.size(); ++i) {
        // Each (host, remote) pair exists once; an existing pair keeps its original type and
        // priority, so a later peer-reflexive sighting does not change them.
        if (pairs_[i].local == host && pairs_[i].remote == remote) return i;
    }
    // At kMaxPairs nothing is added and callers drop the candidate or request.
    if (pairs_.size() >= kMaxPairs) return std::nullopt;
    pairs_.push_back(Pair{host, remote, type, PairPriority(remote_priority, hosts_[host].candidate.priority)});
    return pairs_.size() - 1;
}

std::optional<size_t> IceAgent::HostOf(int socket_id) const {
    for (size_t i = 0; i < hosts_.size(); ++i) {
        if (hosts_[i].socket.socket_id == socket_id) return i;
    }
    return std::nullopt;
}

void IceAgent::OnStunPacket(int socket_id, const SocketAddress& from, const uint8_t* data, size_t len) {
    std::optional<size_t> host = HostOf(socket_id);
    // Datagrams on unknown sockets and all traffic after Close are ignored.
    if (!host || state_ == IceConnectionState::kClosed) return;
    StunMessage msg;
    std::string error;
    if (!ParseStunMessage(data, len, &msg, &error)) {
        RTC_LOG(LS_VERBOSE) << "STUN message from " << from.ToString() << " dropped: " << error;
        return;
    }
    // Only Binding requests and responses are handled; any other parsed message just leads to the
    // state update below.
    if (msg.type == kBindingRequest) {
        OnRequest(*host, from, data, len, msg);
        RunPacedCheck(clock_->NowMs());  // a triggered check need not wait for the next tick
    } else if (msg.type == kBindingSuccess || msg.type == kBindingError) {
        OnResponse(*host, from, data, len, msg);
    }
    UpdateState(clock_->NowMs());
}

bool IceAgent::AuthenticateRequest(size_t host, const SocketAddress& from, const uint8_t* data, size_t len,
                                   const StunMessage& msg) {
    // RFC 5389 10.1.2: 400 without the attributes, 401 when they do not verify, neither integrity-protected.
    if (!msg.username || !msg.has_integrity()) {
        Send(host, from, BuildCheckError(msg, 400, "Bad Request", std::string()));
        return false;
    }
    // The username must begin with the local ufrag and a colon; the part after the colon is not
    // checked.
    std::string prefix = config_.local_ufrag + ":";
    if (msg.username->compare(0, prefix.size(), prefix) != 0 ||
        !VerifyStunIntegrity(data, len, msg, config_.local_pwd)) {
        Send(host, from, BuildCheckError(msg, 401, "Unauthorized", std::string()));
        return false;
    }
    // The 420 is signed with local_pwd because the request has already verified.
    if (!msg.unknown_required.empty()) {
        Send(host, from, BuildCheckError(msg, 420, "Unknown Attribute", config_.local_pwd));
        return false;
    }
    return true;
}

void IceAgent::OnRequest(size_t host, const SocketAddress& from, const uint8_t* data, size_t len,
                         const StunMessage& msg) {
    // A source outside the policy gets no answer at all.
    if (!Allowed(from) || !AuthenticateRequest(host, from, data, len, msg)) return;
    // ICE-CONTROLLED from the peer means both sides claim to be controlled; see kTieBreaker.
    if (msg.ice_controlled) {
        Send(host, from, BuildCheckError(msg, 487, "Role Conflict", config_.local_pwd));
        return;
    }
    // The SOFTWARE attribute carries free text, passed to the observer as received.
    if (msg.software) {
        RTC_LOG(LS_INFO) << "extra data, " << *msg.software;
        observer_->OnStunText(*msg.software);
    }
    // The success response goes out before the pair bookkeeping, so even a request whose pair is
    // refused by the kMaxPairs cap is answered.
    Send(host, from, BuildCheckSuccess(msg.transaction_id, from, config_.local_pwd));
    OnCheckRequestAccepted(host, from, msg);
}

void IceAgent::OnCheckRequestAccepted(size_t host, const SocketAddress& from, const StunMessage& msg) {
    // RFC 8445 7.3.1.3/7.3.1.4: an unknown source is a peer-reflexive candidate; its pair gets a triggered check.
    std::optional<size_t> found = FindOrAddPair(host, from, CandidateType::kPeerReflexive, msg.priority.value_or(0));
    // The request's PRIORITY, or 0 when absent, sets the priority only if the pair is new; nullopt
    // means the cap was hit.
    if (!found) return;
    size_t index = *found;
    Pair& pair = pairs_[index];
    pair.last_received_ms = clock_->NowMs();
    // An in-progress or succeeded pair is not queued again, while a failed one gets another
    // chance; the find keeps each pair at most once in triggered_.
    if (pair.state == PairState::kWaiting || pair.state == PairState::kFailed) {
        pair.state = PairState::kWaiting;
        if (std::find(triggered_.begin(), triggered_.end(), index) == triggered_.end()) triggered_.push_back(index);
    }
    if (!msg.use_candidate) return;
    // A pair whose own check already succeeded is nominated at once.
    if (pair.state == PairState::kSucceeded) {
        Nominate(index);
    } else {
        pair.nominate_on_success = true;  // 7.3.1.5: nominated once its own check succeeds
    }
}

void IceAgent::OnResponse(size_t host, const SocketAddress& from, const uint8_t* data, size_t len,
                          const StunMessage& msg) {
    auto it = transactions_.find(msg.transaction_id);
    // Responses with an unknown transaction id, such as late ones after giving up, are dropped.
    if (it == transactions_.end()) return;
    // Check responses must verify under the peer's password; server responses need no integrity.
    if (it->second.kind == TransactionKind::kCheck &&
        (remote_pwd_.empty() || !VerifyStunIntegrity(data, len, msg, remote_pwd_))) {
        RTC_LOG(LS_VERBOSE) << "check response from " << from.ToString() << " fails integrity";
        return;
    }
    // Erasing the transaction here stops its retransmissions even when the response is then not
    // used below.
    Transaction t = std::move(it->second);
    transactions_.erase(it);
    if (t.kind == TransactionKind::kServer) {
        // A server response from an address other than the one asked is discarded.
        if (from == t.to) OnServerResponse(t, msg);
    } else if (pairs_[t.index].local == host) {
        // A check response arriving on a socket other than the pair's is discarded.
        OnCheckResponse(t, from, data, len, msg);
    }
}

void IceAgent::OnServerResponse(const Transaction& t, const StunMessage& msg) {
    // The reflexive candidate is only reported; it does not join hosts_, and checks keep using the
    // host socket.
    if (msg.type == kBindingSuccess && msg.mapped_address) {
        const LocalCandidate& host = hosts_[t.index];
        Candidate c;
        c.type = CandidateType::kServerReflexive;
        c.foundation = Foundation(c.type, host.socket.address);
        c.priority = CandidatePriority(c.type, LocalPreference(t.index), 1);
        c.address = msg.mapped_address->IpString();
        c.port = msg.mapped_address->port();
        c.related_address = host.socket.address.IpString();
        c.related_port = host.socket.address.port();
        observer_->OnLocalCandidate(c);
    } else {
        RTC_LOG(LS_WARNING) << "STUN server " << t.to.ToString() << " refused the binding request"
                            << (msg.error ? ": " + std::to_string(msg.error->code) + " " + msg.error->reason : "");
    }
    ServerTransactionDone();
}

void IceAgent::OnCheckResponse(const Transaction& t, const SocketAddress& from, const uint8_t*, size_t,
                               const StunMessage& msg) {
    Pair& pair = pairs_[t.index];
    // RFC 8445 7.2.5.2.1: the response must come from where the check went.
    if (from != t.to || msg.type == kBindingError) {
        // A 487 is only logged; the agent stays controlled.
        if (msg.error && msg.error->code == 487) RTC_LOG(LS_WARNING) << "role conflict reported by " << from.ToString();
        // A failed consent check leaves a succeeded pair succeeded; the silence thresholds in
        // UpdateState decide instead.
        if (pair.state != PairState::kSucceeded) pair.state = PairState::kFailed;
        return;
    }
    pair.state = PairState::kSucceeded;
    // Refreshing last_received_ms here is what keeps a quiet selected pair alive through consent
    // responses.
    pair.last_received_ms = clock_->NowMs();
    if (pair.nominate_on_success) Nominate(t.index);
}

void IceAgent::OnTransactionGivenUp(const Transaction& t) {
    if (t.kind == TransactionKind::kServer) {
        RTC_LOG(LS_WARNING) << "STUN server " << t.to.ToString() << " did not answer";
        ServerTransactionDone();
        return;
    }
    // A succeeded pair stays so; consent decides whether it is still alive.
    if (pairs_[t.index].state != PairState::kSucceeded) pairs_[t.index].state = PairState::kFailed;
}

void IceAgent::ServerTransactionDone() {
    // Counts down one server request; whichever finishes last, by answer or by giving up, reports
    // gathering done.
    if (--server_requests_pending_ == 0) observer_->OnGatheringDone();
}

void IceAgent::SendCheck(size_t index, std::optional<std::string> text) {
    Pair& pair = pairs_[index];
    CheckRequest check;
    check.transaction_id = NewTransactionId();
    // The peer's ufrag comes first, then ours.
    check.username = remote_ufrag_ + ":" + config_.local_ufrag;
    check.remote_pwd = remote_pwd_;
    // The priority a peer-reflexive candidate learned from this check would have, using this
    // socket's local preference.
    check.priority = CandidatePriority(CandidateType::kPeerReflexive, LocalPreference(pair.local), 1);
    check.tie_breaker = kTieBreaker;
    check.software = std::move(text);
    // Only a waiting pair moves to in progress; consent and text checks on a succeeded pair leave
    // it succeeded.
    if (pair.state == PairState::kWaiting) pair.state = PairState::kInProgress;
    StartTransaction(TransactionKind::kCheck, index, pair.remote, BuildCheckRequest(check), check.transaction_id,
                     kCheckPolicy);
}

void IceAgent::Nominate(size_t index) {
    // A nomination never replaces a selected pair of equal or higher priority.
    if (selected_ && pairs_[*selected_].priority >= pairs_[index].priority) return;
    // The first selection schedules the first consent check one interval later.
    if (!selected_) next_consent_ms_ = clock_->NowMs() + kConsentIntervalMs;
    selected_ = index;
    RTC_LOG(LS_INFO) << "selected pair " << hosts_[pairs_[index].local].socket.address.ToString() << " -> "
                     << pairs_[index].remote.ToString();
}

void IceAgent::Process() {
    if (state_ == IceConnectionState::kClosed) return;
    int64_t now = clock_->NowMs();
    // Retransmissions run first, so pairs whose checks were given up are already failed when the
    // state is recomputed.
    RunRetransmissions(now);
    RunPacedCheck(now);
    RunConsent(now);
    UpdateState(now);
}

void IceAgent::RunRetransmissions(int64_t now) {
    std::vector<Transaction> given_up;
    for (auto it = transactions_.begin(); it != transactions_.end();) {
        Transaction& t = it->second;
        RetransmitTimer::Action action = t.timer.Check(now);
        if (action == RetransmitTimer::Action::kResend) {
            Send(t.kind == TransactionKind::kServer ? t.index : pairs_[t.index].local, t.to, t.bytes);
        } else if (action == RetransmitTimer::Action::kGiveUp) {
            // Given-up transactions are handled after the loop so that observer callbacks cannot
            // change transactions_ while it is being iterated.
            given_up.push_back(std::move(t));
            it = transactions_.erase(it);
            continue;
        }
        ++it;
    }
    for (const Transaction& t : given_up) OnTransactionGivenUp(t);
}

void IceAgent::RunPacedCheck(int64_t now) {
    // At most one check per kTaMs; next_check_ms_ moves only when a check is sent, so the first
    // check after an idle spell goes out at once.
    if (now < next_check_ms_ || remote_pwd_.empty()) return;
    std::optional<size_t> next;
    // Triggered checks are served first, in arrival order; otherwise the highest-priority waiting
    // pair is checked.
    if (!triggered_.empty()) {
        next = triggered_.front();
        triggered_.erase(triggered_.begin());
    } else {
        for (size_t i = 0; i < pairs_.size(); ++i) {
            if (pairs_[i].state == PairState::kWaiting && (!next || pairs_[i].priority > pairs_[*next].priority)) next = i;
        }
    }
    if (!next) return;
    SendCheck(*next, std::nullopt);
    next_check_ms_ = now + kTaMs;
}

void IceAgent::RunConsent(int64_t now) {
    if (!selected_ || remote_pwd_.empty()) return;
    // Once the pair has been quiet for kQuietAfterMs, a check also goes out every
    // kProbeIntervalMs, whichever is due first.
    bool quiet = now - pairs_[*selected_].last_received_ms >= kQuietAfterMs;
    int64_t due = quiet ? std::min(next_consent_ms_, last_consent_ms_ + kProbeIntervalMs) : next_consent_ms_;
    if (now < due) return;
    SendCheck(*selected_, std::nullopt);
    // With a 5000 ms interval, the next check falls 4000 to 6000 ms from now.
    last_consent_ms_ = now;
    // RFC 7675 5.1: uniformly within +-20% of the interval, so that checks do not synchronise.
    next_consent_ms_ = now + kConsentIntervalMs * 4 / 5 + static_cast<int64_t>(random_() % (kConsentIntervalMs * 2 / 5 + 1));
}

bool IceAgent::ChecksPending() const {
    // Triggered checks not yet sent count as pending too.
    return !triggered_.empty() || std::any_of(pairs_.begin(), pairs_.end(), [](const Pair& p) {
        return p.state == PairState::kWaiting || p.state == PairState::kInProgress;
    });
}

void IceAgent::UpdateState(int64_t now) {
    // Failed and closed are final; nothing here leaves them.
    if (state_ == IceConnectionState::kClosed || state_ == IceConnectionState::kFailed) return;
    if (selected_) {
        // Silence is measured from the last check response, accepted request or media seen on the
        // selected pair.
        int64_t silent = now - pairs_[*selected_].last_received_ms;
        if (silent >= kFailedAfterMs) {
            SetState(IceConnectionState::kFailed);
        } else if (silent >= kDisconnectedAfterMs) {
            SetState(IceConnectionState::kDisconnected);
        } else {
            // Completed is kept while the pair stays fresh; reaching it needs the peer's end of
            // candidates and no waiting or in-progress checks.
            bool done = state_ == IceConnectionState::kCompleted || (remote_gathering_done_ && !ChecksPending());
            // Owners wait for "connected": it comes first even when the checks are all done at once.
            if (done && state_ != IceConnectionState::kCompleted) SetState(IceConnectionState::kConnected);
            SetState(done ? IceConnectionState::kCompleted : IceConnectionState::kConnected);
        }
        return;
    }
    // Before any pair exists the state stays as it is.
    if (pairs_.empty()) return;
    bool all_failed = std::all_of(pairs_.begin(), pairs_.end(), [](const Pair& p) { return p.state == PairState::kFailed; });
    // Without a selection the agent fails only when the peer has finished gathering and every pair
    // has failed.
    SetState(remote_gathering_done_ && all_failed ? IceConnectionState::kFailed : IceConnectionState::kChecking);
}

void IceAgent::SetState(IceConnectionState state) {
    // Repeated states raise no observer call, so UpdateState can call this freely.
    if (state == state_) return;
    state_ = state;
    RTC_LOG(LS_INFO) << "ICE connection state " << IceConnectionStateName(state);
    observer_->OnIceStateChange(state);
}

bool IceAgent::MediaMayFlow() const {
    // Connected and completed are set only while a pair is selected, so the dereference below has
    // a pair; media pauses once that pair has been silent for kPauseAfterMs.
    if (state_ != IceConnectionState::kConnected && state_ != IceConnectionState::kCompleted) return false;
    return clock_->NowMs() - pairs_[*selected_].last_received_ms < kPauseAfterMs;
}

bool IceAgent::OnMediaReceived(int socket_id, const SocketAddress& from) {
    if (!selected_) return false;
    Pair& pair = pairs_[*selected_];
    // Only packets on the selected pair's socket from its remote address refresh it; any other
    // returns false.
    if (hosts_[pair.local].socket.socket_id != socket_id || pair.remote != from) return false;
    pair.last_received_ms = clock_->NowMs();
    return true;
}

bool IceAgent::SendText(const std::string& text) {
    if (!selected_ || state_ == IceConnectionState::kClosed || remote_pwd_.empty()) return false;
    // Outstanding requests are capped at kMaxPairs, so text cannot grow the transaction table
    // without limit.
    if (transactions_.size() >= kMaxPairs) {
        RTC_LOG(LS_WARNING) << "text not sent: " << transactions_.size() << " requests outstanding";
        return false;
    }
    // The text rides in the SOFTWARE attribute of a check on the selected pair, the same way
    // OnRequest receives it.
    SendCheck(*selected_, text);
    return true;
}

bool IceAgent::SendOnSelectedPair(const uint8_t* data, size_t len) {
    // A disconnected pair still sends; only closed, failed or no selection refuse.
    if (!selected_ || state_ == IceConnectionState::kClosed || state_ == IceConnectionState::kFailed) return false;
    const Pair& pair = pairs_[*selected_];
    return sender_->SendTo(hosts_[pair.local].socket.socket_id, pair.remote, data, len);
}

void IceAgent::Close() {
    // Hosts and pairs are kept, so RemoteIceType still answers after Close.
    transactions_.clear();
    triggered_.clear();
    selected_.reset();
    SetState(IceConnectionState::kClosed);
}

std::string IceAgent::RemoteIceType() const {
    if (pairs_.empty()) return std::string();
    // Without a selection pair 0 is reported; an IPv6 remote is reported as "ipv6" whatever its
    // type.
    const Pair& pair = pairs_[selected_.value_or(0)];
    return pair.remote.IsIpv6() ? "ipv6" : CandidateTypeIceName(pair.remote_type);
}

}  // namespace webrtc
