// The peer connection's pure parts: configuration rules, the HMAC routine, the signalling queue, tracks.
#include <gtest/gtest.h>

#include <thread>

#include "pc/hmac.h"
#include "pc/media_stream.h"
#include "pc/rtc_configuration.h"
#include "pc/signaling_queue.h"

namespace webrtc {
namespace {

// Turns each byte into two lowercase hex digits, high nibble first, so a digest can be compared as
// text; for example, byte 0xb6 becomes "b6".
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // Iterating as unsigned char keeps c >> 4 within 0..15 for bytes above 0x7f, so it always
    // indexes kDigits.
    for (unsigned char c : bytes) out += {kDigits[c >> 4], kDigits[c & 15]};
    return out;
}

TEST(Hmac, Sha1MatchesRfc2202AndRefusesOtherAlgorithms) {
    std::string digest;
    ASSERT_TRUE(ComputeHmac("sha-1", std::string(20, '\x0b'), "Hi There", &digest));
    EXPECT_EQ(Hex(digest), "b617318655057264e28bc0b6fb378c8ef146be00");
    ASSERT_TRUE(ComputeHmac("sha-1", "Jefe", "what do ya want for nothing?", &digest));
    EXPECT_EQ(Hex(digest), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // Only "sha-1" is accepted as an algorithm name; any other name makes ComputeHmac return
    // false.
    EXPECT_FALSE(ComputeHmac("sha-256", "k", "d", &digest));
}

TEST(RtcConfiguration, LoopbackFollowsALoopbackStunServerUnlessSaidOtherwise) {
    struct Case {
        const char* name;
        std::vector<std::string> servers;
        std::vector<std::string> hosts;
        RtcConfiguration::RemotePolicy policy;
        std::vector<std::string> expect_hosts;
        bool loopback_only;
    };
    using P = RtcConfiguration::RemotePolicy;
    // Under kAutomatic, a loopback STUN server (IPv4 or IPv6) implies both loopback hosts and a
    // loopback-only remote check. Named hosts replace that default pair, and an explicit kAny or
    // kLoopbackOnly overrides what the server implies.
    const Case cases[] = {
        {"loopback server", {"stun:127.0.0.1:3478"}, {}, P::kAutomatic, {"127.0.0.1", "::1"}, true},
        {"IPv6 loopback server", {"stun:[::1]:3478"}, {}, P::kAutomatic, {"127.0.0.1", "::1"}, true},
        {"remote server", {"stun:192.0.2.10:3478"}, {}, P::kAutomatic, {}, false},
        {"no server", {}, {}, P::kAutomatic, {}, false},
        {"named hosts win", {"stun:127.0.0.1:3478"}, {"::1"}, P::kAutomatic, {"::1"}, true},
        {"explicit any", {"stun:127.0.0.1:3478"}, {}, P::kAny, {"127.0.0.1", "::1"}, false},
        {"explicit loopback", {}, {}, P::kLoopbackOnly, {"127.0.0.1", "::1"}, true},
    };
    // One remote address outside loopback and one inside, used to probe the returned policy.
    SocketAddress outside, inside;
    SocketAddress::Parse("192.0.2.1", 1, &outside);
    SocketAddress::Parse("127.0.0.1", 1, &inside);
    for (const Case& c : cases) {
        RtcConfiguration config;
        config.ice_servers = c.servers;
        config.allowed_host_addresses = c.hosts;
        config.remote_policy = c.policy;
        EXPECT_EQ(EffectiveHostAddresses(config), c.expect_hosts) << c.name;
        auto allowed = EffectiveRemotePolicy(config);
        // An empty policy function counts as no restriction, so loopback_only holds only when a
        // function exists and it rejects the outside address.
        EXPECT_EQ(allowed && !allowed(outside), c.loopback_only) << c.name;
        if (allowed) {
            // Any policy that exists must still admit loopback.
            EXPECT_TRUE(allowed(inside)) << c.name;
        }
    }
}

TEST(RtcConfiguration, TakesTheUsableStunUrisInOrder) {
    RtcConfiguration config;
    config.ice_servers = {"turn:127.0.0.1:3478", "stun:stun.example.invalid:3478", "stun:127.0.0.1:70000",
                          "stun:127.0.0.2:3479", "stun:[::1]:3480"};
    std::vector<std::string> servers;
    for (const SocketAddress& server : StunServersOf(config)) servers.push_back(server.ToString());
    // Only stun: URIs with a numeric host and a valid port survive, in their given order. The
    // turn: URI, the named host and port 70000 (above 65535) are dropped.
    EXPECT_EQ(servers, (std::vector<std::string>{"127.0.0.2:3479", "[::1]:3480"}));
}

TEST(SignalingQueue, RunsWorkFromOtherThreadsOnTheCallersThreadInOrder) {
    SignalingQueue queue;
    std::vector<int> order;
    bool on_owner = true;
    std::thread other([&] {
        EXPECT_FALSE(queue.IsCurrent());
        for (int i = 0; i < 5; ++i) queue.PostTask([&, i] {
            on_owner = on_owner && queue.IsCurrent();
            order.push_back(i);
        });
    });
    // Joining first ensures all five posts are queued before the delayed task is added.
    other.join();
    queue.PostDelayedTask([&] { order.push_back(99); }, 30);
    int ran = 0;
    // Pumps for up to 500 rounds of 10 ms until six tasks have run. The 30 ms delayed task comes
    // after the five immediate ones.
    for (int i = 0; i < 500 && order.size() < 6; ++i) ran += queue.ProcessMessages(10);
    EXPECT_EQ(ran, 6);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 99}));
    EXPECT_TRUE(on_owner);
    EXPECT_EQ(queue.ProcessMessages(0), 0);
}

TEST(VideoTrack, ChannelIsTheNumberAfterTheLabel) {
    const std::pair<const char*, int> cases[] = {
        {"video_label0", 0}, {"video_label12", 12}, {"video_label", -1}, {"video_labelx", -1}, {"audio_label0", -1},
    };
    // The channel is the number after "video_label". A missing or non-numeric suffix, or another
    // prefix, gives -1.
    for (const auto& [id, channel] : cases) EXPECT_EQ(VideoTrack(id).channel(), channel) << id;
    MediaStream stream("stream_label0");
    EXPECT_TRUE(stream.AddTrack(std::make_shared<VideoTrack>("video_label0")));
    // A second track with the same id is refused.
    EXPECT_FALSE(stream.AddTrack(std::make_shared<VideoTrack>("video_label0")));
}

}  // namespace
}  // namespace webrtc
