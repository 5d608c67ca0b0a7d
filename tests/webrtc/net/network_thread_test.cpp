/*
 * Tests the network thread's task queue, UDP sockets run on that thread, host address selection,
 * and SocketAddress parsing. Work is posted from the test thread or from extra threads. Results
 * come back through a mutex-guarded vector, atomics or promises. Sockets are created, used and
 * destroyed only inside posted tasks. Per-thread processor time and wakeups, read through the
 * thread's kernel id, show that delayed work is slept on rather than polled.
 */
#include "net/network_thread.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "eventually.h"
#include "net/host_addresses.h"
#include "net/udp_socket.h"
#include "thread_usage.h"

namespace webrtc {
namespace {

// The 50 ms task is posted first yet must run after all 20 immediate tasks, and no sooner than 50
// ms after start.
TEST(NetworkThread, RunsPostedWorkInOrderAndDelayedWorkNoSooner) {
    NetworkThread thread;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> on_thread{true};
    auto record = [&](int n) {
        // on_thread stays true only if every task ran on the network thread.
        on_thread = on_thread && thread.IsCurrent();
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(n);
    };
    auto start = std::chrono::steady_clock::now();
    std::atomic<int64_t> delayed_after_ms{-1};
    thread.PostDelayedTask([&] {
        delayed_after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        record(100);
    }, 50);
    for (int i = 0; i < 20; ++i) thread.PostTask([&, i] { record(i); });
    // The test thread is not the network thread.
    EXPECT_FALSE(thread.IsCurrent());
    ASSERT_TRUE(testsupport::Eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size() == 21;
    }));
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    expected.push_back(100);
    EXPECT_EQ(order, expected);
    EXPECT_GE(delayed_after_ms, 50);
    EXPECT_TRUE(on_thread);
}

TEST(NetworkThread, SleepsUntilDelayedWorkIsDue) {
    NetworkThread thread;
    std::promise<std::string> tid;
    // The network thread reports its own kernel thread id, so its usage can be read from outside.
    thread.PostTask([&] { tid.set_value(std::to_string(syscall(SYS_gettid))); });
    const std::string id = tid.get_future().get();
    const testsupport::ThreadUsage before = testsupport::UsageOfThread(id);
    std::promise<void> ran;
    thread.PostDelayedTask([&] { ran.set_value(); }, 1000);
    ran.get_future().wait();
    const testsupport::ThreadUsage after = testsupport::UsageOfThread(id);
    // A loop that polled until the work was due would spend most of that second on a processor.
    EXPECT_LT(after.cpu_ns - before.cpu_ns, 100u * 1000 * 1000);
    // Fewer than 10 wakeups in that second, so a loop waking often with short timeouts fails even
    // if it uses little processor time.
    EXPECT_LT(after.wakeups - before.wakeups, 10u);
}

TEST(NetworkThread, PostingFromManyThreadsLosesNothing) {
    NetworkThread thread;
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    // Four threads post 500 tasks each, so exactly 2000 must run despite concurrent posting.
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 500; ++i) thread.PostTask([&] { ++ran; });
        });
    }
    for (auto& p : posters) p.join();
    EXPECT_TRUE(testsupport::Eventually([&] { return ran == 2000; }));
}

TEST(NetworkThread, DropsQueuedWorkWhenStopped) {
    std::atomic<int> ran{0};
    {
        NetworkThread thread;
        // The thread is destroyed long before the 60 s delay, and the queued task must never run.
        thread.PostDelayedTask([&] { ++ran; }, 60000);
    }
    EXPECT_EQ(ran, 0);
}

TEST(UdpSocket, ExchangesDatagramsOnLoopbackOnTheNetworkThread) {
    NetworkThread thread;
    SocketAddress loopback;
    ASSERT_TRUE(SocketAddress::Parse("127.0.0.1", 0, &loopback));
    std::promise<std::pair<SocketAddress, std::string>> received;
    std::unique_ptr<UdpSocket> a, b;
    std::promise<void> bound;
    // Both sockets are bound to port 0 inside a task on the network thread. The test thread waits
    // on bound before touching them.
    thread.PostTask([&] {
        a = UdpSocket::Bind(&thread, loopback, [&](const SocketAddress& from, const uint8_t* data, size_t len) {
            received.set_value({from, std::string(reinterpret_cast<const char*>(data), len)});
        });
        b = UdpSocket::Bind(&thread, loopback, [](const SocketAddress&, const uint8_t*, size_t) {});
        bound.set_value();
    });
    bound.get_future().wait();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->local_address().port(), 0);
    // Sending also happens on the network thread.
    thread.PostTask([&] { b->SendTo(a->local_address(), reinterpret_cast<const uint8_t*>("ping"), 4); });
    auto future = received.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto [from, text] = future.get();
    EXPECT_EQ(text, "ping");
    // The callback reports the sender's bound address.
    EXPECT_EQ(from, b->local_address());
    std::promise<void> closed;
    // The sockets are destroyed on the network thread before the thread object itself goes out of
    // scope.
    thread.PostTask([&] {
        a.reset();
        b.reset();
        closed.set_value();
    });
    closed.get_future().wait();
}

TEST(HostAddresses, NamedAddressesOnlyWhenGiven) {
    // The unparsable entry is dropped, and the two valid ones come back in the order given.
    std::vector<SocketAddress> hosts = HostAddresses({"127.0.0.1", "::1", "not-an-address"});
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].IpString(), "127.0.0.1");
    EXPECT_TRUE(hosts[1].IsIpv6());
    // With no names given, no loopback address is returned.
    for (const SocketAddress& a : HostAddresses({})) EXPECT_FALSE(a.IsLoopback()) << a.ToString();
}

TEST(SocketAddress, ParsesFormatsAndTellsLoopback) {
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"127.0.0.1", true, "127.0.0.1:9"}, {"127.8.9.10", true, "127.8.9.10:9"}, {"::1", true, "[::1]:9"},
        {"192.0.2.1", false, "192.0.2.1:9"}, {"2001:db8::5", false, "[2001:db8::5]:9"},
    };
    for (const auto& [ip, loopback, text] : cases) {
        SocketAddress a;
        ASSERT_TRUE(SocketAddress::Parse(ip, 9, &a)) << ip;
        EXPECT_EQ(a.IsLoopback(), loopback) << ip;
        EXPECT_EQ(a.ToString(), text);
        sockaddr_storage ss;
        a.ToSockaddr(&ss);
        SocketAddress back;
        // Converting to sockaddr_storage and back must give an equal address.
        ASSERT_TRUE(SocketAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&ss), &back));
        EXPECT_EQ(back, a);
    }
    SocketAddress a;
    // Host names and incomplete dotted forms are rejected.
    EXPECT_FALSE(SocketAddress::Parse("localhost", 9, &a));
    EXPECT_FALSE(SocketAddress::Parse("1.2.3", 9, &a));
}

}  // namespace
}  // namespace webrtc
