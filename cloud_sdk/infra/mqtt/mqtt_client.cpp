// Connecting and the calls other threads make: publish, subscribe, unsubscribe, disconnect.
#include "infra/mqtt/mqtt_client.h"

#include <algorithm>
#include <vector>

#include "infra/mqtt/packets/connect.h"
#include "infra/mqtt/packets/control_packet.h"
#include "infra/mqtt/packets/publish.h"
#include "infra/mqtt/packets/subscribe.h"
#include "infra/mqtt/topic_rules.h"
#include "infra/utils/sdk_log.h"

namespace tessera::mqtt {
namespace {

constexpr const char* kModule = "mqtt";

}  // namespace

// params_ passes through NormalizeParams once, so every later read sees the normalized values. The
// drop log's clock lambda captures the platform by reference, so the platform must outlive the
// client.
MqttClient::MqttClient(ClientParams params, ClientPlatform& platform)
    : params_(NormalizeParams(std::move(params))),
      platform_(platform),
      drop_log_(kModule, [&platform] { return platform.NowMs(); }) {}

// Destruction goes through Disconnect, so a connected client still sends DISCONNECT before the
// transport closes.
MqttClient::~MqttClient() { Disconnect(); }

// The handshake runs on a local transport that is moved into transport_ only after an accepted
// CONNACK. Until then, other threads' Send calls see no half-open connection. TryReconnect reuses
// this whole path.
int MqttClient::Connect() {
    std::unique_ptr<Transport> transport = platform_.Connect(params_.endpoint);
    if (!transport) {
        SDK_ERR(kModule, "TCP or TLS Connection failed");
        return -1;
    }
    ConnectPacket connect;
    connect.client_id = params_.client_id;
    connect.username = params_.username;
    connect.password = params_.password;
    // The protocol field is in whole seconds, so the remainder is dropped. For example, 60000 ms
    // gives 60 and 1500 ms gives 1.
    connect.keepalive_s = static_cast<uint16_t>(params_.keepalive_ms / 1000);
    connect.clean_session = params_.clean_session;
    std::vector<uint8_t> packet(ConnectPacketSize(connect));
    ConnackPacket connack;
    // The steps short-circuit in order: size, encoding, a complete write, then the CONNACK wait.
    // On any failure the local transport is destroyed when the function returns.
    if (packet.empty() || SerializeConnect(connect, packet.data(), packet.size()) == 0 ||
        transport->Write(packet.data(), packet.size(), params_.request_timeout_ms) != static_cast<int>(packet.size()) ||
        !WaitForConnack(*transport, &connack)) {
        SDK_ERR(kModule, "wait connect ACK timeout, or receive a ACK indicating error!");
        return -1;
    }
    {
        // The write lock keeps concurrent Send calls and reads from seeing transport_ while it is
        // being replaced.
        TransportLock::ForWrite lock(io_lock_);
        transport_ = std::move(transport);
    }
    // Any ping from the previous connection is forgotten, and the first new ping falls due one
    // full keep-alive interval from now.
    ping_answer_deadline_ms_ = 0;
    keepalive_deadline_ms_ = platform_.NowMs() + params_.keepalive_ms;
    // The state changes only after transport_ is installed, so a thread that sees kConnected also
    // finds a transport.
    state_ = ClientState::kConnected;
    SDK_INFO(kModule, "mqtt connect success!");
    // Renewal comes after the state change. A failed send inside it can then move the state to
    // kDisconnected through MarkDisconnected, which acts only from kConnected.
    RenewSubscriptions(connack.session_present);
    return 0;
}

// The transport is read here without io_lock_ because it is not yet reachable from other threads.
// kNothing results retry until the overall deadline.
bool MqttClient::WaitForConnack(Transport& transport, ConnackPacket* connack) {
    const uint64_t deadline = platform_.NowMs() + params_.request_timeout_ms;
    InboundPacket packet;
    for (uint64_t now = platform_.NowMs(); now < deadline; now = platform_.NowMs()) {
        // The first-byte wait shrinks with the time left. For example, a 5000 ms timeout with 1200
        // ms already spent allows 3800 ms.
        ReadLimits limits{params_.read_buf_size, static_cast<uint32_t>(deadline - now), params_.request_timeout_ms};
        ReadStatus status = ReadPacket(transport, limits, &packet);
        if (status == ReadStatus::kNothing) continue;
        // MQTT 3.1.1 section 3.2: the first packet from the server is CONNACK.
        if (status != ReadStatus::kPacket) return false;
        InboundMessage message;
        // The first decoded packet must be a CONNACK; any other type fails the handshake.
        if (!DecodeInbound(packet.header, packet.body.data(), &message) || message.type != PacketType::kConnack) {
            return false;
        }
        *connack = message.connack;
        // A CONNACK with a refusing return code is still copied out, but the handshake reports
        // failure.
        return connack->return_code == kConnackAccepted;
    }
    return false;
}

// Renewal stops at the first failed send, since that send has already marked the connection lost.
void MqttClient::RenewSubscriptions(bool session_present) {
    for (const Subscription& subscription : subscriptions_.ToRenew(session_present)) {
        if (SendSubscribe(subscription, false) < 0) return;
    }
}

int MqttClient::Publish(std::string_view topic, const zenq_mqtt_topic_info_t& message) {
    ClientState current = state();
    if (current != ClientState::kConnected) {
        SDK_ERR(kModule, "mqtt client state is error,state = %d", static_cast<int>(current));
        return -1;
    }
    // QoS 2 gets its own message before the general check, because it is a valid level this client
    // does not send.
    if (message.qos == ZENQ_MQTT_QOS2) {
        SDK_ERR(kModule, "MQTTPublish return error,MQTT_QOS2 is now not supported.");
        return -1;
    }
    if (message.qos > ZENQ_MQTT_QOS2 || !IsValidPublishTopic(topic)) {
        SDK_ERR(kModule, "topic format is error,topicFilter = %.*s", static_cast<int>(topic.size()), topic.data());
        return -1;
    }
    PublishPacket packet;
    packet.topic = topic;
    packet.qos = message.qos;
    packet.retain = message.retain != 0;
    packet.payload = reinterpret_cast<const uint8_t*>(message.payload);
    // A null payload is sent as an empty payload, whatever payload_len says.
    packet.payload_len = message.payload == nullptr ? 0 : message.payload_len;
    size_t size = PublishPacketSize(packet);
    // The whole encoded packet must fit write_buf_size. For example, a 1030-byte packet is refused
    // with a 1024-byte buffer.
    if (size == 0 || size > params_.write_buf_size) {
        SDK_ERR(kModule, "MQTTSerialize_publish is error, len=%zu, buf_size_send=%zu, payloadlen=%u", size,
                params_.write_buf_size, message.payload_len);
        return -1;
    }
    // Only QoS 1 draws a packet id. QoS 0 keeps the packet's default id, and that id is what is
    // returned.
    if (packet.qos == ZENQ_MQTT_QOS1) packet.packet_id = NextPacketId();
    std::vector<uint8_t> bytes(size);
    SerializePublish(packet, bytes.data(), bytes.size());
    // The bytes are stored before the write. A PUBACK read by the yield thread right after the
    // write then already finds the entry, and ResendAndExpire can resend it.
    if (packet.qos == ZENQ_MQTT_QOS1 && !publish_waitlist_.Add(packet.packet_id, bytes, platform_.NowMs())) {
        SDK_ERR(kModule, "more than %zu elements in republish list. List overflow!", PublishWaitList::kCapacity);
        return -1;
    }
    if (!Send(bytes.data(), bytes.size(), params_.request_timeout_ms)) {
        // Reported as failed, so it must not be delivered later by a resend either.
        publish_waitlist_.Remove(packet.packet_id);
        return -1;
    }
    return packet.packet_id;
}

int MqttClient::Subscribe(std::string_view filter, uint8_t qos, zenq_mqtt_event_handle_func_fpt handler,
                          void* context) {
    if (!IsValidTopicFilter(filter) || qos > ZENQ_MQTT_QOS2) {
        SDK_ERR(kModule, "topic format is error,topicFilter = %.*s", static_cast<int>(filter.size()), filter.data());
        return -1;
    }
    Subscription subscription{std::string(filter), qos, handler, context, false};
    // A filter already in the table counts as done, and nothing is sent.
    if (subscriptions_.Add(subscription) == SubscriptionTable::AddResult::kDuplicate) {
        SDK_WARN(kModule, "dup sub,topic = %s", subscription.filter.c_str());
        return 0;
    }
    // While disconnected the table keeps it; the next connection sends it.
    if (!IsConnected()) return 0;
    return SendSubscribe(subscription, false);
}

int MqttClient::SubscribeSync(std::string_view filter, uint8_t qos, zenq_mqtt_event_handle_func_fpt handler,
                              void* context, uint32_t timeout_ms) {
    if (yield_thread_.load() == std::this_thread::get_id()) return -1;  // the SUBACK could never be read
    if (!IsValidTopicFilter(filter) || qos > ZENQ_MQTT_QOS2) {
        SDK_ERR(kModule, "topic format is error,topicFilter = %.*s", static_cast<int>(filter.size()), filter.data());
        return -1;
    }
    Subscription subscription{std::string(filter), qos, handler, context, false};
    // A duplicate is reported as success. When disconnected the call fails, but the filter added
    // above stays in the table.
    if (subscriptions_.Add(subscription) == SubscriptionTable::AddResult::kDuplicate) return 0;
    if (!IsConnected()) return -1;
    // The request is marked watched because the loop below polls for its outcome, which
    // HandleSuback records through Complete.
    int packet_id = SendSubscribe(subscription, true);
    if (packet_id < 0) return -1;
    const uint64_t deadline = platform_.NowMs() + timeout_ms;
    // Each pass yields at most 50 ms, so the outcome is checked often. For example, 120 ms left
    // gives 50 and 30 ms left gives 30. If another thread is yielding, this thread's Yield waits
    // on the yield lock.
    for (uint64_t now = platform_.NowMs(); now < deadline; now = platform_.NowMs()) {
        std::optional<RequestOutcome> outcome = request_waitlist_.TakeOutcome(static_cast<uint16_t>(packet_id));
        if (outcome) return *outcome == RequestOutcome::kAccepted ? 0 : -1;
        Yield(static_cast<uint32_t>(std::min<uint64_t>(deadline - now, 50)));
    }
    // On timeout the pending entry is dropped, as no caller polls it any more.
    request_waitlist_.Forget(static_cast<uint16_t>(packet_id));
    return -1;
}

// The returned id is 1 to 65535, so a successful result is never negative. The id is consumed even
// when the size check refuses the packet.
int MqttClient::SendSubscribe(const Subscription& subscription, bool watched) {
    uint16_t packet_id = NextPacketId();
    std::vector<uint8_t> bytes(SubscribePacketSize(subscription.filter));
    if (bytes.empty() || bytes.size() > params_.write_buf_size) return -1;
    SerializeSubscribe(packet_id, subscription.filter, subscription.qos, bytes.data(), bytes.size());
    // The entry exists before the write, so a SUBACK arriving at once can be matched. A failed
    // write removes it again.
    request_waitlist_.Add(
        PendingRequest{packet_id, RequestKind::kSubscribe, subscription.filter, platform_.NowMs(), watched});
    if (!Send(bytes.data(), bytes.size(), params_.request_timeout_ms)) {
        request_waitlist_.Forget(packet_id);
        return -1;
    }
    return packet_id;
}

int MqttClient::Unsubscribe(std::string_view filter) {
    ClientState current = state();
    if (current != ClientState::kConnected) {
        SDK_ERR(kModule, "mqtt client state is error,state = %d", static_cast<int>(current));
        return -1;
    }
    if (!IsValidTopicFilter(filter)) {
        SDK_ERR(kModule, "topic format is error,topicFilter = %.*s", static_cast<int>(filter.size()), filter.data());
        return -1;
    }
    // The filter leaves the table before anything is sent, so incoming publishes stop matching its
    // handler at once, whatever the broker answers.
    subscriptions_.Remove(filter);
    uint16_t packet_id = NextPacketId();
    std::vector<uint8_t> bytes(UnsubscribePacketSize(filter));
    if (bytes.empty() || bytes.size() > params_.write_buf_size) return -1;
    SerializeUnsubscribe(packet_id, filter, bytes.data(), bytes.size());
    // Unsubscribe requests are never watched. Their result reaches the caller only as an
    // UNSUBSCRIBE_SUCCESS or UNSUBSCRIBE_TIMEOUT event.
    request_waitlist_.Add(
        PendingRequest{packet_id, RequestKind::kUnsubscribe, std::string(filter), platform_.NowMs(), false});
    if (!Send(bytes.data(), bytes.size(), params_.request_timeout_ms)) {
        request_waitlist_.Forget(packet_id);
        return -1;
    }
    return packet_id;
}

// The write lock is held throughout, so no Send or read overlaps the close. The DISCONNECT write
// bypasses Send, so its failure does not call MarkDisconnected.
void MqttClient::Disconnect() {
    TransportLock::ForWrite lock(io_lock_);
    if (transport_ && state() == ClientState::kConnected) {
        uint8_t packet[kControlPacketSize];
        SerializeControlPacket(PacketType::kDisconnect, packet, sizeof(packet));
        transport_->Write(packet, sizeof(packet), params_.request_timeout_ms);
    }
    transport_.reset();
    // kInitialized makes RoundOfYield idle instead of starting a reconnection.
    state_ = ClientState::kInitialized;
}

// Send may be called from any thread. A missing transport and a short write both count as failure,
// and failure moves kConnected to kDisconnected. The yield thread then turns that state into a
// reconnection.
bool MqttClient::Send(const uint8_t* bytes, size_t size, uint32_t timeout_ms) {
    bool sent = false;
    {
        TransportLock::ForWrite lock(io_lock_);
        sent = transport_ && transport_->Write(bytes, size, timeout_ms) == static_cast<int>(size);
    }
    // The state change happens after the lock is released.
    if (!sent) MarkDisconnected();
    return sent;
}

// The compare-exchange acts only from kConnected. A late failing send after Disconnect therefore
// leaves kInitialized, and one during reconnection leaves kReconnecting.
void MqttClient::MarkDisconnected() {
    ClientState expected = ClientState::kConnected;
    state_.compare_exchange_strong(expected, ClientState::kDisconnected);
}

uint16_t MqttClient::NextPacketId() {
    // MQTT 3.1.1 section 2.3.1: ids are non-zero; they count 1..65535 and wrap to 1.
    uint32_t previous = last_packet_id_.load();
    uint32_t next = 0;
    do {
        next = previous >= 65535 ? 1 : previous + 1;
    } while (!last_packet_id_.compare_exchange_weak(previous, next));
    return static_cast<uint16_t>(next);
}

void MqttClient::RaiseEvent(int event_type, void* msg) {
    // With no event handler configured, the event is dropped.
    if (params_.event_handler == nullptr) return;
    zenq_mqtt_event_msg_t event{event_type, msg};
    params_.event_handler(params_.event_context, this, &event);
}

}  // namespace tessera::mqtt
