/*
 * Backs the MQTT client with in-memory connections and a hand-driven clock. Each FakeWire queued
 * by AcceptNextConnect or RefuseNextConnects is used up by one Connect. A FakeTransport shares its
 * wire with the test, so the test can Send more bytes and read what the client wrote. Reads that
 * find nothing advance the platform's clock by their timeout, so the client's time-outs elapse at
 * once.
 */
#include "fake_platform.h"

#include <algorithm>

#include "infra/mqtt/packets/fixed_header.h"
#include "infra/mqtt/packets/publish.h"

namespace tessera::mqtt::testing {

class FakeTransport : public Transport {
public:
    FakeTransport(std::shared_ptr<FakeWire> wire, FakePlatform& platform) : wire_(std::move(wire)), platform_(platform) {}

    int Read(uint8_t* buffer, size_t len, uint32_t timeout_ms) override {
        if (wire_->inbound.empty()) {
            if (wire_->closed) return -1;
            platform_.now_ms_ += timeout_ms;  // nothing came within the wait
            return 0;
        }
        Bytes& chunk = wire_->inbound.front();
        // A chunk larger than len is read over several calls: with len 3 and a 5-byte chunk this
        // returns 3 and leaves 2 at the front. Chunks are never joined.
        size_t n = std::min(len, chunk.size());
        std::copy(chunk.begin(), chunk.begin() + static_cast<long>(n), buffer);
        chunk.erase(chunk.begin(), chunk.begin() + static_cast<long>(n));
        if (chunk.empty()) wire_->inbound.pop_front();
        return static_cast<int>(n);
    }

    int Write(const uint8_t* buffer, size_t len, uint32_t) override {
        if (wire_->fail_writes || wire_->closed) return -1;
        wire_->written.insert(wire_->written.end(), buffer, buffer + len);
        return static_cast<int>(len);
    }

private:
    std::shared_ptr<FakeWire> wire_;
    FakePlatform& platform_;
};

std::vector<Bytes> FakeWire::WrittenPackets() const {
    std::vector<Bytes> packets;
    size_t offset = 0;
    while (offset < written.size()) {
        FixedHeader header{};
        // Stops at the first place where no whole fixed header decodes, so trailing partial bytes
        // are left out.
        if (DecodeFixedHeader(written.data() + offset, written.size() - offset, &header) != DecodeStatus::kOk) break;
        size_t size = header.header_size + header.remaining_length;
        packets.emplace_back(written.begin() + static_cast<long>(offset),
                             written.begin() + static_cast<long>(offset + size));
        offset += size;
    }
    return packets;
}

// With below 10 this gives 9 when random_max_ is set and 0 otherwise. A below of 0 gives 0.
uint32_t FakePlatform::Random(uint32_t below) { return below == 0 ? 0 : (random_max_ ? below - 1 : 0); }

std::unique_ptr<Transport> FakePlatform::Connect(const Endpoint& endpoint) {
    last_endpoint = endpoint;
    // Recorded before the queue is checked, so refused attempts also appear in connect_times.
    connect_times_.push_back(now_ms_);
    if (pending_.empty()) return nullptr;
    std::shared_ptr<FakeWire> wire = pending_.front();
    pending_.pop_front();
    if (!wire) return nullptr;
    return std::make_unique<FakeTransport>(wire, *this);
}

std::shared_ptr<FakeWire> FakePlatform::AcceptNextConnect(bool session_present) {
    auto wire = std::make_shared<FakeWire>();
    // The CONNACK is queued before the client connects, so the client's first read finds it.
    wire->Send(ConnackBytes(session_present, 0));
    pending_.push_back(wire);
    return wire;
}

Bytes ConnackBytes(bool session_present, uint8_t code) {
    return Bytes{0x20, 0x02, static_cast<uint8_t>(session_present ? 1 : 0), code};
}

Bytes PublishBytes(const std::string& topic, const std::string& payload, uint8_t qos, uint16_t packet_id) {
    PublishPacket packet;
    packet.topic = topic;
    packet.qos = qos;
    packet.packet_id = packet_id;
    // payload points into the caller's string, which lives until SerializePublish has finished.
    packet.payload = reinterpret_cast<const uint8_t*>(payload.data());
    packet.payload_len = payload.size();
    Bytes bytes(PublishPacketSize(packet));
    SerializePublish(packet, bytes.data(), bytes.size());
    return bytes;
}

}  // namespace tessera::mqtt::testing
