// Per-row byte spin locks of the depth-of-field scatters: many source rows write
// the same target row, and a worker holds one row at a time, so the waits are
// short and never form a cycle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace Keldra2 {

class RowLocks {
public:
    explicit RowLocks(int32_t rows) : locks_(new std::atomic<uint8_t>[rows > 0 ? rows : 1]) {
        for (int32_t i = 0; i < rows; ++i) locks_[i].store(0, std::memory_order_relaxed);
    }
    void Acquire(int32_t row) {
        uint8_t expected = 0;
        while (!locks_[row].compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                                  std::memory_order_relaxed)) {
            expected = 0;
            while (locks_[row].load(std::memory_order_relaxed) != 0) __builtin_ia32_pause();
        }
    }
    void Release(int32_t row) { locks_[row].store(0, std::memory_order_release); }

private:
    std::unique_ptr<std::atomic<uint8_t>[]> locks_;
};

class RowLockGuard {
public:
    RowLockGuard(RowLocks& locks, int32_t row) : locks_(locks), row_(row) { locks_.Acquire(row_); }
    ~RowLockGuard() { locks_.Release(row_); }
    RowLockGuard(const RowLockGuard&) = delete;
    RowLockGuard& operator=(const RowLockGuard&) = delete;

private:
    RowLocks& locks_;
    int32_t row_;
};

}  // namespace Keldra2
