// The receive loop: keep-alive, reconnection, reading and handling packets, resending.
#include <algorithm>
#include <cstdio>

#include "infra/mqtt/mqtt_client.h"
#include "infra/mqtt/packets/control_packet.h"
#include "infra/mqtt/packets/packet_id_ack.h"
#include "infra/mqtt/packets/publish.h"
#include "infra/utils/sdk_log.h"

namespace tessera::mqtt {
namespace {

constexpr const char* kModule = "mqtt";
// A ping write gets its own 1 s bound instead of request_timeout_ms.
constexpr uint32_t kPingSendTimeoutMs = 1000;
constexpr uint32_t kIdleSleepMs = 10;
// Reconnect waits are sliced so Yield still ends near its own deadline.
constexpr uint32_t kReconnectPollMs = 100;
// A read holds the transport; short slices let other threads' publishes in between.
constexpr uint32_t kMaxReadSliceMs = 50;

// The reasons of the inbound messages this layer drops, each paced on its own.
enum DropReason { kDropTooLong, kDropQos2 };

// The packet id travels as the pointer value itself, not as an address, and handlers convert it
// back.
void* PacketIdMessage(uint16_t packet_id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(packet_id)); }

}  // namespace

int MqttClient::Yield(uint32_t timeout_ms) {
    // This check comes before locking. A handler calling Yield would otherwise try to lock the
    // yield_mutex_ its own thread already holds. Other threads simply wait on the mutex.
    if (yield_thread_.load() == std::this_thread::get_id()) return -1;
    std::lock_guard<std::mutex> lock(yield_mutex_);
    // The id is recorded so SubscribeSync and nested Yield calls can tell they are running on the
    // yield thread.
    yield_thread_ = std::this_thread::get_id();
    const uint64_t deadline = platform_.NowMs() + timeout_ms;
    // The do-while runs at least one round even when timeout_ms is 0.
    do {
        bool busy = RoundOfYield(deadline);
        uint64_t now = platform_.NowMs();
        if (!busy && now < deadline) {
            // The idle sleep is capped by the time left. For example, 4 ms left sleeps 4 ms, not
            // 10.
            platform_.SleepMs(static_cast<uint32_t>(std::min<uint64_t>(kIdleSleepMs, deadline - now)));
        }
    } while (platform_.NowMs() < deadline);
    // The id is cleared before the lock is released, so the next yielding thread starts from an
    // empty id.
    yield_thread_ = std::thread::id();
    return 0;
}

// One round; true when it handled a packet or waited already, so the next round follows at once.
bool MqttClient::RoundOfYield(uint64_t deadline_ms) {
    KeepAlive();
    drop_log_.FlushEnded();  // paced on the platform's clock, so this loop is its timer
    bool handled = false;
    // A kDisconnected state, set by any failed Send or read, passes through HandleDisconnection
    // once, which moves it to kReconnecting.
    switch (state()) {
        case ClientState::kReconnecting:
            handled = TryReconnect(deadline_ms);
            break;
        case ClientState::kDisconnected:
            HandleDisconnection();
            break;
        case ClientState::kConnected:
            handled = ReadAndHandle(deadline_ms);
            break;
        case ClientState::kInitialized:
            break;
    }
    // This runs in every state. Publishes are resent only while connected, but requests expire
    // regardless.
    ResendAndExpire();
    return handled;
}

// A ping is due every keepalive_ms whatever other traffic flows, since the deadline moves only
// here and in Connect. It moves before the send, so a failed send does not retry every round.
void MqttClient::KeepAlive() {
    if (!IsConnected() || platform_.NowMs() < keepalive_deadline_ms_) return;
    keepalive_deadline_ms_ = platform_.NowMs() + params_.keepalive_ms;
    uint8_t packet[kControlPacketSize];
    SerializeControlPacket(PacketType::kPingreq, packet, sizeof(packet));
    if (!Send(packet, sizeof(packet), kPingSendTimeoutMs)) return;
    SDK_DEBUG(kModule, "send MQTT ping...");
    // The answer deadline is set only when none is pending, so later pings do not push it back.
    // For example, with a 60000 ms keep-alive the answer is due 30000 ms after the first ping.
    if (ping_answer_deadline_ms_ == 0) ping_answer_deadline_ms_ = platform_.NowMs() + params_.keepalive_ms / 2;
}

bool MqttClient::TryReconnect(uint64_t deadline_ms) {
    uint64_t now = platform_.NowMs();
    if (now < reconnect_deadline_ms_) {
        uint64_t left = deadline_ms > now ? deadline_ms - now : 0;
        // Example: 250 ms until the retry with 80 ms left in this Yield sleeps 80 ms. A deadline
        // already passed gives 0 and no sleep.
        uint64_t wait = std::min<uint64_t>({kReconnectPollMs, reconnect_deadline_ms_ - now, left});
        if (wait > 0) platform_.SleepMs(static_cast<uint32_t>(wait));
        // Returning true tells Yield that this round already waited, so it skips the idle sleep.
        return true;
    }
    SDK_INFO(kModule, "start to reconnect");
    // Connect installs the new transport and sets kConnected itself.
    int rc = Connect();
    if (rc == 0) {
        backoff_.Reset();
        RaiseEvent(ZENQ_MQTT_EVENT_RECONNECT, nullptr);
        return true;
    }
    // Each failure asks the backoff for the next wait, using the platform's random source.
    uint32_t wait = backoff_.NextWaitAfterFailure([this](uint32_t below) { return platform_.Random(below); });
    reconnect_deadline_ms_ = platform_.NowMs() + wait;
    SDK_ERR(kModule, "mqtt reconnect failed rc = %d", rc);
    SDK_INFO(kModule, "next reconnect in %u ms", wait);
    return true;
}

// Runs once per lost connection. It raises the event, resets the backoff and schedules the first
// retry. It closes the transport under the write lock before switching to kReconnecting.
void MqttClient::HandleDisconnection() {
    SDK_ERR(kModule, "network is disconnected!");
    RaiseEvent(ZENQ_MQTT_EVENT_DISCONNECT, nullptr);
    backoff_.Reset();
    reconnect_deadline_ms_ = platform_.NowMs() + ReconnectBackoff::kInitialIntervalMs;
    {
        TransportLock::ForWrite lock(io_lock_);
        transport_.reset();
    }
    state_ = ClientState::kReconnecting;
}

// Returns the smallest of the time left in this Yield, the time to the next ping or to a pending
// answer deadline, and 50 ms. For example, 200 ms left with a ping due in 30 ms gives 30. An
// overdue ping gives 0.
uint32_t MqttClient::ReadSliceMs(uint64_t deadline_ms) {
    uint64_t now = platform_.NowMs();
    uint64_t left = deadline_ms > now ? deadline_ms - now : 0;
    // Never wait past the next ping, nor past the answer to the last one.
    uint64_t to_ping = keepalive_deadline_ms_ > now ? keepalive_deadline_ms_ - now : 0;
    if (ping_answer_deadline_ms_ != 0) {
        to_ping = std::min(to_ping, ping_answer_deadline_ms_ > now ? ping_answer_deadline_ms_ - now : 0);
    }
    return static_cast<uint32_t>(std::min<uint64_t>({left, to_ping, kMaxReadSliceMs}));
}

bool MqttClient::ReadAndHandle(uint64_t deadline_ms) {
    // The unanswered-ping check comes before reading. Any packet that arrives clears the answer
    // deadline, not only PINGRESP.
    if (ping_answer_deadline_ms_ != 0 && platform_.NowMs() >= ping_answer_deadline_ms_) {
        SDK_ERR(kModule, "ping not answered within %u ms, disconnected", params_.keepalive_ms / 2);
        MarkDisconnected();
        return false;
    }
    InboundPacket packet;
    ReadStatus status = ReadStatus::kBroken;
    {
        // The read lock is held for the whole packet. Send from other threads waits meanwhile, and
        // the slice bounds that wait while no packet begins.
        std::unique_lock<std::mutex> lock = io_lock_.ForRead();
        if (transport_) {
            ReadLimits limits{params_.read_buf_size, ReadSliceMs(deadline_ms), params_.request_timeout_ms};
            status = ReadPacket(*transport_, limits, &packet);
        }
    }
    switch (status) {
        case ReadStatus::kNothing:
            return false;
        case ReadStatus::kBroken:
            MarkDisconnected();
            return false;
        case ReadStatus::kTooLong:
            // An oversized packet still shows the broker is alive, so the pending ping is cleared.
            ping_answer_deadline_ms_ = 0;
            DropTooLong(packet);
            RaiseEvent(ZENQ_MQTT_EVENT_BUFFER_OVERFLOW, nullptr);
            return true;
        case ReadStatus::kPacket:
            break;
    }
    ping_answer_deadline_ms_ = 0;
    InboundMessage message;
    if (!DecodeInbound(packet.header, packet.body.data(), &message)) {
        // MQTT 3.1.1 section 4.8: a protocol violation closes the connection.
        SDK_ERR(kModule, "malformed packet of type %d, disconnecting", static_cast<int>(packet.header.type));
        MarkDisconnected();
        return false;
    }
    HandleInbound(message);
    return true;
}

void MqttClient::HandleInbound(const InboundMessage& message) {
    switch (message.type) {
        case PacketType::kPublish:
            HandlePublish(message.publish);
            break;
        case PacketType::kPuback:
            // The event is raised only when the id was still waiting, so a duplicate PUBACK raises
            // nothing.
            if (publish_waitlist_.Remove(message.packet_id)) {
                RaiseEvent(ZENQ_MQTT_EVENT_PUBLISH_SUCCESS, PacketIdMessage(message.packet_id));
            }
            break;
        case PacketType::kSuback:
            HandleSuback(message.suback);
            break;
        case PacketType::kUnsuback:
            HandleUnsuback(message.packet_id);
            break;
        case PacketType::kPingresp:
            SDK_DEBUG(kModule, "receive ping response!");
            break;
        default:
            // QoS 2 flows (PUBREC, PUBREL, PUBCOMP) and a second CONNACK are not expected by this client.
            SDK_WARN(kModule, "unexpected packet of type %d ignored", static_cast<int>(message.type));
            break;
    }
}

// The topic and payload in info point into the packet just read. They are valid only during the
// handler call, and the topic is given by length, not terminated. A matching subscription's
// handler takes precedence over the general event handler.
void MqttClient::HandlePublish(const PublishPacket& publish) {
    if (publish.qos == ZENQ_MQTT_QOS2) {
        drop_log_.Report(kDropQos2, publish.topic, "QoS 2 publish is not supported");
        return;
    }
    zenq_mqtt_topic_info_t info{};
    info.packet_id = publish.packet_id;
    info.qos = publish.qos;
    info.dup = publish.dup ? 1 : 0;
    info.retain = publish.retain ? 1 : 0;
    info.topic_len = static_cast<uint16_t>(publish.topic.size());
    info.ptopic = publish.topic.data();
    info.payload_len = static_cast<uint32_t>(publish.payload_len);
    info.payload = reinterpret_cast<const char*>(publish.payload);
    zenq_mqtt_event_msg_t event{ZENQ_MQTT_EVENT_PUBLISH_RECEIVED, &info};
    std::optional<Subscription> subscription = subscriptions_.Match(publish.topic);
    if (subscription && subscription->handler != nullptr) {
        subscription->handler(subscription->context, this, &event);
    } else if (params_.event_handler != nullptr) {
        params_.event_handler(params_.event_context, this, &event);
    }
    // The PUBACK is sent after the handler returns. A failed send marks the connection lost, and
    // the ack is not retried.
    if (publish.qos == ZENQ_MQTT_QOS1) {
        uint8_t ack[kPacketIdAckSize];
        SerializePacketIdAck(PacketType::kPuback, publish.packet_id, ack, sizeof(ack));
        Send(ack, sizeof(ack), params_.request_timeout_ms);
    }
}

void MqttClient::DropTooLong(const InboundPacket& packet) {
    std::string_view topic;
    // Only a PUBLISH has a topic to report, taken from the first piece Discard kept.
    if (packet.header.type == PacketType::kPublish) topic = PublishTopic(packet.body.data(), packet.body.size());
    char why[128];
    std::snprintf(why, sizeof(why), "mqtt read buffer is too short, mqttReadBufLen : %zu, remainDataLen : %zu",
                  params_.read_buf_size, packet.header.header_size + packet.header.remaining_length);
    drop_log_.Report(kDropTooLong, topic.empty() ? std::string_view("a packet without a topic") : topic, why);
}

void MqttClient::HandleSuback(const SubackPacket& suback) {
    // Only the first return code is checked, matching the one filter each SUBSCRIBE carries.
    bool refused = suback.first_return_code == kSubackFailure;
    std::optional<PendingRequest> request = request_waitlist_.Complete(
        suback.packet_id, refused ? RequestOutcome::kRefused : RequestOutcome::kAccepted);
    // An id with no pending request gets no event and leaves the table untouched.
    if (!request) return;
    if (refused) {
        SDK_ERR(kModule, "MQTT SUBSCRIBE failed, ack code is 0x80");
        RaiseEvent(ZENQ_MQTT_EVENT_SUBSCRIBE_NACK, PacketIdMessage(suback.packet_id));
        return;
    }
    // The filter is marked acknowledged only on a granted SUBACK.
    subscriptions_.SetAcknowledged(request->filter, true);
    RaiseEvent(ZENQ_MQTT_EVENT_SUBSCRIBE_SUCCESS, PacketIdMessage(suback.packet_id));
}

void MqttClient::HandleUnsuback(uint16_t packet_id) {
    if (request_waitlist_.Complete(packet_id, RequestOutcome::kAccepted)) {
        RaiseEvent(ZENQ_MQTT_EVENT_UNSUBSCRIBE_SUCCESS, PacketIdMessage(packet_id));
    }
}

void MqttClient::ResendAndExpire() {
    const uint64_t now = platform_.NowMs();
    if (IsConnected()) {
        // QoS 1 publishes unacknowledged for twice the request timeout are resent. For example, a
        // 2000 ms timeout resends after 4000 ms. The loop stops at the first failed send.
        for (const std::vector<uint8_t>& packet : publish_waitlist_.TakeDue(now, 2ULL * params_.request_timeout_ms)) {
            if (!Send(packet.data(), packet.size(), params_.request_timeout_ms)) break;
        }
    }
    // Requests expire after ten request timeouts whether or not the client is connected, for
    // example after 20000 ms. Each raises a timeout event of its own kind.
    for (const PendingRequest& request : request_waitlist_.TakeExpired(now, 10ULL * params_.request_timeout_ms)) {
        int event = request.kind == RequestKind::kSubscribe ? ZENQ_MQTT_EVENT_SUBSCRIBE_TIMEOUT
                                                            : ZENQ_MQTT_EVENT_UNSUBSCRIBE_TIMEOUT;
        RaiseEvent(event, PacketIdMessage(request.packet_id));
    }
}

}  // namespace tessera::mqtt
