#pragma once
// A text selection that can run across several runs of selectable text (the paragraphs, items and
// cells of a document selected in one drag). The platform's selectable area presents its runs in
// reading order and forwards presses, drags, select-all and copy; the model answers with positions,
// the selected text, its bounds, and which runs must stay mounted while it refers to them. Runs are
// remembered by key, so a selection survives the runs being rebuilt. Main thread only.

#include "kiv-core/selection/order.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::selection {

// The position a point falls on: the run under it, else the nearest run on its row, else the end
// of the run above or the start of the run below, whichever is nearer.
std::optional<Position> hit(const SelectionTexts& texts, float x, float y);

class SelectionModel {
public:
    using Bounds = std::pair<Position, Position>;

    // The operations that change the selection answer whether its bounds changed.
    bool clear();
    std::optional<Bounds> bounds() const;
    bool is_empty() const { return !m_anchor || !m_focus || *m_anchor == *m_focus; }

    bool press(const SelectionTexts& texts, uint32_t clicks, bool extend, float x, float y);
    bool drag(const SelectionTexts& texts, float x, float y);
    // Selects every run. The selection stays whole while the runs change (runs built later, such
    // as rows a long document mounts on demand, join it) until a press, a drag or a clear.
    bool select_all(const SelectionTexts& texts);
    bool is_whole() const { return m_whole; }
    // The selected text: the runs' copied text, a tab between runs side by side and a line feed
    // between rows, nothing between a run and the one it continues.
    std::string text(const SelectionTexts& texts) const;
    std::optional<Frame> selected_bounds(const SelectionTexts& texts) const;
    // Where the selection starts in the text a selection from the very beginning would copy.
    uint32_t start_offset(const SelectionTexts& texts) const;
    // Finds the selection's runs again after they were rebuilt.
    bool texts_changed(const SelectionTexts& texts);
    void remember(const SelectionTexts& texts);

    const std::optional<Position>& anchor() const { return m_anchor; }
    const std::optional<Position>& focus() const { return m_focus; }
    Unit unit() const { return m_unit; }
    // The keys of the runs the selection points at: anchor, focus, unit start, unit end.
    std::vector<uint64_t> keys() const;

private:
    void extend_to(const SelectionTexts& texts, Position hit);

    std::optional<Position> m_anchor;
    std::optional<Position> m_focus;
    std::optional<Bounds> m_unit_range;
    std::optional<uint64_t> m_anchor_key, m_focus_key, m_unit_start_key, m_unit_end_key;
    Unit m_unit = Unit::Character;
    bool m_whole = false;
};

// The keys of the runs the platform was last told to keep mounted, sorted, without duplicates.
class KeptRows {
public:
    // The new list when the model's runs differ from the stored list (which it replaces).
    std::optional<std::vector<uint64_t>> changed(const SelectionModel& model);
    const std::vector<uint64_t>& keys() const { return m_keys; }

private:
    std::vector<uint64_t> m_keys;
};

}  // namespace kiv_core::selection
