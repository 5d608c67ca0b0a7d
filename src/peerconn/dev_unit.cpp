/*
 * Runs a device unit, whose commands are pushed from any thread and taken one per loop turn. After
 * InitFactory that loop thread is also the stack's signalling thread, so the stack's callbacks are
 * pumped in the same turn. A viewer's STUN configuration (its server name looked up in the
 * background), offer and candidates may arrive in any order. The session cache holds whatever
 * comes early, and an offer is answered only once its configuration is there. Each answered offer
 * gets a Conductor in a locked table keyed by connection id, which the caller's frame and data
 * calls reach through WithConductor.
 */
#include "dev_unit.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/log.h"
#include "net/socket_address.h"
#include "signal_json.h"

namespace peerconn {
namespace {

// The loop's longest sleep; every push and Stop wake it sooner.
constexpr int kIdleWaitMs = 1000;
// STUN server names whose failure has been logged and not yet followed by a success.
constexpr size_t kMaxUnresolvedNames = 16;

// A steady clock, so cache ages and lookup deadlines do not jump when the wall clock is changed.
int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Clamps the inputs: total_channel of 0 or less becomes 1, and max_count outside 1..3 becomes
// kMaxConductors (4), so max_count 10 gives 4 and max_count 3 gives 3. The resolver's completion
// hook wakes the command queue, so a finished lookup is delivered without waiting out the idle
// sleep.
webrtcDevUnit::webrtcDevUnit(const PeerConnCallBack* callbacks, int total_channel, int max_count,
                             UnitOptions options)
    : callbacks_(callbacks),
      total_channel_(total_channel > 0 ? total_channel : 1),
      max_conductors_(max_count > 0 && max_count < kMaxConductors ? max_count : kMaxConductors),
      loopback_only_(options.loopback_only),
      cache_(&MonotonicMs),
      resolver_(std::move(options.lookup), &MonotonicMs, [this] { commands_.Wake(); }) {}

// Stop comes first, so the thread is joined before Teardown touches the table and the factory from
// this thread; after a threaded run Teardown finds an empty table and no factory.
webrtcDevUnit::~webrtcDevUnit() {
    Stop();
    Teardown();  // a caller-driven unit never ran Run's ending
}

// While the thread is joinable a second call does nothing. running_ is set before the thread
// starts, or Run's loop could read false and exit at once; the first queued command creates the
// factory on that thread.
void webrtcDevUnit::start() {
    if (thread_.joinable()) return;
    RTC_LOG(LS_INFO) << "CreateThreadEx";
    running_ = true;
    thread_ = std::thread(&webrtcDevUnit::Run, this);
    Push(InterMess(comm_init_peer_factory));
}

// SignOut is called while the loop still runs, so from this thread it waits for the peers to be
// closed; only then is running_ cleared and the loop woken to end its turn and run Teardown.
void webrtcDevUnit::Stop() {
    if (!thread_.joinable()) return;
    SignOut();
    running_ = false;
    commands_.Wake();
    thread_.join();
}

void webrtcDevUnit::Run() {
    pthread_setname_np(pthread_self(), "webrtcDevUnit");
    while (running_) RunOnce(kIdleWaitMs);
    // Teardown runs on the unit thread here, so the factory is destroyed on the thread that
    // created it.
    Teardown();
}

// The calling thread is recorded each turn, so OnUnitThread holds for whoever drives RunOnce.
int webrtcDevUnit::RunOnce(int wait_ms) {
    loop_thread_ = std::this_thread::get_id();
    int done = DeliverLookups();
    if (std::optional<InterMess> command = commands_.Take()) {
        Process(*command);
        commands_.Done();
        ++done;
    }
    // No wait while commands remain; otherwise wait_ms shortened to the next lookup deadline, e.g.
    // wait_ms 1000 with a deadline 250 ms away waits 250 ms.
    int wait = commands_.Empty() ? wait_ms : 0;
    const int64_t lookup_due = resolver_.MsToNextDeadline();
    // A negative value means no lookup is pending and leaves the wait as it is.
    if (lookup_due >= 0 && lookup_due < wait) wait = static_cast<int>(lookup_due);
    // Once the factory exists the stack's message pump does the waiting, so queued commands and
    // stack tasks are served by the same wait.
    if (factory_) return done + factory_->ProcessMessages(wait);
    commands_.WaitForCommand(wait);
    return done;
}

void webrtcDevUnit::Process(const InterMess& command) {
    switch (command.type) {
    case comm_init_peer_factory: InitFactory(); break;
    case comm_stun_info: InternalSetConfig(*command.config); break;
    case comm_signalMsg: HandleSignalText(command.dev_id, command.strMsg); break;
    case comm_closePeer: InternalClosePeer(command.param1, command.dev_id); break;
    case comm_signOut_ClosePeers: InternalSignoutClosePeers(); break;
    }
}

// Only the first init command creates the factory. After that the waker posts an empty task to the
// signalling thread, so a push ends ProcessMessages' wait rather than WaitForCommand's, which
// RunOnce no longer uses.
void webrtcDevUnit::InitFactory() {
    RTC_LOG(LS_INFO) << "webrtc::CreatePeerConnectionFactory";
    if (factory_) return;
    // Created here: this thread becomes the stack's signalling thread.
    factory_ = std::make_unique<webrtc::PeerConnectionFactory>();
    webrtc::TaskRunner* signaling = factory_->signaling_thread();
    commands_.SetWaker([signaling] { signaling->PostTask([] {}); });
}

void webrtcDevUnit::InternalSetConfig(const PeerConnConfig& config) {
    RTC_LOG(LS_INFO) << "InternalSetConfig, session=" << config.session << ", dev_id: " << config.dev_id;
    webrtc::SocketAddress numeric;
    const std::string server = config.stun_server;
    // A server that is empty, "null", paired with port 0, or text that already parses as an
    // address is used as given; only a text that does not parse starts a lookup.
    const bool name = !server.empty() && server != "null" && config.stun_port != 0 &&
                      !webrtc::SocketAddress::Parse(server, 0, &numeric);
    if (!name) {
        UseConfig(SessionConfig{config, {server}});
    } else {
        StartLookup(config);  // the session's offer waits for the answer as for a configuration yet to come
    }
}

// Stores the configuration for the session's next offer, and logs when another session's
// configuration had to be pushed out for room.
void webrtcDevUnit::UseConfig(const SessionConfig& config) {
    if (std::optional<std::string> pushed_out = cache_.PutConfig(config)) {
        RTC_LOG(LS_WARNING) << "STUN configuration dropped for lack of room, session=" << *pushed_out << ", "
                            << cache_.dropped_configs() << " dropped so far";
    }
    // Taken out, so a second configuration for the session does not answer the same offer again.
    if (std::optional<std::string> offer = cache_.TakeOffer(config.config.session)) {
        // The waiting offer goes through the same path as a fresh one, so HandleOffer takes the
        // configuration just cached.
        HandleSignalText(config.config.dev_id, *offer);
    }
}

// A ticket maps the lookup back to its configuration. When the resolver refuses a new lookup, the
// session still gets its configuration without a server address, so its offer is not left waiting.
void webrtcDevUnit::StartLookup(const PeerConnConfig& config) {
    if (std::optional<uint64_t> ticket = resolver_.Start(config.stun_server)) {
        resolving_[*ticket] = config;
        return;
    }
    RTC_LOG(LS_WARNING) << "too many STUN server names being looked up, session=" << config.session
                        << " goes without its server";
    UseConfig(SessionConfig{config, {}});
}

// Hands each finished lookup to UseConfig with whatever addresses it found, none on failure;
// answers with an unknown ticket are skipped. Returns how many answers were used, for RunOnce's
// count.
int webrtcDevUnit::DeliverLookups() {
    int done = 0;
    for (StunResolver::Answer& answer : resolver_.Collect()) {
        auto found = resolving_.find(answer.ticket);
        if (found == resolving_.end()) continue;
        PeerConnConfig config = found->second;
        resolving_.erase(found);
        // A success removes the name, so a later failure is logged again; the list keeps at most
        // 16 names, dropping the oldest.
        auto known = std::find(unresolved_names_.begin(), unresolved_names_.end(), answer.host);
        if (!answer.addresses.empty()) {
            if (known != unresolved_names_.end()) unresolved_names_.erase(known);
        } else if (known == unresolved_names_.end()) {
            if (unresolved_names_.size() >= kMaxUnresolvedNames) unresolved_names_.erase(unresolved_names_.begin());
            unresolved_names_.push_back(answer.host);
            RTC_LOG(LS_ERROR) << "STUN server name not resolved (no address within " << StunResolver::kTimeoutMs
                              << " ms): " << answer.host << "; its viewers get no server-reflexive candidate";
        }
        UseConfig(SessionConfig{config, answer.addresses});
        ++done;
    }
    return done;
}

void webrtcDevUnit::HandleSignalText(int dev_id, const std::string& text) {
    // Text that is not JSON or has no "params" object is dropped with no reply.
    Json message = ParseJson(text);
    const cJSON* params = cJSON_GetObjectItemCaseSensitive(message.get(), "params");
    if (cJSON_IsObject(params)) process_http_req(dev_id, params, text);
}

// Both messageType and sessionId must be strings, or the message is refused with -1. Any other
// messageType than those handled below is ignored with 0.
int webrtcDevUnit::process_http_req(int dev_id, const cJSON* params, const std::string& text) {
    const char* type_text = StringMember(params, "messageType");
    const char* session_text = StringMember(params, "sessionId");
    if (type_text == nullptr || session_text == nullptr) return -1;
    std::string type = type_text;
    std::string session = session_text;
    RTC_LOG(LS_INFO) << "on recv msg, type=" << type;
    if (type == "offerSdp") return HandleOffer(dev_id, session, params, text);
    if (type == "candidate") {
        if (ConductorPtr conductor = FindBySession(session)) return conductor->OnMessageFromPeer(params, false);
        RTC_LOG(LS_INFO) << "not found sdp, clientuuid=" << session;
        // A candidate for a session with no conductor yet is kept, to be replayed once its offer
        // is answered.
        if (!cache_.PutCandidate(session, text)) RTC_LOG(LS_WARNING) << "candidate not cached, session=" << session;
        return 0;
    }
    if (type == "stopP2p" || type == "startStreaming") {
        ConductorPtr conductor = FindBySession(session);
        if (!conductor) {
            RTC_LOG(LS_INFO) << "not found, clientuuid=" << session;
            return 0;
        }
        std::string copy = text;
        // The callback gets the whole signal text and the conductor's id; it takes a mutable
        // char*, so it is handed a copy.
        if (callbacks_->OnDataRecv) callbacks_->OnDataRecv(conductor->index(), dev_id, &copy[0], static_cast<int>(copy.size()));
    }
    return 0;
}

int webrtcDevUnit::HandleOffer(int dev_id, const std::string& session, const cJSON* params, const std::string& text) {
    RTC_LOG(LS_INFO) << "process_http_req, recv sdp, clientUuid=" << session << ", dev_id: " << dev_id;
    // The configuration is taken out, so each configuration answers one offer; without one, the
    // offer waits in the cache until InternalSetConfig supplies it.
    std::optional<SessionConfig> config = cache_.TakeConfig(session);
    if (!config) {
        RTC_LOG(LS_ERROR) << "have not recv stun info, cache it";
        if (!cache_.PutOffer(session, text)) RTC_LOG(LS_WARNING) << "offer not cached, session=" << session;
        return 0;
    }
    // The viewer came back (a reload, a reconnect) while its old connection lingers: the old one goes as
    // "stopP2p" would take it, or the session's candidates and frames would stay with it.
    if (ConductorPtr old = FindBySession(session)) {
        RTC_LOG(LS_INFO) << "session offers again, closing connId=" << old->index() << ", session=" << session;
        InternalClosePeer(old->index(), dev_id);
    }
    ConductorPtr conductor = CreateConductor(dev_id, session, *config);
    // Null only when the table is full; the caller learns of it through OnMessage with id -1 and
    // EVENT_LIMIT.
    if (!conductor) {
        RTC_LOG(LS_ERROR) << "out of limit!!!!!!";
        std::string message = "out of limit, session=" + session;
        if (callbacks_->OnMessage) callbacks_->OnMessage(-1, dev_id, EVENT_LIMIT, &message[0]);
        return 0;
    }
    if (conductor->OnMessageFromPeer(params, true) < 0) {
        // Nobody learns this id, so nobody would ever close it: it must not hold a place in the table.
        Release(conductor->index());
        return -1;
    }
    // OnConnect is raised only for an offer the conductor accepted. Cached candidates are replayed
    // after it, when the conductor has an offer to add them to.
    if (callbacks_->OnConnect) {
        RTC_LOG(LS_INFO) << "OnConnect, id=" << conductor->index();
        std::string name = session;
        callbacks_->OnConnect(conductor->index(), dev_id, &name[0]);
    }
    ReplayCandidates(session, *conductor);
    return 0;
}

// The capacity check, the id choice and the insertion are made under one lock, so they cannot
// interleave with another thread's use of the table.
webrtcDevUnit::ConductorPtr webrtcDevUnit::CreateConductor(int dev_id, const std::string& session,
                                                           const SessionConfig& config) {
    ConductorParams params;
    params.host = this;
    params.callbacks = callbacks_;
    params.session = session;
    params.total_channel = total_channel_;
    params.dev_id = dev_id;
    // This connection's own STUN credentials, whatever later viewers bring.
    params.stun_user = "dev-" + session;
    params.stun_password = config.config.stun_key;
    params.loopback_only = loopback_only_;
    ConductorPtr conductor;
    {
        std::lock_guard<std::mutex> lock(conductor_crit_);
        if (static_cast<int>(conductors_.size()) >= max_conductors_) return nullptr;
        params.index = ids_.Next([this](int id) { return conductors_.count(id) != 0; });
        conductor = std::make_shared<Conductor>(factory_.get(), std::move(params));
        conductors_[conductor->index()] = conductor;
    }
    // Runs after the lock is released. The port goes as text, so port 0 becomes "0", which the
    // conductor leaves out.
    conductor->SetCoturnInfo(config.stun_addresses, std::to_string(config.config.stun_port));
    return conductor;
}

// Replays the session's cached candidate texts in the order they came. Each is popped before use,
// so a failing one is not retried, and text that is not JSON is skipped.
void webrtcDevUnit::ReplayCandidates(const std::string& session, Conductor& conductor) {
    while (std::optional<std::string> text = cache_.FrontCandidate(session)) {
        RTC_LOG(LS_ERROR) << "cache candidate =" << *text;
        cache_.PopCandidate(session);
        Json message = ParseJson(*text);
        if (!message) continue;
        const cJSON* params = cJSON_GetObjectItemCaseSensitive(message.get(), "params");
        if (!cJSON_IsObject(params)) return;
        conductor.OnMessageFromPeer(params, false);
    }
    cache_.EraseCandidates(session);
}

// A linear search over at most max_conductors_ entries; the lowest id with that session wins.
webrtcDevUnit::ConductorPtr webrtcDevUnit::FindBySession(const std::string& session) {
    std::lock_guard<std::mutex> lock(conductor_crit_);
    for (const auto& entry : conductors_) {
        if (entry.second->session() == session) return entry.second;
    }
    return nullptr;
}

// The table's reference is moved out under the lock and dropped after it. The conductor's teardown
// therefore never runs while frame calls wait on conductor_crit_, and frame calls already holding
// the lock finish before the erase.
bool webrtcDevUnit::Release(int conn_id) {
    ConductorPtr closing;
    {
        std::lock_guard<std::mutex> lock(conductor_crit_);
        auto found = conductors_.find(conn_id);
        if (found == conductors_.end()) return false;
        closing = std::move(found->second);
        conductors_.erase(found);
    }
    closing.reset();  // closes the peer connection, outside the lock
    return true;
}

void webrtcDevUnit::InternalClosePeer(int conn_id, int dev_id) {
    RTC_LOG(LS_INFO) << "before InternalClosePeer, connId=" << conn_id << ", dev_id: " << dev_id;
    bool found = Release(conn_id);
    RTC_LOG(LS_INFO) << "after InternalClosePeer, connId=" << conn_id;
    // OnDisconnect is raised only when an entry was actually removed, so closing the same id twice
    // reports it once.
    if (!found || callbacks_->OnDisconnect == nullptr) return;
    RTC_LOG(LS_INFO) << "before OnDisconnect, connId=" << conn_id;
    callbacks_->OnDisconnect(conn_id, dev_id);
    RTC_LOG(LS_INFO) << "after OnDisconnect, connId=" << conn_id;
}

void webrtcDevUnit::InternalSignoutClosePeers() {
    RTC_LOG(LS_INFO) << "InternalSignoutClosePeers";
    CloseAll();
    std::lock_guard<std::mutex> lock(sign_out_mutex_);
    // A SignOut waiting on another thread compares this count with the value it read before
    // pushing, so it sees that its own request was done.
    ++sign_outs_done_;
    sign_out_event_.notify_all();
}

// From the unit thread, or with no loop running, the request is only queued, because waiting here
// would block the thread that has to run it.
void webrtcDevUnit::SignOut() {
    RTC_LOG(LS_ERROR) << "before SignOut!!!!!!!!!!!!!";
    if (OnUnitThread() || !running_) {
        Push(InterMess(comm_signOut_ClosePeers));
        RTC_LOG(LS_ERROR) << "after SignOut!!!!!!!!!!!!!";
        return;
    }
    std::unique_lock<std::mutex> lock(sign_out_mutex_);
    uint64_t before = sign_outs_done_;
    // The count is read and the command pushed while holding sign_out_mutex_, so the completion
    // cannot be counted before the wait starts; after kSignOutWaitMs (5000 ms) the wait only logs.
    Push(InterMess(comm_signOut_ClosePeers));
    if (!sign_out_event_.wait_for(lock, std::chrono::milliseconds(kSignOutWaitMs),
                                  [&] { return sign_outs_done_ != before; })) {
        RTC_LOG(LS_ERROR) << "SignOut , time out !!!!!!!!!!!!!!!!!";
    }
    RTC_LOG(LS_ERROR) << "after SignOut!!!!!!!!!!!!!";
}

void webrtcDevUnit::CloseAll() {
    std::map<int, ConductorPtr> closing;
    {
        std::lock_guard<std::mutex> lock(conductor_crit_);
        // The swap empties the table at once, so frame calls that come later find no conductor;
        // the swapped map is released as the function returns.
        closing.swap(conductors_);
    }
    // Closed outside the lock; no OnDisconnect for these.
}

// The conductors go before the factory that created them. The waker posts to the factory's
// signalling thread, so it is removed before the factory is reset.
void webrtcDevUnit::Teardown() {
    CloseAll();
    commands_.SetWaker(nullptr);
    factory_.reset();
}

void webrtcDevUnit::SendSignal(int dev_id, const std::string& session, const std::string& text) {
    // Without OnSignalData the signal text is dropped; both strings are copied because the
    // callback takes mutable char pointers.
    if (callbacks_->OnSignalData == nullptr) return;
    std::string name = session;
    std::string copy = text;
    callbacks_->OnSignalData(dev_id, &name[0], &copy[0], static_cast<int>(copy.size()));
}

int webrtcDevUnit::SendFrame(int conn_id, int channel, PeerConnEncodedFrame* frame) {
    // -1 when the id has no conductor, otherwise the conductor's own result.
    int result = -1;
    WithConductor(conn_id, [&](Conductor& c) { result = c.SendEncodedImage(channel, frame); });
    return result;
}

bool webrtcDevUnit::SendData(int conn_id, const char* text) {
    return WithConductor(conn_id, [&](Conductor& c) { c.SendData(text); });
}

bool webrtcDevUnit::SetStorePacketsStatus(int conn_id, int channel, bool enable, int capacity) {
    return WithConductor(conn_id, [&](Conductor& c) { c.SetStorePacketsStatus(channel, enable, capacity); });
}

bool webrtcDevUnit::GetICEType(int conn_id, char* type) {
    // False when the id is unknown or when the conductor has no type to report.
    bool found = false;
    WithConductor(conn_id, [&](Conductor& c) { found = c.GetICEType(type); });
    return found;
}

bool webrtcDevUnit::GetPeerIp(int conn_id, char* ip) {
    bool found = false;
    WithConductor(conn_id, [&](Conductor& c) { found = c.getPeerIp(ip); });
    return found;
}

size_t webrtcDevUnit::ConductorCount() {
    std::lock_guard<std::mutex> lock(conductor_crit_);
    return conductors_.size();
}

}  // namespace peerconn
