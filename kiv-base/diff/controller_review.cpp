// The diff controller's hunk navigation, review actions, gap expansion and file operations.

#include "kiv-base/diff/controller.h"

#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::diff::controller {

namespace {

namespace reactive = kiv_core::element::reactive;
constexpr std::string_view DV_REVIEW_TARGET = "kiv_base::diff::controller";

std::shared_ptr<const std::vector<review::HunkSpan>> dv_review_spans(const Dv& dv) {
    StateCell::Read st(*dv.state);
    return st->hunk_spans;
}

size_t dv_review_hunk_count(const Dv& dv) {
    StateCell::Read st(*dv.state);
    return st->model.hunks.size();
}

// The bytes lines [begin, end) of a side take, as `model::splice` cuts them: from the start of the
// first to the start of the one after the last, the text's end standing for lines past it.
size_t dv_review_bytes(const Side& side, model::LineRange lines) {
    const auto start_of = [&](size_t k) { return k < side.starts.size() ? side.starts[k] : side.text.size(); };
    const size_t from = std::min(start_of(lines.begin), side.text.size());
    return std::max(from, std::min(start_of(lines.end), side.text.size())) - from;
}

// Whether the text a review action makes of `target` (its `target_lines` replaced by the
// `source_lines` of `source`) holds at most the bytes a text may. Past them a warning names the
// action, the text and the size it would have, and the texts stay as they were: the view never
// hands on, or keeps, a text it would refuse as a prop.
bool dv_review_fits(std::string_view method, uint32_t index, std::string_view name, const Side& target,
                    model::LineRange target_lines, const Side& source, model::LineRange source_lines) {
    const size_t bytes =
        target.text.size() - dv_review_bytes(target, target_lines) + dv_review_bytes(source, source_lines);
    if (bytes <= MAX_TEXT_BYTES) return true;
    kiv_core::log::warn(DV_REVIEW_TARGET,
                        "DiffView.{}: change {} would make `{}` {} bytes, past the {} a text may hold: both texts stay "
                        "as they were",
                        method, index, name, bytes, MAX_TEXT_BYTES);
    return false;
}

bool dv_review_in_range(const Dv& dv, std::string_view method, uint32_t index) {
    const size_t n = dv_review_hunk_count(dv);
    if (index < n) return true;
    kiv_core::log::warn(DV_REVIEW_TARGET, "DiffView.{}: change {} out of range (the diff has {})", method, index, n);
    return false;
}

}  // namespace

std::optional<uint32_t> Dv::current() const {
    const auto held = dv_review_spans(*this);
    const std::vector<review::HunkSpan>& spans = *held;
    if (*current_hunk) {
        for (const auto& s : spans)
            if (s.hunk == (*current_hunk)->hunk) return s.hunk;
    }
    const float y = scroll_y.get_untracked();
    const float h = viewport.get_untracked().height.value;
    for (const auto& s : spans)
        if (s.top <= y && y < s.bottom) return s.hunk;
    for (const auto& s : spans)
        if (y <= s.top && s.top < y + h) return s.hunk;
    return std::nullopt;
}

std::optional<uint32_t> Dv::next_hunk() const {
    const auto held = dv_review_spans(*this);
    const std::vector<review::HunkSpan>& spans = *held;
    if (spans.empty()) return std::nullopt;
    std::optional<size_t> to;
    if (*current_hunk) {
        for (size_t i = 0; i < spans.size(); ++i)
            if (spans[i].hunk == (*current_hunk)->hunk) {
                to = (i + 1) % spans.size();
                break;
            }
    }
    if (!to) {
        const float y = scroll_y.get_untracked();
        to = 0;
        for (size_t i = 0; i < spans.size(); ++i)
            if (spans[i].top > y + 1) {
                to = i;
                break;
            }
    }
    go_to_hunk(spans[*to].hunk);
    return spans[*to].hunk;
}

std::optional<uint32_t> Dv::previous_hunk() const {
    const auto held = dv_review_spans(*this);
    const std::vector<review::HunkSpan>& spans = *held;
    if (spans.empty()) return std::nullopt;
    std::optional<size_t> to;
    if (*current_hunk) {
        for (size_t i = 0; i < spans.size(); ++i)
            if (spans[i].hunk == (*current_hunk)->hunk) {
                to = (i + spans.size() - 1) % spans.size();
                break;
            }
    }
    if (!to) {
        const float y = scroll_y.get_untracked();
        to = spans.size() - 1;
        for (size_t i = spans.size(); i-- > 0;)
            if (spans[i].top < y - 1) {
                to = i;
                break;
            }
    }
    go_to_hunk(spans[*to].hunk);
    return spans[*to].hunk;
}

bool CurrentHunk::follows(float offset, float height) {
    const float d = std::fabs(target - offset);
    if (d < 1) {
        settled = true;
        return true;
    }
    if (settled || d > std::max({height, 1.0f, reach + 1})) return false;
    // The scroll on its way only comes nearer: what it may still report shrinks with each offset.
    reach = std::min(reach, d);
    return true;
}

void Dv::go_to_hunk(uint32_t index) const {
    if (!dv_review_in_range(*this, "goToHunk", index)) return;
    std::optional<std::string> collapsed;
    {
        StateCell::Read st(*state);
        collapsed = st->files.collapsed_file_of_hunk(index);
    }
    if (collapsed) set_file_collapsed(*collapsed, false);
    float top = 0, total = 0;
    {
        StateCell::Read st(*state);
        std::optional<size_t> row;
        for (size_t r = 0; r < st->rows.size() && !row; ++r)
            if (const auto* line = std::get_if<layout::LineRow>(&st->rows[r]); line && line->hunk == index) row = r;
        if (!row) return;
        top = st->geometry.top(*row);
        total = st->geometry.content_height();
    }
    const float h = viewport.get_untracked().height.value;
    const float y = scroll_y.get_untracked();
    const float target = std::max(std::min(top, std::max(total - h, 0.0f)), 0.0f);
    *current_hunk = CurrentHunk{index, target, std::fabs(y - target) < 1, std::fabs(y - target)};
    (void)scroller.scroll_to(0, target, true);
}

void Dv::accept_hunk(uint32_t index) const {
    if (wait_for_change(true, index)) return;
    if (!dv_review_in_range(*this, "acceptHunk", index)) return;
    DiffChange change;
    {
        StateCell::Read st(*state);
        // Texts from a patch take no change (`changed` drops it): none is made of them.
        if (st->fixed) return;
        const model::Hunk& h = st->model.hunks[index];
        if (!dv_review_fits("acceptHunk", index, "oldValue", st->old, h.old, st->new_, h.new_)) return;
        if (dv_pool_content(st->old.text, st->new_.text)) {
            // Large texts are spliced on the pool, with the texts shown now.
            changed_later([from = st->old.text, to = st->new_.text, lines = h.old, with = h.new_] {
                return DiffChange{model::splice(from, lines, to, with), std::string(to.view())};
            });
            return;
        }
        change.old_value = model::splice(st->old.text, h.old, st->new_.text, h.new_);
        change.new_value = st->new_.text;
    }
    changed(std::move(change));
}

void Dv::revert_hunk(uint32_t index) const {
    if (wait_for_change(false, index)) return;
    if (!dv_review_in_range(*this, "revertHunk", index)) return;
    DiffChange change;
    {
        StateCell::Read st(*state);
        if (st->fixed) return;
        const model::Hunk& h = st->model.hunks[index];
        if (!dv_review_fits("revertHunk", index, "newValue", st->new_, h.new_, st->old, h.old)) return;
        if (dv_pool_content(st->old.text, st->new_.text)) {
            changed_later([from = st->old.text, to = st->new_.text, lines = h.new_, with = h.old] {
                return DiffChange{std::string(from.view()), model::splice(to, lines, from, with)};
            });
            return;
        }
        change.old_value = st->old.text;
        change.new_value = model::splice(st->new_.text, h.new_, st->old.text, h.old);
    }
    changed(std::move(change));
}

void Dv::expand(uint32_t gap, DiffExpand how, uint32_t count) const {
    const size_t n = dv_review_hunk_count(*this);
    if (gap > n) {
        kiv_core::log::warn(DV_REVIEW_TARGET, "DiffView.{}: separator {} out of range (the diff has {})", "expand", gap,
                            n + 1);
        return;
    }
    const RelayoutProps layout = relayout_props();
    {
        StateCell::Write st(*state);
        if (st->expansions.size() < size_t(gap) + 1) st->expansions.resize(size_t(gap) + 1);
        layout::Expansion& e = st->expansions[gap];
        switch (how) {
            case DiffExpand::All: e.down = layout::EXPAND_WHOLE; break;
            case DiffExpand::Down: e.down = layout::saturating_add(e.down, count); break;
            case DiffExpand::Up: e.up = layout::saturating_add(e.up, count); break;
        }
        st->relayout(layout);
    }
    bump(revision);
    request_highlight();
}

void Dv::expand_everything() const {
    const RelayoutProps layout = relayout_props();
    {
        StateCell::Write st(*state);
        const size_t gaps = st->model.hunks.size() + 1;
        if (st->expansions.size() < gaps) st->expansions.resize(gaps);
        for (layout::Expansion& e : st->expansions) e.down = layout::EXPAND_WHOLE;
        st->relayout(layout);
    }
    bump(revision);
    request_highlight();
}

void Dv::collapse_everything() const {
    const RelayoutProps layout = relayout_props();
    {
        StateCell::Write st(*state);
        st->expansions.clear();
        st->relayout(layout);
    }
    bump(revision);
}

bool Dv::has_file(std::string_view method, std::string_view path) const {
    {
        StateCell::Read st(*state);
        for (const files::FileSection& f : st->files.sections())
            if (f.path.view() == path) return true;
    }
    kiv_core::log::warn(DV_REVIEW_TARGET, "DiffView.{}: no file `{}` in the diff", method, path);
    return false;
}

void Dv::set_file_collapsed(std::string_view path, std::optional<bool> collapse) const {
    const std::string_view method = !collapse ? "toggleFile" : *collapse ? "collapseFile" : "expandFile";
    if (!has_file(method, path)) return;
    const RelayoutProps layout = relayout_props();
    std::optional<DiffFile> file;
    {
        StateCell::Write st(*state);
        file = st->files.set_collapsed(path, collapse);
        if (!file) return;
        st->relayout(layout);
    }
    bump(revision);
    request_highlight();
    emit(DiffViewEvent::file_toggle(std::move(*file)));
}

void Dv::scroll_to_file(std::string_view path) const {
    if (!has_file("scrollToFile", path)) return;
    std::optional<size_t> row;
    {
        StateCell::Read st(*state);
        std::optional<uint32_t> index;
        for (const files::FileSection& f : st->files.sections())
            if (f.path.view() == path) {
                index = f.index;
                break;
            }
        for (size_t r = 0; r < st->rows.size() && index && !row; ++r)
            if (const auto* h = std::get_if<layout::FileHeaderRow>(&st->rows[r]); h && h->file == *index) row = r;
    }
    if (!row) return;
    const float top = reactive::untracked([&] { return row_top(*row); });
    (void)scroller.scroll_to(0, top, true);
}

}  // namespace kiv_base::diff::controller
