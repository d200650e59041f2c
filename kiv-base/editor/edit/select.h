#pragma once
// The history behind undoing and redoing selection changes, one per editor: the sets recorded after
// commands and pointer releases, at most 100 of them behind the current one.

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "kiv-base/editor/types.h"

namespace kiv_base::editor::select {

class SelectionHistory {
public:
    static constexpr size_t MAX_PAST = 100;

    // Remembers a new current set; the same set as the current one changes nothing.
    void record(const Selections& selections);
    // Forgets the past and the future; the given set becomes current.
    void reset(const Selections& selections);
    std::optional<Selections> undo();
    std::optional<Selections> redo();

    const std::optional<Selections>& current() const { return m_current; }
    size_t past_size() const { return m_past.size(); }
    size_t future_size() const { return m_future.size(); }

private:
    std::deque<Selections> m_past;     // newest at the back
    std::vector<Selections> m_future;  // newest at the back
    std::optional<Selections> m_current;
};

}  // namespace kiv_base::editor::select

namespace kiv_base::editor {
using select::SelectionHistory;
}  // namespace kiv_base::editor
