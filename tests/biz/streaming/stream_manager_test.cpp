/*
 * Exercises StreamManager, a registry that gives each bound stream property an id counting up from
 * 1, never reusing one. It tells its delegate about Bind and Unbind, but not about Clear. Records
 * are shared_ptrs handed out by Pop, and a record's relay service is destroyed only when the last
 * holder lets go. FakeRelay reports its destruction to RecordingDelegate, so tests can check that
 * each relay is destroyed once, and not while a frame thread still holds it. Queries match on
 * service type plus one condition-selected field. Update copies just the field the condition
 * names.
 */
#include "biz/streaming/stream_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "biz/streaming/relay_stream/relay_service.h"
#include "log_capture.h"
#include "utils/logger.h"

namespace {

using testsupport::LogCapture;

// Declared ahead because FakeRelay keeps a reference to it, and FakeRelay's destructor is defined
// after RecordingDelegate is complete.
class RecordingDelegate;

// Stands in for a relay service: never started, it tells the recording delegate when it is destroyed.
struct FakeRelay : RelayService {
    // The base is built with nullptr and never started; the fake only lives and dies.
    explicit FakeRelay(RecordingDelegate& destroyed_into) : RelayService(nullptr), sink(destroyed_into) {}
    ~FakeRelay() override;
    RecordingDelegate& sink;
    int frames_taken = 0;
    // Set at construction and never changed. The frame threads compare it, and any other value
    // counts as damaged.
    int checksum = 0x5EED;
};

RelayService* AsRelay(FakeRelay* fake) { return fake; }
// The static_cast holds only because every relay these tests bind is a FakeRelay.
FakeRelay* AsFake(const std::shared_ptr<RelayService>& relay) { return static_cast<FakeRelay*>(relay.get()); }
// Hands the fake to a record, which owns it from then on.
std::shared_ptr<RelayService> Owned(FakeRelay* fake) { return std::shared_ptr<RelayService>(fake); }

// One mutex guards all three lists, because bound and unbound notices, and FakeRelay destructors,
// can come from the manager's threads and the frame threads. Readers get copies taken under the
// lock.
class RecordingDelegate : public StreamManagerDelegate {
public:
    void OnServiceBound(int service_id) override { Note(&bound_, service_id); }
    void OnServiceUnbound(int service_id) override { Note(&unbound_, service_id); }
    // Not an override: only FakeRelay's destructor calls it, so the list holds addresses of
    // objects already gone, kept just for comparison.
    void DestroyRelayService(RelayService* relay_service) {
        std::lock_guard<std::mutex> lock(mutex_);
        destroyed_.push_back(relay_service);
    }
    std::vector<int> Bound() const { return Copy(bound_); }
    std::vector<int> Unbound() const { return Copy(unbound_); }
    std::vector<RelayService*> Destroyed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return destroyed_;
    }

private:
    void Note(std::vector<int>* list, int id) {
        std::lock_guard<std::mutex> lock(mutex_);
        list->push_back(id);
    }
    std::vector<int> Copy(const std::vector<int>& list) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return list;
    }
    mutable std::mutex mutex_;
    std::vector<int> bound_;
    std::vector<int> unbound_;
    std::vector<RelayService*> destroyed_;
};

FakeRelay::~FakeRelay() { sink.DestroyRelayService(this); }

// The delay hook the manager is given. Returning at once keeps releases from waiting; the test at
// the end uses the real 50 ms one.
void NoDelay(std::chrono::milliseconds) {}

class StreamManagerTest : public testing::Test {
protected:
    // id stays -1 if Bind fails, and the EXPECT records the failure without stopping the test.
    int BindNew(const StreamManagerProperty& property) {
        int id = -1;
        EXPECT_EQ(manager_.Bind(property, id), 0);
        return id;
    }

    LogCapture log_;
    RecordingDelegate delegate_;
    // Declared after log_ and delegate_, so it is built after them and destroyed before them.
    // Records it still holds can then report to a live delegate and capture.
    StreamManager manager_{delegate_, NoDelay};
};

TEST_F(StreamManagerTest, BindAndUnbindAreAnnounced) {
    const int first = BindNew({STREAM_SERVICE_LIVE, 0, nullptr, false});
    const int second = BindNew({STREAM_SERVICE_LIVE, 1, nullptr, false});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(manager_.Unbind(first), 0);
    // Id 1 was freed but the next id is 3: ids only count up.
    EXPECT_EQ(BindNew({STREAM_SERVICE_LIVE, 0, nullptr, false}), 3);
    EXPECT_EQ(delegate_.Bound(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(delegate_.Unbound(), std::vector<int>{1});
}

TEST_F(StreamManagerTest, UnknownIdsAreLoggedAndNotAnnounced) {
    const int id = BindNew({STREAM_SERVICE_LIVE, 0, nullptr, false});
    ASSERT_EQ(manager_.Unbind(id), 0);
    log_.Clear();
    // Each failed Unbind logs again, so two calls give two lines, and neither reaches the
    // delegate.
    EXPECT_EQ(manager_.Unbind(id), -1);
    EXPECT_EQ(manager_.Unbind(id), -1);
    EXPECT_EQ(log_.Count("Unbind failed, id = 1"), 2);
    EXPECT_EQ(manager_.Update({STREAM_SERVICE_LIVE, 0, nullptr, true}, STREAM_SERVICE_CONDITION_RTC_SERVICE, 9), -1);
    EXPECT_TRUE(log_.Has("Update failed, id = 9", LEVEL_ERROR)) << log_.Dump();
    EXPECT_EQ(manager_.Pop(9), nullptr);
    EXPECT_EQ(delegate_.Unbound(), std::vector<int>{1});
}

// Query gives the lowest matching id and QueryNum the number of matches. SERVICE_TYPE ignores
// stream_type, so index 7 still finds ids 2 and 5. The peer-flag query with false matches ids 1,
// 2, 4 and 5 whatever their kind. The relay condition and the unknown 17 match nothing.
TEST_F(StreamManagerTest, QueriesByKindStreamIndexAndPeerFlag) {
    BindNew({STREAM_SERVICE_LIVE, 0, nullptr, false});             // 1
    BindNew({STREAM_SERVICE_STORAGE_RECORD, 0, nullptr, false});   // 2
    BindNew({STREAM_SERVICE_LIVE, 1, nullptr, true});              // 3
    BindNew({STREAM_SERVICE_PRE_EVENT_RECORD, 1, nullptr, false}); // 4
    BindNew({STREAM_SERVICE_STORAGE_RECORD, 0, nullptr, false});   // 5
    const struct {
        const char* name;
        StreamManagerProperty query;
        int condition;
        int id;  // -1: no match
        unsigned int count;
    } cases[] = {
        {"live of index 1", {STREAM_SERVICE_LIVE, 1, nullptr, false}, STREAM_SERVICE_CONDITION_STREAM_TYPE, 3, 1},
        {"live of index 0", {STREAM_SERVICE_LIVE, 0, nullptr, false}, STREAM_SERVICE_CONDITION_STREAM_TYPE, 1, 1},
        {"pre-event of index 0", {STREAM_SERVICE_PRE_EVENT_RECORD, 0, nullptr, false},
         STREAM_SERVICE_CONDITION_STREAM_TYPE, -1, 0},
        {"playbacks", {STREAM_SERVICE_STORAGE_RECORD, 7, nullptr, false}, STREAM_SERVICE_CONDITION_SERVICE_TYPE, 2,
         2},
        {"peer flag set", {STREAM_SERVICE_LIVE, 0, nullptr, true}, STREAM_SERVICE_CONDITION_RTC_SERVICE, 3, 1},
        {"peer flag clear, any kind", {STREAM_SERVICE_LIVE, 0, nullptr, false}, STREAM_SERVICE_CONDITION_RTC_SERVICE,
         1, 4},
        {"relay service is no key", {STREAM_SERVICE_LIVE, 0, nullptr, false}, STREAM_SERVICE_CONDITION_RELAY_SERVICE,
         -1, 0},
        {"unknown condition", {STREAM_SERVICE_LIVE, 0, nullptr, false}, 17, -1, 0},
    };
    for (const auto& c : cases) {
        int id = -1;
        unsigned int count = 0;
        EXPECT_EQ(manager_.Query(c.query, c.condition, id), c.id < 0 ? -1 : 0) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
        manager_.QueryNum(c.query, c.condition, count);
        EXPECT_EQ(count, c.count) << c.name;
    }
}

// The default property leaves the service type unset. Query then logs once for each of the 3
// stored records and fails. For QueryNum, the record bound as STREAM_SERVICE_ERROR is the one
// logged and left out of the count. The count starts at 9 and ends at 2, so QueryNum overwrites
// it.
TEST_F(StreamManagerTest, UnsetServiceTypeMatchesNothingAndIsLoggedPerEntry) {
    BindNew({STREAM_SERVICE_LIVE, 0, nullptr, false});
    BindNew({STREAM_SERVICE_LIVE, 1, nullptr, false});
    BindNew({STREAM_SERVICE_ERROR, 0, nullptr, false});
    log_.Clear();
    int id = -1;
    EXPECT_EQ(manager_.Query(StreamManagerProperty{}, STREAM_SERVICE_CONDITION_RTC_SERVICE, id), -1);
    EXPECT_EQ(log_.Count("Service type is the key value, please value it"), 3);
    log_.Clear();
    unsigned int count = 9;
    manager_.QueryNum({STREAM_SERVICE_LIVE, 0, nullptr, false}, STREAM_SERVICE_CONDITION_RTC_SERVICE, count);
    EXPECT_EQ(count, 2u);  // the unset stored record does not count
    EXPECT_EQ(log_.Count("Service type is the key value, please value it"), 1);
}

// With no records the count is left unwritten, so callers must start it at 0.
TEST_F(StreamManagerTest, EmptyRegistryLeavesTheCountAlone) {
    unsigned int count = 0;
    manager_.QueryNum({STREAM_SERVICE_LIVE, 0, nullptr, false}, STREAM_SERVICE_CONDITION_SERVICE_TYPE, count);
    EXPECT_EQ(count, 0u);
}

TEST_F(StreamManagerTest, UpdateChangesOnlyTheNamedField) {
    FakeRelay* relay = new FakeRelay(delegate_);
    FakeRelay* other = new FakeRelay(delegate_);
    const int id = BindNew({STREAM_SERVICE_PRE_EVENT_RECORD, 1, Owned(relay), false});
    const StreamManagerProperty source{STREAM_SERVICE_LIVE, 0, Owned(other), true};
    // Pop hands out the stored record itself: two Pops give the same pointer, so changes made by
    // Update show through it.
    std::shared_ptr<StreamManagerProperty> record = manager_.Pop(id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, manager_.Pop(id));

    ASSERT_EQ(manager_.Update(source, STREAM_SERVICE_CONDITION_RTC_SERVICE, id), 0);
    EXPECT_TRUE(record->rtc_available);
    EXPECT_EQ(record->service_type, STREAM_SERVICE_PRE_EVENT_RECORD);
    EXPECT_EQ(record->stream_type, 1);
    EXPECT_EQ(record->relay().get(), AsRelay(relay));

    ASSERT_EQ(manager_.Update(source, STREAM_SERVICE_CONDITION_STREAM_TYPE, id), 0);
    EXPECT_EQ(record->stream_type, 0);
    EXPECT_EQ(record->service_type, STREAM_SERVICE_PRE_EVENT_RECORD);
    ASSERT_EQ(manager_.Update(source, STREAM_SERVICE_CONDITION_SERVICE_TYPE, id), 0);
    EXPECT_EQ(record->service_type, STREAM_SERVICE_LIVE);
    // Condition 42 still returns 0 but changes nothing.
    ASSERT_EQ(manager_.Update(source, 42, id), 0);  // names no field
    EXPECT_EQ(record->relay().get(), AsRelay(relay));
}

TEST_F(StreamManagerTest, DetachedRelayServiceIsNotDestroyed) {
    FakeRelay* relay = new FakeRelay(delegate_);
    const std::shared_ptr<RelayService> held = Owned(relay);  // as a frame thread that took it would
    const int id = BindNew({STREAM_SERVICE_LIVE, 0, held, true});
    // An empty property under the relay condition sets the record's relay to null. Unbinding then
    // logs relay service = 0 and destroys nothing, while held keeps the fake alive until the test
    // ends.
    ASSERT_EQ(manager_.Update(StreamManagerProperty{}, STREAM_SERVICE_CONDITION_RELAY_SERVICE, id), 0);
    log_.Clear();
    ASSERT_EQ(manager_.Unbind(id), 0);
    EXPECT_TRUE(log_.Has("Start release, relay service = 0, rtc is available = 1", LEVEL_DEBUG)) << log_.Dump();
    EXPECT_FALSE(log_.Has("Destruct relay service"));
    EXPECT_TRUE(delegate_.Destroyed().empty());
}

TEST_F(StreamManagerTest, ReleasingARecordDestroysItsRelayService) {
    FakeRelay* relay = new FakeRelay(delegate_);
    const int id = BindNew({STREAM_SERVICE_LIVE, 0, Owned(relay), false});
    ASSERT_EQ(manager_.Unbind(id), 0);
    EXPECT_TRUE(log_.Has("Start release, relay service = 1, rtc is available = 0", LEVEL_DEBUG)) << log_.Dump();
    EXPECT_TRUE(log_.Has("Destruct relay service", LEVEL_DEBUG));
    EXPECT_EQ(delegate_.Destroyed(), std::vector<RelayService*>{AsRelay(relay)});
}

TEST_F(StreamManagerTest, TraverseLogsEveryRecord) {
    BindNew({STREAM_SERVICE_LIVE, 1, nullptr, true});
    FakeRelay* relay = new FakeRelay(delegate_);
    BindNew({STREAM_SERVICE_STORAGE_RECORD, 0, Owned(relay), false});
    log_.Clear();
    manager_.Traverse();
    const std::vector<testsupport::LogRecord> records = log_.Records();
    ASSERT_EQ(records.size(), 2u) << log_.Dump();
    // One debug line per record, in id order. relay_service and rtc_service print 1 or 0 for
    // whether each is set.
    EXPECT_EQ(records[0].message, "id = 1, service_type = 1, stream_type = 1, relay_service = 0, rtc_service = 1");
    EXPECT_EQ(records[1].message, "id = 2, service_type = 2, stream_type = 0, relay_service = 1, rtc_service = 0");
    EXPECT_EQ(records[1].level, LEVEL_DEBUG);
}

TEST_F(StreamManagerTest, ClearReleasesEverythingWithoutAnnouncingUnbinds) {
    FakeRelay* relay = new FakeRelay(delegate_);
    BindNew({STREAM_SERVICE_LIVE, 0, Owned(relay), false});
    BindNew({STREAM_SERVICE_LIVE, 1, nullptr, false});
    manager_.Clear();
    EXPECT_EQ(delegate_.Destroyed(), std::vector<RelayService*>{AsRelay(relay)});
    EXPECT_TRUE(delegate_.Unbound().empty());
    EXPECT_EQ(manager_.Pop(1), nullptr);
    // Clear empties the registry but does not restart the ids: the next one is 3.
    EXPECT_EQ(BindNew({STREAM_SERVICE_LIVE, 0, nullptr, false}), 3);
}

TEST(StreamManagerLifetimeTest, DestructionReleasesWhatIsLeft) {
    RecordingDelegate delegate;
    FakeRelay* relay = new FakeRelay(delegate);
    {
        StreamManager manager(delegate, NoDelay);
        int id = 0;
        ASSERT_EQ(manager.Bind({STREAM_SERVICE_LIVE, 0, Owned(relay), false}, id), 0);
    }
    // The manager's destructor releases the records still bound, which destroys their relays.
    EXPECT_EQ(delegate.Destroyed(), std::vector<RelayService*>{AsRelay(relay)});
}

TEST(StreamManagerLifetimeTest, RelayServiceLivesUntilTheLastFrameThreadLetsGo) {
    LogCapture log;
    RecordingDelegate delegate;
    StreamManager manager(delegate);  // the real 50 ms delay
    FakeRelay* relay = new FakeRelay(delegate);
    int id = 0;
    ASSERT_EQ(manager.Bind({STREAM_SERVICE_LIVE, 0, Owned(relay), false}, id), 0);
    std::shared_ptr<StreamManagerProperty> in_use = manager.Pop(id);

    // Unbind drops the id from the registry at once, but the release waits while in_use holds the
    // record, so neither the "Start release" log nor the destruction has happened yet.
    ASSERT_EQ(manager.Unbind(id), 0);
    EXPECT_EQ(manager.Pop(id), nullptr);
    EXPECT_TRUE(delegate.Destroyed().empty());
    EXPECT_FALSE(log.HasSubstring("Start release"));
    AsFake(in_use->relay())->frames_taken++;  // still safe to use
    in_use.reset();
    // The relay is already listed right after reset, so the release ran before reset returned.
    EXPECT_EQ(delegate.Destroyed(), std::vector<RelayService*>{AsRelay(relay)});
    EXPECT_TRUE(log.Has("Destruct relay service"));
}

// Device threads pop ids and feed "frames" to the relay service while the event thread flips the peer flag
// and unbinds: no relay service may be destroyed while a frame thread still uses it, and each is destroyed
// once.
TEST(StreamManagerConcurrencyTest, FrameThreadsRaceUnbinds) {
    LogCapture log;
    RecordingDelegate delegate;
    StreamManager manager(delegate, NoDelay);
    constexpr int kSessions = 200;
    std::atomic<int> newest{0};
    std::atomic<bool> done{false};
    std::atomic<int> damaged{0};

    // Each thread keeps popping the newest id and touching its relay and peer flag, racing the
    // main thread's Update and Unbind of the same records.
    auto send_frames = [&] {
        while (!done) {
            const int id = newest.load();
            std::shared_ptr<StreamManagerProperty> record = manager.Pop(id);
            if (record == nullptr) continue;
            std::shared_ptr<RelayService> relay = record->relay();
            if (relay != nullptr && AsFake(relay)->checksum != 0x5EED) ++damaged;
            (void)record->rtc_available.load();
        }
    };
    std::vector<std::thread> frame_threads;
    for (int i = 0; i < 3; ++i) frame_threads.emplace_back(send_frames);

    // Each round binds a new relay, sets its peer flag and unbinds the previous id. So at most two
    // records are bound at once, and the newest is always the one being popped.
    for (int n = 0; n < kSessions; ++n) {
        int id = 0;
        ASSERT_EQ(manager.Bind({STREAM_SERVICE_LIVE, 0, Owned(new FakeRelay(delegate)), false}, id), 0);
        newest = id;
        ASSERT_EQ(manager.Update({STREAM_SERVICE_LIVE, 0, nullptr, true}, STREAM_SERVICE_CONDITION_RTC_SERVICE, id),
                  0);
        if (id > 1) {
            ASSERT_EQ(manager.Unbind(id - 1), 0);
        }
    }
    // Clear releases the last record before the threads are told to stop, so the final release
    // also races them.
    manager.Clear();
    done = true;
    for (std::thread& t : frame_threads) t.join();

    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(delegate.Destroyed().size(), static_cast<size_t>(kSessions));  // a second delete would trip ASan
}

}  // namespace
