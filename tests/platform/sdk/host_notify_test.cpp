/*
 * Checks how notification codes reach registered callbacks: order, duplicates, lists that change
 * during a broadcast, nested broadcasts and the hand-over to the main thread. The callbacks are
 * plain functions that get a Recorder as their parameter and append their own number and the code,
 * so a test compares the recorded calls with the expected ones. Registrations live outside the
 * fixture and have to be taken off after each test.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sdk/notify.h"

namespace {

struct Recorder {
    std::vector<std::pair<int, int>> calls;  // (who, code)
};

struct Fixture : ::testing::Test {
    void TearDown() override;
    Recorder a, b, c;
};

void RecordA(void* param, NotifyInfo* info) {
    static_cast<Recorder*>(param)->calls.push_back({1, info->intcode});
}
void RecordB(void* param, NotifyInfo* info) {
    static_cast<Recorder*>(param)->calls.push_back({2, info->intcode});
}

// A callback gets a single parameter, which already carries its own recorder, so the other one
// comes through this global. Set it before the broadcast.
Recorder* g_other = nullptr;
void UnregisterSelfAndOther(void* param, NotifyInfo* info) {
    static_cast<Recorder*>(param)->calls.push_back({3, info->intcode});
    UnRegisterNotification(UnregisterSelfAndOther, param, info->intcode);
    UnRegisterNotification(RecordB, g_other, info->intcode);
}

void NestedBroadcast(void* param, NotifyInfo* info) {
    static_cast<Recorder*>(param)->calls.push_back({4, info->intcode});
    // Only the pre-render code starts the inner broadcast, so the callback cannot set itself off
    // without end.
    if (info->intcode == NOTIFY_PRE_RENDER) BroadcastNotification(NOTIFY_RENDERED_FRAME_WINDOW_VISIBLE);
}

void RegistersDuringBroadcast(void* param, NotifyInfo* info) {
    static_cast<Recorder*>(param)->calls.push_back({5, info->intcode});
    RegisterNotification(RecordA, param, info->intcode);
}

// The recorders are members of the fixture, so a registration left behind would point at a
// destroyed object. Every pairing of callback and recorder is tried, registered or not.
void Fixture::TearDown() {
    for (NOTIFYPROC proc :
         {RecordA, RecordB, UnregisterSelfAndOther, NestedBroadcast, RegistersDuringBroadcast})
        for (void* p : {static_cast<void*>(&a), static_cast<void*>(&b), static_cast<void*>(&c)})
            UnRegisterNotification(proc, p);
}

}  // namespace

TEST_F(Fixture, CallsInOrderWithCodeAndParameter) {
    RegisterNotification(RecordA, &a, NOTIFY_SYSTEM_STARTUP);
    RegisterNotification(RecordA, &a, NOTIFY_SYSTEM_STARTUP);  // kept once
    RegisterNotification(RecordB, &a, NOTIFY_SYSTEM_STARTUP);
    RegisterNotification(RecordB, &a, NOTIFY_POST_RENDER);
    EXPECT_EQ(NotificationCount(NOTIFY_SYSTEM_STARTUP), 2);
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    // RecordB is also registered for the post-render code, but only the startup code is sent, so
    // it adds one entry.
    EXPECT_EQ(a.calls, (std::vector<std::pair<int, int>>{{1, 80}, {2, 80}}));
    EXPECT_TRUE(UnRegisterNotification(RecordA, &a, NOTIFY_SYSTEM_STARTUP));
    EXPECT_FALSE(UnRegisterNotification(RecordA, &a, NOTIFY_SYSTEM_STARTUP));
}

TEST_F(Fixture, CallbackUnregisteringItselfAndAnotherDuringBroadcast) {
    g_other = &b;
    RegisterNotification(UnregisterSelfAndOther, &a, NOTIFY_SYSTEM_STARTUP);
    RegisterNotification(RecordB, &b, NOTIFY_SYSTEM_STARTUP);  // removed before its turn
    RegisterNotification(RecordA, &c, NOTIFY_SYSTEM_STARTUP);  // still runs
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(c.calls.size(), 1u);
    // Only RecordA on c is still registered: a stays at one call and c reaches two.
    BroadcastNotification(NOTIFY_SYSTEM_STARTUP);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(c.calls.size(), 2u);
    EXPECT_EQ(NotificationCount(NOTIFY_SYSTEM_STARTUP), 1);
}

TEST_F(Fixture, NestedBroadcastAndLateRegistration) {
    RegisterNotification(NestedBroadcast, &a, NOTIFY_PRE_RENDER);
    RegisterNotification(RecordB, &b, NOTIFY_RENDERED_FRAME_WINDOW_VISIBLE);
    RegisterNotification(RecordB, &b, NOTIFY_PRE_RENDER);
    BroadcastNotification(NOTIFY_PRE_RENDER);
    // The frame window's notification arrives inside the pre-render, before the
    // pre-render's later callbacks.
    EXPECT_EQ(b.calls, (std::vector<std::pair<int, int>>{{2, 211}, {2, 20}}));

    RegisterNotification(RegistersDuringBroadcast, &c, NOTIFY_POST_RENDER);
    BroadcastNotification(NOTIFY_POST_RENDER);
    EXPECT_EQ(c.calls, (std::vector<std::pair<int, int>>{{5, 21}}));  // the new one waits
    BroadcastNotification(NOTIFY_POST_RENDER);
    // One call from the first broadcast and two from the second. Registering RecordA again during
    // the second is a duplicate and adds nothing.
    EXPECT_EQ(c.calls.size(), 3u);
}

TEST_F(Fixture, BroadcastFromAnotherThreadRunsOnTheMainThread) {
    MarkMainThread();
    std::vector<std::function<void()>> queued;
    SetMainThreadRunner([&](std::function<void()> f) { queued.push_back(std::move(f)); });
    // Static because a lambda that converts to a plain function pointer cannot capture locals.
    static std::thread::id seen;
    NOTIFYPROC proc = [](void*, NotifyInfo*) { seen = std::this_thread::get_id(); };
    RegisterNotification(proc, &a, NOTIFY_COLOR_CHANGE);
    std::thread t([] { BroadcastNotification(NOTIFY_COLOR_CHANGE); });
    while (queued.empty()) std::this_thread::yield();
    // Runs the handed-over broadcast on the thread marked as main, before the join, so a
    // broadcaster waiting for it can finish.
    queued.front()();
    t.join();
    EXPECT_EQ(seen, std::this_thread::get_id());
    // The runner holds a reference to the local queue and must be gone before this function
    // returns.
    SetMainThreadRunner(nullptr);
    // TearDown does not know this lambda, so it is removed here.
    UnRegisterNotification(proc, &a);
}
