#pragma once
// A mount sink for tests: keeps every batch the engine submits and prints a batch as a short
// listing, one line per item, so a test compares a batch with the few lines it expects:
//
//     Create #2 View (class 0)
//     Insert #2 into #1
//     Frame #2 0,0 100x20

#include "kiv-core/mount/item.h"

#include <string>
#include <vector>

namespace kiv_core::testing {

// One line describing the item: its name, its node, and the fields worth reading in a test.
std::string describe(const mount::MountItem& item);
// The batch's lines, each ending in a line feed.
std::string listing(const mount::MountBatch& batch);
// Only the lines of the items whose names are given ("Frame", "Insert", ...).
std::string listing(const mount::MountBatch& batch, const std::vector<std::string_view>& names);

class RecordingMountSink {
public:
    void submit(mount::MountBatch batch) { m_batches.push_back(std::move(batch)); }
    const std::vector<mount::MountBatch>& batches() const { return m_batches; }
    // The last batch; an empty one when none came.
    const mount::MountBatch& last() const;
    // The listing of the last batch.
    std::string last_listing() const { return listing(last()); }
    void clear() { m_batches.clear(); }

private:
    std::vector<mount::MountBatch> m_batches;
};

}  // namespace kiv_core::testing
