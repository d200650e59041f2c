#include "kiv-core/selection/model.h"

#include "kiv-core/text/attributed.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_core::selection {

namespace {

uint32_t run_length(const SelectionTexts& texts, size_t run) { return utf16_len(texts.text(run).text); }

// The selected part of each run between two positions, empty parts left out.
struct Piece {
    size_t run;
    uint32_t start, end;
};

std::vector<Piece> pieces_of(const SelectionTexts& texts, Position start, Position end) {
    std::vector<Piece> out;
    if (texts.count() == 0) return out;
    const size_t last = std::min(end.run, texts.count() - 1);
    for (size_t r = start.run; r <= last; ++r) {
        const uint32_t length = run_length(texts, r);
        const uint32_t from = r == start.run ? std::min(start.offset, length) : 0;
        const uint32_t to = r == end.run ? std::min(end.offset, length) : length;
        if (from < to) out.push_back({r, from, to});
    }
    return out;
}

std::string text_between(const SelectionTexts& texts, Position start, Position end) {
    const auto pieces = pieces_of(texts, start, end);
    if (pieces.empty()) return {};
    std::string out;
    std::optional<size_t> previous;
    size_t next_piece = 0;
    for (size_t r = pieces.front().run; r <= pieces.back().run; ++r) {
        std::pair<uint32_t, uint32_t> range{0, 0};
        if (next_piece < pieces.size() && pieces[next_piece].run == r) {
            range = {pieces[next_piece].start, pieces[next_piece].end};
            ++next_piece;
        } else if (!texts.text(r).text.empty()) {
            continue;
        }
        if (previous) {
            const Frame a = texts.frame(*previous), b = texts.frame(r);
            if (r == *previous + 1 && texts.continues_previous(r)) {
                // The run goes on inline: nothing between them.
            } else if (a.y < b.y + b.height && b.y < a.y + a.height) {
                out += '\t';
            } else {
                out += '\n';
            }
        }
        out += texts.text(r).copied_text(range.first, range.second);
        previous = r;
    }
    return out;
}

// Finds a run by key: where it was, else the first run with that key.
std::optional<size_t> find_run(const SelectionTexts& texts, size_t old_index, std::optional<uint64_t> key) {
    if (!key) return std::nullopt;
    if (old_index < texts.count() && texts.key(old_index) == *key) return old_index;
    for (size_t r = 0; r < texts.count(); ++r)
        if (texts.key(r) == *key) return r;
    return std::nullopt;
}

}  // namespace

std::optional<Position> hit(const SelectionTexts& texts, float x, float y) {
    const size_t count = texts.count();
    if (count == 0) return std::nullopt;
    std::optional<size_t> chosen;
    for (size_t r = 0; r < count && !chosen; ++r) {
        const Frame f = texts.frame(r);
        if (f.x <= x && x < f.x + f.width && f.y <= y && y < f.y + f.height) chosen = r;
    }
    if (!chosen) {
        float best = std::numeric_limits<float>::infinity();
        for (size_t r = 0; r < count; ++r) {
            const Frame f = texts.frame(r);
            if (!(f.y <= y && y < f.y + f.height)) continue;
            const float distance = std::max(0.f, x < f.x ? f.x - x : x - (f.x + f.width));
            if (!chosen || distance < best) {
                chosen = r;
                best = distance;
            }
        }
    }
    if (chosen) {
        const Frame f = texts.frame(*chosen);
        const float cx = std::clamp(x, f.x, std::max(f.x, f.x + f.width));
        const float cy = std::clamp(y, f.y, std::max(f.y, f.y + f.height));
        const uint32_t offset = texts.offset_at(*chosen, cx, cy);
        return Position{*chosen, snap(texts.text(*chosen).text, offset)};
    }
    // No run on the point's row: the end of the run above or the start of the run below.
    std::optional<size_t> above;
    for (size_t r = 0; r < count; ++r) {
        const Frame f = texts.frame(r);
        if (f.y + f.height <= y) above = r;
    }
    const size_t a = above.value_or(0);
    const Frame fa = texts.frame(a);
    const bool a_is_above = fa.y + fa.height <= y;
    std::optional<size_t> below;
    for (size_t r = 0; r < count && !below; ++r)
        if (texts.frame(r).y > y) below = r;
    if (below) {
        if (!a_is_above) return Position{*below, 0};
        const float to_above = y - (fa.y + fa.height);
        const float to_below = texts.frame(*below).y - y;
        if (to_above <= to_below) return Position{a, run_length(texts, a)};
        return Position{*below, 0};
    }
    const size_t end_run = a_is_above ? a : count - 1;
    return Position{end_run, run_length(texts, end_run)};
}

bool SelectionModel::clear() {
    const bool had = m_anchor.has_value();
    *this = SelectionModel{};
    return had;
}

std::optional<SelectionModel::Bounds> SelectionModel::bounds() const {
    if (!m_anchor || !m_focus) return std::nullopt;
    return Bounds{std::min(*m_anchor, *m_focus), std::max(*m_anchor, *m_focus)};
}

void SelectionModel::extend_to(const SelectionTexts& texts, Position at) {
    if (!m_unit_range) {
        m_focus = at;
        return;
    }
    // A word or line picked by a double or triple click is never shrunk below.
    const auto [s, e] = m_unit_range->first <= m_unit_range->second
                            ? *m_unit_range
                            : Bounds{m_unit_range->second, m_unit_range->first};
    const auto unit = unit_at(texts, at.run, at.offset, m_unit);
    if (at < s) {
        m_anchor = e;
        m_focus = std::min(s, unit.first);
    } else {
        m_anchor = s;
        m_focus = std::max(e, unit.second);
    }
}

bool SelectionModel::press(const SelectionTexts& texts, uint32_t clicks, bool extend, float x, float y) {
    const auto before = bounds();
    m_whole = false;
    const auto at = hit(texts, x, y);
    if (!at) return clear();
    if (extend && m_anchor) {
        extend_to(texts, *at);
    } else if (clicks >= 2) {
        m_unit = clicks == 2 ? Unit::Word : Unit::Line;
        m_unit_range = unit_at(texts, at->run, at->offset, m_unit);
        m_anchor = m_unit_range->first;
        m_focus = m_unit_range->second;
    } else {
        m_unit = Unit::Character;
        m_unit_range.reset();
        m_anchor = m_focus = *at;
    }
    remember(texts);
    return bounds() != before;
}

bool SelectionModel::drag(const SelectionTexts& texts, float x, float y) {
    if (!m_anchor) return false;
    const auto at = hit(texts, x, y);
    if (!at) return false;
    const auto before = bounds();
    m_whole = false;
    extend_to(texts, *at);
    remember(texts);
    return bounds() != before;
}

bool SelectionModel::select_all(const SelectionTexts& texts) {
    if (texts.count() == 0) return clear();
    const auto before = bounds();
    const size_t last = texts.count() - 1;
    m_anchor = Position{0, 0};
    m_focus = Position{last, run_length(texts, last)};
    m_unit = Unit::Character;
    m_unit_range.reset();
    m_whole = true;
    remember(texts);
    return bounds() != before;
}

std::string SelectionModel::text(const SelectionTexts& texts) const {
    const auto b = bounds();
    if (!b || texts.count() == 0 || b->first == b->second) return {};
    return text_between(texts, b->first, b->second);
}

std::optional<Frame> SelectionModel::selected_bounds(const SelectionTexts& texts) const {
    const auto b = bounds();
    if (!b || texts.count() == 0 || b->first == b->second) return std::nullopt;
    std::optional<Frame> out;
    for (const Piece& piece : pieces_of(texts, b->first, b->second)) {
        const auto r = texts.range_bounds(piece.run, piece.start, piece.end);
        if (!r) continue;
        if (!out) {
            out = *r;
            continue;
        }
        const float left = std::min(out->x, r->x), top = std::min(out->y, r->y);
        const float right = std::max(out->x + out->width, r->x + r->width);
        const float bottom = std::max(out->y + out->height, r->y + r->height);
        out = Frame{left, top, right - left, bottom - top};
    }
    return out;
}

uint32_t SelectionModel::start_offset(const SelectionTexts& texts) const {
    const auto b = bounds();
    if (!b || texts.count() == 0 || b->first == Position{0, 0}) return 0;
    const uint32_t length = utf16_len(text_between(texts, {0, 0}, b->first));
    return length + (b->first.offset == 0 && length > 0 ? 1 : 0);
}

bool SelectionModel::texts_changed(const SelectionTexts& texts) {
    if (!m_anchor || !m_focus) return false;
    if (m_whole) return select_all(texts);
    const auto anchor_run = find_run(texts, m_anchor->run, m_anchor_key);
    const auto focus_run = find_run(texts, m_focus->run, m_focus_key);
    if (!focus_run || !anchor_run) return clear();
    const bool moved = *anchor_run != m_anchor->run || *focus_run != m_focus->run;
    m_anchor->run = *anchor_run;
    m_focus->run = *focus_run;
    if (m_unit_range) {
        const auto s = find_run(texts, m_unit_range->first.run, m_unit_start_key);
        const auto e = find_run(texts, m_unit_range->second.run, m_unit_end_key);
        if (s && e) {
            m_unit_range->first.run = *s;
            m_unit_range->second.run = *e;
        } else {
            m_unit_range.reset();
        }
    }
    const auto before = bounds();
    auto snap_at = [&](Position& p) { p.offset = snap(texts.text(p.run).text, p.offset); };
    snap_at(*m_anchor);
    snap_at(*m_focus);
    if (m_unit_range) {
        snap_at(m_unit_range->first);
        snap_at(m_unit_range->second);
    } else {
        m_unit = Unit::Character;
    }
    remember(texts);
    return moved || bounds() != before;
}

void SelectionModel::remember(const SelectionTexts& texts) {
    auto key_of = [&](const std::optional<Position>& p) -> std::optional<uint64_t> {
        if (!p || p->run >= texts.count()) return std::nullopt;
        return texts.key(p->run);
    };
    m_anchor_key = key_of(m_anchor);
    m_focus_key = key_of(m_focus);
    m_unit_start_key = m_unit_range ? key_of(m_unit_range->first) : std::nullopt;
    m_unit_end_key = m_unit_range ? key_of(m_unit_range->second) : std::nullopt;
}

std::vector<uint64_t> SelectionModel::keys() const {
    std::vector<uint64_t> out;
    if (!m_anchor) return out;
    for (const auto& key : {m_anchor_key, m_focus_key, m_unit_start_key, m_unit_end_key})
        if (key) out.push_back(*key);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<std::vector<uint64_t>> KeptRows::changed(const SelectionModel& model) {
    auto keys = model.keys();
    if (keys == m_keys) return std::nullopt;
    m_keys = keys;
    return keys;
}

}  // namespace kiv_core::selection
