#pragma once
// Animations the platform's animator reports ended, and value reads it answered. The core's own
// animated values register waiters under the numbers they send (completions take the finished
// flag, reads take the number); a report no waiter takes is dropped when its number is odd (the
// engine's own numbers, for which nobody waits later) and, when even (a script's), handed on, or
// kept for a waiter that registers later.

#include "kiv-core/animation/finished.h"
#include "kiv-core/element/task/executor.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kiv_core::core {

class FinishedAnimations {
public:
    using Record = animation::graph::Finished;
    using DoneCell = std::shared_ptr<element::task::Output<bool>>;
    using ValueCell = std::shared_ptr<element::task::Output<float>>;

    // At most this many reports wait for a late waiter, the oldest dropped first, so that reports
    // nobody ever waits for cannot pile up.
    static constexpr size_t KEPT_LIMIT = 256;

    // Waits for the end of the run under `id`: the cell gets the finished flag. An earlier wait
    // under the same number by another cell ends at once, unanswered (false, or 0 for a read).
    void wait_done(uint32_t id, DoneCell cell);
    // Waits for the value read answered under `id`: the cell gets the number when the report says
    // finished, else 0.
    void wait_value(uint32_t id, ValueCell cell);
    bool waits(uint32_t id) const { return m_waiters.contains(id); }
    size_t waiting() const { return m_waiters.size(); }

    // Settles the waiters of the reports, each once. Returns the reports of even numbers that no
    // waiter took, in order; those of odd numbers are dropped.
    std::vector<Record> deliver(std::vector<Record> records);
    // Keeps reports for waiters that register later (within the bound).
    void keep(std::vector<Record> records);
    const std::deque<Record>& kept() const { return m_kept; }

private:
    struct Waiter {
        DoneCell done;
        ValueCell value;
    };
    static void hand(const Waiter& waiter, const Record& record);
    static void end_unanswered(const Waiter& waiter);
    // A kept report for the id, handed to the waiter at once; false when there is none.
    bool take_kept(uint32_t id, const Waiter& waiter);

    std::unordered_map<uint32_t, Waiter> m_waiters;
    std::deque<Record> m_kept;
};

}  // namespace kiv_core::core
