// The editor state's folding operations: candidates, folding and unfolding at a line, by level, by
// selection and recursively, and moving carets out of folded text.

#include <algorithm>

#include "kiv-base/editor/state.h"

namespace kiv_base::editor::state {

namespace {

// The range of a sorted list that starts at a line, found by halving.
std::vector<FoldRange>::const_iterator fold_starting_at(const std::vector<FoldRange>& ranges, uint64_t line) {
    const auto it = std::partition_point(ranges.begin(), ranges.end(),
                                         [&](const FoldRange& r) { return r.start_line < line; });
    return it != ranges.end() && it->start_line == line ? it : ranges.end();
}

}  // namespace

const std::vector<FoldRange>& State::fold_candidates() {
    if (!candidates) {
        if (!folding) {
            candidates.emplace();
        } else if (app_folds) {
            candidates = *app_folds;
        } else {
            candidates = fold::fold_ranges(buffer, options.tab_size);
        }
    }
    return *candidates;
}

std::vector<FoldRange> State::folds_edited(const std::vector<FoldRange>& ranges, const LineChange& change) const {
    return fold_set::follow(ranges, change);
}

bool State::add_folds(const std::vector<FoldRange>& ranges) {
    if (!folding || ranges.empty()) return false;
    std::vector<FoldRange> next = folded;
    for (const FoldRange& r : ranges) {
        // Only ranges near r can cross it: those starting before r's end.
        const auto end = std::partition_point(folded.begin(), folded.end(),
                                              [&](const FoldRange& f) { return f.start_line <= r.end_line; });
        const bool crossing = std::any_of(folded.begin(), end, [&](const FoldRange& f) { return fold_set::crosses(f, r); });
        if (!crossing) next.push_back(r);
    }
    next = fold_set::normalize(std::move(next), buffer.line_count());
    if (next == folded) return false;
    folded = std::move(next);
    refold();
    move_carets_out_of_folds();
    return true;
}

bool State::set_folds(std::vector<FoldRange> ranges) {
    if (!folding) return false;
    ranges = fold_set::normalize(std::move(ranges), buffer.line_count());
    if (ranges == folded) return false;
    folded = std::move(ranges);
    refold();
    move_carets_out_of_folds();
    return true;
}

std::optional<FoldRange> State::target_candidate(uint64_t line) {
    const auto& list = fold_candidates();
    if (const auto at = fold_starting_at(list, line); at != list.end()) return *at;
    auto it = std::partition_point(list.begin(), list.end(), [&](const FoldRange& r) { return r.start_line <= line; });
    while (it != list.begin()) {
        --it;
        if (it->end_line >= line) return *it;
    }
    return std::nullopt;
}

bool State::set_fold(uint64_t line, FoldMode mode) {
    if (const auto at = fold_starting_at(folded, line); at != folded.end()) {
        if (mode == FoldMode::Fold) return false;
        folded.erase(at);
        refold();
        return true;
    }
    if (mode != FoldMode::Unfold) {
        const auto target = target_candidate(line);
        if (!target) return false;
        return add_folds({*target});
    }
    const size_t before = folded.size();
    std::erase_if(folded, [&](const FoldRange& r) { return r.start_line < line && line <= r.end_line; });
    if (folded.size() == before) return false;
    refold();
    return true;
}

bool State::fold_recursive(uint64_t line) {
    const auto target = target_candidate(line);
    if (!target) return false;
    return add_folds(fold_set::within(fold_candidates(), *target));
}

bool State::unfold_recursive(uint64_t line) {
    std::optional<FoldRange> target;
    if (const auto at = fold_starting_at(folded, line); at != folded.end()) {
        target = *at;
    } else {
        target = target_candidate(line);
    }
    const size_t before = folded.size();
    if (target) {
        std::erase_if(folded, [&](const FoldRange& r) {
            return r.start_line >= target->start_line && r.end_line <= target->end_line;
        });
    } else {
        std::erase_if(folded, [&](const FoldRange& r) { return r.start_line < line && line <= r.end_line; });
    }
    if (folded.size() == before) return false;
    refold();
    return true;
}

bool State::fold_level(uint32_t level) {
    const auto& list = fold_candidates();
    const auto levels = fold_set::levels(list);
    std::vector<FoldRange> chosen;
    for (size_t i = 0; i < list.size(); ++i) {
        if (levels[i] == level) chosen.push_back(list[i]);
    }
    return add_folds(chosen);
}

void State::fold_all(bool fold) {
    if (fold) {
        const std::vector<FoldRange> all = fold_candidates();
        add_folds(all);
        return;
    }
    if (folded.empty()) return;
    folded.clear();
    refold();
}

bool State::fold_selections() {
    std::vector<FoldRange> ranges;
    for (const Selection& s : selections.list) {
        const uint64_t first = buffer.line_of(s.start());
        uint64_t last = buffer.line_of(s.end());
        if (first != last && s.end() == buffer.line_start(last)) last -= 1;
        if (first < last) ranges.push_back({first, last});
    }
    return add_folds(ranges);
}

void State::set_app_folds(std::optional<std::vector<FoldRange>> ranges) {
    if (ranges) {
        app_folds = fold_set::normalize(std::move(*ranges), buffer.line_count());
    } else {
        app_folds.reset();
    }
    candidates.reset();
}

void State::set_folding(bool on) {
    const bool had_folds = !display.folds().empty();
    folding = on;
    folded.clear();
    display.set_folds({});
    candidates.reset();
    if (!on && had_folds) display.rebuild(buffer);
}

void State::move_carets_out_of_folds() {
    const uint64_t lines = buffer.line_count();
    for (Selection& s : selections.list) {
        const display::Fold* fold = display.fold_hiding(buffer.line_of(s.head));
        if (!fold) fold = display.fold_hiding(buffer.line_of(s.anchor));
        if (!fold) continue;
        const uint64_t at = fold->first + 1 < lines ? buffer.line_start(fold->first + 1) - 1 : buffer.len();
        s = Selection::caret(at);
    }
    selections.normalize();
}

}  // namespace kiv_base::editor::state
