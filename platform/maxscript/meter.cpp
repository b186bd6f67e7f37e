/*
 * Keeps a thread's spending account: MeterScope installs or suspends the thread-local meter and
 * later puts the former one back, while Work and Bytes count down and raise an error below zero
 * under enforcement.
 */
#include "platform/maxscript/meter.h"

namespace mxs {

namespace {
thread_local Meter* g_active = nullptr;
}

Meter* Meter::Active() { return g_active; }

void Meter::Work(int64_t units, SourcePos pos) {
    work_ = work_ < 0 ? work_ : work_ - units;  // once spent, a caught error buys no more
    if (work_ < 0 && enforcing_ > 0) Throw(L"Runtime error", L"the expression takes too long", pos);
}

void Meter::Bytes(int64_t bytes, SourcePos pos) {
    bytes_ = bytes_ < 0 ? bytes_ : bytes_ - bytes;
    if (bytes_ < 0 && enforcing_ > 0) Throw(L"Runtime error", L"the expression needs too much memory", pos);
}

MeterScope::MeterScope(bool on, bool suspend) : saved_(g_active) {
    if (suspend) {
        g_active = nullptr;
        changed_ = true;
    } else if (on && !g_active) {
        // Reached only when no meter runs; a nested scope keeps charging the outer one.
        g_active = &meter_;
        changed_ = true;
    }
}

MeterScope::~MeterScope() {
    if (changed_) g_active = saved_;
}

}  // namespace mxs
