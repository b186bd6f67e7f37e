/*
 * Checks that ExportGuard turns whatever a callable throws into a failure value plus one listener
 * line, and hands a normal result back without logging. The fixture switches logging on and
 * empties the shared listener before a test, so assertions on its lines see just what the guarded
 * call wrote.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/exports.h"
#include "engine/store/export_guard.h"
#include "platform/maxscript/listener.h"

using namespace Keldra2;

namespace {

class ExportGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        the_listener->Clear();
        SetLoggingMode(1);
    }
    void TearDown() override { SetLoggingMode(0); }
};

struct ThrowCase {
    const char* what;
    std::function<int()> body;
    std::wstring logged;
};

}  // namespace

TEST_F(ExportGuardTest, AnyExceptionGivesTheFailureValueAndLogsNameAndMessage) {
    const ThrowCase cases[] = {
        {"std::exception, non-ASCII message",
         []() -> int {
             // The literal is split because a hex escape runs on through hex digits: joined up,
             // \xBC would swallow the b and e of "ber".
             throw std::runtime_error(
                 "Datei \xC3\xBC"
                 "ber \xE2\x82\xAC");
         },
         L"Keldra: Probe failed: Datei \u00FCber \u20AC"},
        {"bad_alloc", []() -> int { throw std::bad_alloc(); }, L"Keldra: Probe failed: std::bad_alloc"},
        {"not an exception class", []() -> int { throw 42; }, L"Keldra: Probe failed: unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        the_listener->Clear();
        EXPECT_EQ(ExportGuard("Probe", -1, c.body), -1);
        ASSERT_EQ(the_listener->Lines().size(), 1u);
        EXPECT_EQ(the_listener->Lines()[0], c.logged);
    }
}

TEST_F(ExportGuardTest, VoidFormSwallowsAndLogs) {
    bool ran = false;
    // This form takes no failure value, so the flag and the log line are the evidence that the
    // body ran and its exception was caught.
    ExportGuard("VoidProbe", [&] {
        ran = true;
        throw std::string("not derived from std::exception");
    });
    EXPECT_TRUE(ran);
    ASSERT_EQ(the_listener->Lines().size(), 1u);
    EXPECT_EQ(the_listener->Lines()[0], L"Keldra: VoidProbe failed: unknown error");
}

TEST_F(ExportGuardTest, ResultPassesThroughUnlogged) {
    EXPECT_EQ(ExportGuard("Probe", 0, [] { return 7; }), 7);
    EXPECT_EQ(ExportGuard("Probe", false, [] { return true; }), true);
    EXPECT_TRUE(the_listener->Lines().empty());
}
