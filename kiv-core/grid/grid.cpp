#include "kiv-core/grid/grid.h"

#include "kiv-core/css/number.h"
#include "kiv-core/css/tokens.h"
#include "kiv-core/text/unicode.h"
#include "kiv-core/text/white_space.h"

#include <limits>

namespace kiv_core::grid {

using kiv_layout::GridPlacement;
using kiv_layout::GridTemplate;
using kiv_layout::GridTemplateComponent;
using kiv_layout::MaxTrackSize;
using kiv_layout::MinTrackSize;
using kiv_layout::TrackSize;
using text::trim;

namespace {

std::optional<float> percent(std::string_view t) {
    if (t.empty() || t.back() != '%') return std::nullopt;
    auto n = css::parse_finite_f32(trim(t.substr(0, t.size() - 1)));
    if (!n) return std::nullopt;
    return *n / 100.0f;
}

// Reads the words of a track list: bracket words add names to the last group; every other word
// is handed to `on_track` and opens a new group.
template <typename OnTrack>
bool read_track_words(const std::vector<std::string_view>& words, std::vector<kiv_layout::LineNames>& groups,
                      OnTrack on_track) {
    for (std::string_view w : words) {
        if (w.starts_with("[")) {
            if (w.size() < 2 || w.back() != ']') return false;
            auto names = line_names(w.substr(1, w.size() - 2));
            if (!names) return false;
            auto& group = groups.back();
            group.insert(group.end(), names->begin(), names->end());
            continue;
        }
        if (!on_track(w)) return false;
        groups.emplace_back();
    }
    return true;
}

bool all_empty(const std::vector<kiv_layout::LineNames>& groups) {
    for (const auto& g : groups) {
        if (!g.empty()) return false;
    }
    return true;
}

std::optional<kiv_layout::GridRepeat> repetition(std::string_view word) {
    constexpr std::string_view PREFIX = "repeat(";
    if (word.size() <= PREFIX.size() || word.back() != ')') return std::nullopt;
    std::string_view inside = word.substr(PREFIX.size(), word.size() - PREFIX.size() - 1);
    size_t comma = inside.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view count = trim(inside.substr(0, comma));
    kiv_layout::GridRepeat rep;
    if (count == "auto-fill") {
        rep.kind = kiv_layout::RepeatKind::AutoFill;
    } else if (count == "auto-fit") {
        rep.kind = kiv_layout::RepeatKind::AutoFit;
    } else {
        std::string_view digits = count.starts_with("+") ? count.substr(1) : count;
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        uint32_t n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + uint32_t(c - '0');
        }
        if (n == 0 || n > 65535) return std::nullopt;
        rep.kind = kiv_layout::RepeatKind::Count;
        rep.count = uint16_t(n);
    }
    std::vector<kiv_layout::LineNames> groups(1);
    bool ok = read_track_words(css::words(inside.substr(comma + 1)), groups, [&](std::string_view w) {
        auto t = track(w);
        if (!t) return false;
        rep.tracks.push_back(*t);
        return true;
    });
    if (!ok || rep.tracks.empty()) return std::nullopt;
    if (!all_empty(groups)) rep.line_names = std::move(groups);
    return rep;
}

std::optional<int32_t> small_integer(std::string_view w) {
    std::string_view digits = w;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    auto v = css::parse_integer(w);
    if (!v || *v < std::numeric_limits<int16_t>::min() || *v > std::numeric_limits<int16_t>::max()) {
        return std::nullopt;
    }
    return int32_t(*v);
}

}  // namespace

std::optional<MinTrackSize> min_track(std::string_view input) {
    std::string_view t = trim(input);
    if (t == "auto") return MinTrackSize::automatic();
    if (t == "min-content") return MinTrackSize::min_content();
    if (t == "max-content") return MinTrackSize::max_content();
    if (!t.empty() && t.back() == '%') {
        auto p = percent(t);
        if (!p) return std::nullopt;
        return MinTrackSize::percent(*p);
    }
    auto len = css::length(t);
    if (!len) return std::nullopt;
    return MinTrackSize::points(*len);
}

std::optional<MaxTrackSize> max_track(std::string_view input) {
    std::string_view t = trim(input);
    if (t.size() >= 2 && t.ends_with("fr")) {
        auto n = css::parse_finite_f32(trim(t.substr(0, t.size() - 2)));
        if (!n) return std::nullopt;
        return MaxTrackSize::fr(*n);
    }
    if (t == "auto") return MaxTrackSize::automatic();
    if (t == "min-content") return MaxTrackSize::min_content();
    if (t == "max-content") return MaxTrackSize::max_content();
    if (!t.empty() && t.back() == '%') {
        auto p = percent(t);
        if (!p) return std::nullopt;
        return MaxTrackSize::percent(*p);
    }
    auto len = css::length(t);
    if (!len) return std::nullopt;
    return MaxTrackSize::points(*len);
}

std::optional<TrackSize> track(std::string_view input) {
    std::string_view t = trim(input);
    if (t.size() > 6 && t.starts_with("minmax(")) {
        if (t.back() != ')') return std::nullopt;
        auto parts = css::split_top(t.substr(7, t.size() - 8), ',');
        if (parts.size() != 2) return std::nullopt;
        auto lo = min_track(parts[0]);
        auto hi = max_track(parts[1]);
        if (!lo || !hi) return std::nullopt;
        return TrackSize::minmax(*lo, *hi);
    }
    if (t.size() > 11 && t.starts_with("fit-content(")) {
        if (t.back() != ')') return std::nullopt;
        std::string_view inside = trim(t.substr(12, t.size() - 13));
        if (!inside.empty() && inside.back() == '%') {
            auto p = percent(inside);
            if (!p) return std::nullopt;
            return TrackSize::minmax(MinTrackSize::automatic(), MaxTrackSize::fit_content_percent(*p));
        }
        auto len = css::length(inside);
        if (!len) return std::nullopt;
        return TrackSize::minmax(MinTrackSize::automatic(), MaxTrackSize::fit_content_points(*len));
    }
    auto hi = max_track(t);
    if (!hi) return std::nullopt;
    if (hi->kind == kiv_layout::MaxTrackKind::Fraction) return TrackSize::minmax(MinTrackSize::automatic(), *hi);
    auto lo = min_track(t);
    if (!lo) return std::nullopt;
    return TrackSize::minmax(*lo, *hi);
}

std::optional<std::string_view> ident(std::string_view t) {
    if (t.empty() || t == "span" || t == "auto") return std::nullopt;
    const text::Utf8Char lead = text::read_utf8(t, 0);
    if (!lead.valid) return std::nullopt;
    size_t first_len = lead.length;
    char32_t first = lead.code_point;
    bool start_ok = (first < 0x80 && ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) ||
                    first == '_' || (first >= 0xAA && text::is_alphabetic(first));
    if (first == '-') {
        if (t.size() < 2) return std::nullopt;
        start_ok = !(t[1] >= '0' && t[1] <= '9');
    }
    if (!start_ok) return std::nullopt;
    size_t i = first_len;
    while (i < t.size()) {
        const text::Utf8Char ch = text::read_utf8(t, i);
        if (!ch.valid) return std::nullopt;
        const char32_t c = ch.code_point;
        if (!(c == '-' || c == '_' || text::is_alphanumeric(c))) return std::nullopt;
        i += ch.length;
    }
    return t;
}

std::optional<std::vector<std::string>> line_names(std::string_view inside) {
    std::vector<std::string> out;
    for (std::string_view w : text::split_white_space(inside)) {
        if (!ident(w)) return std::nullopt;
        out.emplace_back(w);
    }
    return out;
}

std::optional<GridTemplate> template_value(std::string_view input) {
    std::string_view t = trim(input);
    GridTemplate out;
    if (t.empty() || t == "none") return out;
    std::vector<kiv_layout::LineNames> groups(1);
    bool ok = read_track_words(css::words(t), groups, [&](std::string_view w) {
        if (w.starts_with("repeat(")) {
            auto rep = repetition(w);
            if (!rep) return false;
            out.tracks.push_back(GridTemplateComponent::repetition(std::move(*rep)));
            return true;
        }
        auto tr = track(w);
        if (!tr) return false;
        out.tracks.push_back(GridTemplateComponent::single(*tr));
        return true;
    });
    if (!ok) return std::nullopt;
    if (!all_empty(groups)) out.line_names = std::move(groups);
    return out;
}

GridTemplate equal_tracks(uint16_t count) {
    kiv_layout::GridRepeat rep;
    rep.kind = kiv_layout::RepeatKind::Count;
    rep.count = count;
    rep.tracks.push_back(TrackSize::minmax(MinTrackSize::points(0.0f), MaxTrackSize::fr(1.0f)));
    GridTemplate out;
    out.tracks.push_back(GridTemplateComponent::repetition(std::move(rep)));
    return out;
}

std::optional<kiv_layout::GridAutoFlow> auto_flow(std::string_view text) {
    bool column = false, dense = false;
    for (std::string_view w : css::words(text)) {
        if (w == "column") column = true;
        else if (w == "dense") dense = true;
        else if (w != "row") return std::nullopt;
    }
    using F = kiv_layout::GridAutoFlow;
    return column ? (dense ? F::ColumnDense : F::Column) : (dense ? F::RowDense : F::Row);
}

std::optional<GridPlacement> placement(std::string_view input) {
    std::string_view t = trim(input);
    if (t == "auto") return GridPlacement::automatic();
    bool span = false;
    std::optional<int32_t> number;
    std::optional<std::string_view> name;
    auto w = text::split_white_space(t);
    if (w.empty()) return std::nullopt;
    for (std::string_view word : w) {
        if (word == "span" && !span) {
            span = true;
        } else if (auto n = small_integer(word)) {
            if (number || *n == 0) return std::nullopt;
            number = *n;
        } else {
            if (name || !ident(word)) return std::nullopt;
            name = word;
        }
    }
    if (span) {
        if (number && *number <= 0) return std::nullopt;
        if (number && !name) return GridPlacement::span(*number);
        if (name) return GridPlacement::named_span(std::string(*name), number.value_or(1));
        return std::nullopt;
    }
    if (number) {
        return name ? GridPlacement::named_line(std::string(*name), *number) : GridPlacement::line(*number);
    }
    if (name) return GridPlacement::named_line(std::string(*name), 0);
    return std::nullopt;
}

std::optional<std::pair<GridPlacement, GridPlacement>> line(std::string_view text) {
    size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        auto start = placement(text.substr(0, slash));
        auto end = placement(text.substr(slash + 1));
        if (!start || !end) return std::nullopt;
        return std::pair{*start, *end};
    }
    auto start = placement(text);
    if (!start) return std::nullopt;
    GridPlacement end = GridPlacement::automatic();
    if (start->kind == kiv_layout::GridPlacementKind::NamedLine && start->number == 0) end = *start;
    return std::pair{*start, end};
}

std::optional<std::vector<TrackSize>> auto_tracks(std::string_view text) {
    std::vector<TrackSize> out;
    for (std::string_view w : css::words(text)) {
        auto t = track(w);
        if (!t) return std::nullopt;
        out.push_back(*t);
    }
    return out;
}

}  // namespace kiv_core::grid
