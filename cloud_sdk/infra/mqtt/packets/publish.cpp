/*
 * Encodes and decodes MQTT PUBLISH packets. The size function checks the limits and sums the
 * topic, the optional packet id and the payload. Serialization writes into the caller's buffer
 * only when that size fits. Parsing leaves the payload pointing into the given body.
 */
#include "infra/mqtt/packets/publish.h"

#include "infra/mqtt/packets/wire_codec.h"

namespace tessera::mqtt {
namespace {

// Section 3.3.1: DUP is bit 3, QoS bits 2-1, RETAIN bit 0.
uint8_t Flags(const PublishPacket& packet) {
    // Example: QoS 1 with retain and no dup gives 0x02 | 0x01 = 0x03.
    return static_cast<uint8_t>((packet.dup ? 0x08 : 0) | ((packet.qos & 0x03) << 1) | (packet.retain ? 0x01 : 0));
}

size_t BodySize(const PublishPacket& packet) {
    // QoS 0 packets carry no packet id, so the two id bytes are counted only for QoS 1 and 2.
    return WireStringSize(packet.topic) + (packet.qos > 0 ? 2 : 0) + packet.payload_len;
}

}  // namespace

size_t PublishPacketSize(const PublishPacket& packet) {
    // A result of 0 is the refusal signal that Publish and SerializePublish check before using the
    // size.
    if (packet.topic.size() > 65535 || packet.payload_len > kMaxRemainingLength) return 0;
    return PacketSize(BodySize(packet));
}

size_t SerializePublish(const PublishPacket& packet, uint8_t* buffer, size_t capacity) {
    size_t total = PublishPacketSize(packet);
    if (total == 0 || total > capacity) return 0;
    WireWriter writer(buffer, capacity);
    WriteFixedHeader(writer, PacketType::kPublish, Flags(packet), BodySize(packet));
    writer.String(packet.topic);
    if (packet.qos > 0) writer.U16(packet.packet_id);
    writer.Bytes(packet.payload, packet.payload_len);
    // A writer that ran out of room yields 0, the same result as a refused size.
    return writer.ok() ? writer.size() : 0;
}

bool ParsePublish(const FixedHeader& header, const uint8_t* body, PublishPacket* out) {
    if (header.type != PacketType::kPublish) return false;
    WireReader reader(body, header.remaining_length);
    PublishPacket packet;
    packet.dup = (header.flags & 0x08) != 0;
    packet.qos = (header.flags >> 1) & 0x03;
    packet.retain = (header.flags & 0x01) != 0;
    packet.topic = reader.String();
    if (packet.qos > 0) packet.packet_id = reader.U16();
    // Section 4.7.3: a topic name has at least one character; section 2.3.1: packet ids are non-zero.
    if (!reader.ok() || packet.topic.empty() || packet.qos == 3 || (packet.qos > 0 && packet.packet_id == 0)) {
        return false;
    }
    std::string_view rest = reader.Rest();
    packet.payload = reinterpret_cast<const uint8_t*>(rest.data());
    // Everything after the topic and id is payload, which may be empty.
    packet.payload_len = rest.size();
    *out = packet;
    return true;
}

std::string_view PublishTopic(const uint8_t* head, size_t len) {
    WireReader reader(head, len);
    std::string_view topic = reader.String();
    // A head too short to hold the full topic gives an empty view, which DropTooLong replaces with
    // a fixed description.
    return reader.ok() ? topic : std::string_view();
}

}  // namespace tessera::mqtt
