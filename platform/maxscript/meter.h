// What one restricted evaluation may spend. Text from files and scenes must
// end soon with a bounded result whatever it says, so while a meter runs,
// loop turns and calls charge work, natives charge for the characters they
// touch and new strings and arrays charge the bytes they take. Past either
// limit every further charge made while the meter is enforced (restricted
// code, and the conversion of its result) is a MAXScript runtime error; the
// stamp template's own catch, which is not restricted, then still runs and
// gives "Unknown". Outside a meter nothing is counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/maxscript/error.h"

namespace mxs {

class Meter {
public:
    static constexpr int64_t kWork = 24000000;      // units: a loop turn or call is 16, a character 1
    static constexpr int64_t kBytes = 128ll << 20;  // strings and arrays made, in all
    static constexpr int64_t kStep = 16;

    // The meter of this thread's running evaluation, or null.
    static Meter* Active();

    void Work(int64_t units, SourcePos pos = {});
    void Bytes(int64_t bytes, SourcePos pos = {});

    // Enforces the running meter, if any, for its lifetime (when `on`).
    class Enforce {
    public:
        explicit Enforce(bool on) : meter_(on ? Active() : nullptr) {
            if (meter_) ++meter_->enforcing_;
        }
        ~Enforce() {
            if (meter_) --meter_->enforcing_;
        }
        Enforce(const Enforce&) = delete;
        Enforce& operator=(const Enforce&) = delete;

    private:
        Meter* meter_;
    };

private:
    int64_t work_ = kWork;
    int64_t bytes_ = kBytes;
    int enforcing_ = 0;
};

// Starts a meter for its lifetime unless one runs already (`on` false, or
// `suspend` true: runs the lifetime without any, as for the host's own text).
class MeterScope {
public:
    explicit MeterScope(bool on, bool suspend = false);
    ~MeterScope();
    MeterScope(const MeterScope&) = delete;
    MeterScope& operator=(const MeterScope&) = delete;

private:
    Meter meter_;
    Meter* saved_;
    bool changed_ = false;
};

// Charges the running meter, if any.
inline void ChargeWork(int64_t units, SourcePos pos = {}) {
    if (Meter* m = Meter::Active()) m->Work(units, pos);
}
inline void ChargeBytes(int64_t bytes, SourcePos pos = {}) {
    if (Meter* m = Meter::Active()) m->Bytes(bytes, pos);
}
// Work of touching `n` characters `times` times, saturating.
inline int64_t Chars(size_t n, size_t times = 1) {
    const double w = (static_cast<double>(n) + 1.0) * (static_cast<double>(times) + 1.0);
    return w > 4e18 ? INT64_MAX / 2 : static_cast<int64_t>(w);
}

}  // namespace mxs
