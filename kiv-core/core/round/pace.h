#pragma once
// The per-commit budget of paced work: native views created for content that is near but not in
// view, and list rows bound for the script. A commit that has such work pending grants an allowance
// of 64 at its start; from there on every paced unit counts, at most 32 units and no later than 4 ms
// after the first one, so that a long list never stalls a frame. What is refused waits for the next
// commit, which then turns pacing on again. Every time is read from the engine clock.

#include "kiv-core/time/time.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_core::core::pace {

// The allowance a commit starts from when paced work is pending; at or above it creations pace.
inline constexpr uint32_t PACED_FROM = 64;
// Paced units per commit.
inline constexpr uint32_t MAX_UNITS = 32;
// How long after the first paced unit a commit may go on taking more.
inline constexpr time::Duration BUDGET = time::Duration::from_nanos(4'000'000);

struct Pace {
    // Nodes (slot, id) whose native view waits to be created.
    std::vector<std::pair<uint32_t, uint32_t>> deferred;
    // When the first paced unit of this commit was taken.
    std::optional<time::Instant> started;
    // PACED_FROM while pacing is on for this commit, 0 when it is off.
    uint32_t threshold = 0;
    // Paced units taken in this commit.
    uint32_t done = 0;
    // Native views made since the commit started, counted from `threshold`: once it reaches
    // PACED_FROM, content far from view is held back.
    uint32_t created = 0;
    // Set while a deferred view is being created.
    bool creating = false;
    // Paced work was refused in this commit and goes on in the next one.
    bool work_left = false;
    // The turn prepared the record already; the commit leaves it alone.
    bool running = false;

    // Whether paced work waits for the next commit: a refused unit or a deferred view. The engine
    // asks for another turn while it does.
    bool pending() const { return work_left || !deferred.empty(); }
    // Whether another paced unit is allowed now.
    bool left() const;
    // Starts the clock at the first paced unit of the commit.
    void start_clock();
    // Takes one unit when the budget allows (starting the clock), else notes that work is left.
    bool take();
    // Resets the record at the start of a commit; true when the last commit left work behind (so
    // the culling walk must run again).
    bool prepare();
};

}  // namespace kiv_core::core::pace
