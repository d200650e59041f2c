#include "fixture_style.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace kiv_layout::testing {

namespace {

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\n\r"), e = s.find_last_not_of(" \t\n\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Splits at white space outside parentheses, brackets and quotes.
std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    bool quoted = false;
    for (char c : s) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '(' || c == '[')) ++depth;
        if (!quoted && (c == ')' || c == ']')) --depth;
        if (!quoted && depth == 0 && (c == ' ' || c == '\t' || c == '\n')) {
            if (!cur.empty()) out.push_back(cur), cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::vector<std::string> split_top(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    for (char c : s) {
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == sep && depth == 0) {
            out.push_back(trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    out.push_back(trim(cur));
    return out;
}

std::optional<float> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    float v = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    return v;
}

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<Length> length(const std::string& v) {
    if (v == "auto") return Length::automatic();
    if (v == "min-content") return Length::min_content();
    if (v == "max-content") return Length::max_content();
    if (v == "fit-content") return Length::fit_content();
    if (ends_with(v, "px")) {
        if (auto n = number(v.substr(0, v.size() - 2))) return Length::points(*n);
    }
    if (ends_with(v, "%")) {
        if (auto n = number(v.substr(0, v.size() - 1))) return Length::percent(*n / 100.0f);
    }
    if (auto n = number(v); n && *n == 0) return Length::zero();
    return std::nullopt;
}

std::optional<MinTrackSize> min_track(const std::string& v) {
    if (v == "auto") return MinTrackSize::automatic();
    if (v == "min-content") return MinTrackSize::min_content();
    if (v == "max-content") return MinTrackSize::max_content();
    auto l = length(v);
    if (!l) return std::nullopt;
    if (l->kind == LengthKind::Points) return MinTrackSize::points(l->value);
    if (l->kind == LengthKind::Percent) return MinTrackSize::percent(l->value);
    return std::nullopt;
}

std::optional<MaxTrackSize> max_track(const std::string& v) {
    if (ends_with(v, "fr")) {
        if (auto n = number(v.substr(0, v.size() - 2))) return MaxTrackSize::fr(*n);
        return std::nullopt;
    }
    if (v == "auto") return MaxTrackSize::automatic();
    if (v == "min-content") return MaxTrackSize::min_content();
    if (v == "max-content") return MaxTrackSize::max_content();
    auto l = length(v);
    if (!l) return std::nullopt;
    if (l->kind == LengthKind::Points) return MaxTrackSize::points(l->value);
    if (l->kind == LengthKind::Percent) return MaxTrackSize::percent(l->value);
    return std::nullopt;
}

std::optional<TrackSize> track(const std::string& v) {
    if (v.rfind("minmax(", 0) == 0 && ends_with(v, ")")) {
        auto parts = split_top(v.substr(7, v.size() - 8), ',');
        if (parts.size() != 2) return std::nullopt;
        auto lo = min_track(parts[0]);
        auto hi = max_track(parts[1]);
        if (!lo || !hi) return std::nullopt;
        return TrackSize{*lo, *hi};
    }
    if (v.rfind("fit-content(", 0) == 0 && ends_with(v, ")")) {
        auto l = length(trim(v.substr(12, v.size() - 13)));
        if (!l) return std::nullopt;
        return TrackSize{MinTrackSize::automatic(), l->kind == LengthKind::Percent
                                                        ? MaxTrackSize::fit_content_percent(l->value)
                                                        : MaxTrackSize::fit_content_points(l->value)};
    }
    auto hi = max_track(v);
    if (!hi) return std::nullopt;
    if (hi->kind == MaxTrackKind::Fraction) return TrackSize{MinTrackSize::automatic(), *hi};
    auto lo = min_track(v);
    if (!lo) return std::nullopt;
    return TrackSize{*lo, *hi};
}

LineNames names(const std::string& bracket) {
    LineNames out;
    std::istringstream in(bracket.substr(1, bracket.size() - 2));
    std::string n;
    while (in >> n) out.push_back(n);
    return out;
}

std::optional<GridTemplate> grid_template(const std::string& v) {
    GridTemplate t;
    if (v == "none") return t;
    std::vector<LineNames> groups{{}};
    for (const std::string& w : words(v)) {
        if (w.front() == '[') {
            for (auto& n : names(w)) groups.back().push_back(n);
        } else if (w.rfind("repeat(", 0) == 0) {
            auto parts = split_top(w.substr(7, w.size() - 8), ',');
            if (parts.size() != 2) return std::nullopt;
            GridRepeat r;
            if (parts[0] == "auto-fill")
                r.kind = RepeatKind::AutoFill;
            else if (parts[0] == "auto-fit")
                r.kind = RepeatKind::AutoFit;
            else
                r.count = static_cast<uint16_t>(std::atoi(parts[0].c_str()));
            std::vector<LineNames> inner{{}};
            for (const std::string& iw : words(parts[1])) {
                if (iw.front() == '[') {
                    for (auto& n : names(iw)) inner.back().push_back(n);
                    continue;
                }
                auto tr = track(iw);
                if (!tr) return std::nullopt;
                r.tracks.push_back(*tr);
                inner.emplace_back();
            }
            bool any = false;
            for (auto& g : inner) any |= !g.empty();
            if (any) r.line_names = inner;
            t.tracks.push_back(GridTemplateComponent::repetition(r));
            groups.emplace_back();
        } else {
            auto tr = track(w);
            if (!tr) return std::nullopt;
            t.tracks.push_back(GridTemplateComponent::single(*tr));
            groups.emplace_back();
        }
    }
    bool any = false;
    for (auto& g : groups) any |= !g.empty();
    if (any) t.line_names = groups;
    return t;
}

std::optional<GridPlacement> placement(const std::string& v) {
    if (v == "auto") return GridPlacement::automatic();
    bool span = false;
    std::optional<int> n;
    std::string name;
    for (const std::string& w : words(v)) {
        if (w == "span")
            span = true;
        else if (auto num = number(w))
            n = static_cast<int>(*num);
        else
            name = w;
    }
    if (span)
        return name.empty() ? GridPlacement::span(n.value_or(1))
                            : GridPlacement::named_span(name, n.value_or(1));
    if (!name.empty()) return GridPlacement::named_line(name, n.value_or(0));
    if (n) return GridPlacement::line(*n);
    return std::nullopt;
}

std::optional<Line<GridPlacement>> grid_line(const std::string& v) {
    auto parts = split_top(v, '/');
    auto start = placement(parts[0]);
    if (!start) return std::nullopt;
    if (parts.size() == 1) {
        if (start->kind == GridPlacementKind::NamedLine && start->number == 0)
            return Line<GridPlacement>{*start, *start};
        return Line<GridPlacement>{*start, GridPlacement::automatic()};
    }
    auto end = placement(parts[1]);
    if (!end) return std::nullopt;
    return Line<GridPlacement>{*start, *end};
}

std::optional<std::vector<GridTemplateArea>> template_areas(const std::string& v) {
    std::vector<std::vector<std::string>> rows;
    std::size_t pos = 0;
    while ((pos = v.find('"', pos)) != std::string::npos) {
        std::size_t end = v.find('"', pos + 1);
        if (end == std::string::npos) return std::nullopt;
        std::istringstream in(v.substr(pos + 1, end - pos - 1));
        rows.emplace_back();
        std::string cell;
        while (in >> cell) rows.back().push_back(cell);
        pos = end + 1;
    }
    std::map<std::string, GridTemplateArea> areas;
    std::vector<std::string> order;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const std::string& n = rows[r][c];
            if (n == ".") continue;
            auto it = areas.find(n);
            uint16_t rr = static_cast<uint16_t>(r + 1), cc = static_cast<uint16_t>(c + 1);
            if (it == areas.end()) {
                areas[n] =
                    GridTemplateArea{n, rr, static_cast<uint16_t>(rr + 1), cc, static_cast<uint16_t>(cc + 1)};
                order.push_back(n);
            } else {
                it->second.row_end = std::max<uint16_t>(it->second.row_end, rr + 1);
                it->second.column_end = std::max<uint16_t>(it->second.column_end, cc + 1);
            }
        }
    }
    std::vector<GridTemplateArea> out;
    for (auto& n : order) out.push_back(areas[n]);
    return out;
}

template <typename E>
bool keyword(const std::string& v, std::initializer_list<std::pair<const char*, E>> table, E& out) {
    for (auto& [name, value] : table) {
        if (v == name) {
            out = value;
            return true;
        }
    }
    return false;
}

bool item_alignment(const std::string& v, std::optional<ItemAlignment>& out) {
    ItemAlignment a;
    if (v == "auto") {
        out.reset();
        return true;
    }
    if (!keyword<ItemAlignment>(v,
                                {{"normal", ItemAlignment::Normal},
                                 {"start", ItemAlignment::Start},
                                 {"end", ItemAlignment::End},
                                 {"flex-start", ItemAlignment::FlexStart},
                                 {"flex-end", ItemAlignment::FlexEnd},
                                 {"self-start", ItemAlignment::SelfStart},
                                 {"self-end", ItemAlignment::SelfEnd},
                                 {"center", ItemAlignment::Center},
                                 {"baseline", ItemAlignment::Baseline},
                                 {"stretch", ItemAlignment::Stretch}},
                                a))
        return false;
    out = a;
    return true;
}

bool content_alignment(const std::string& v, std::optional<ContentAlignment>& out) {
    ContentAlignment a;
    if (!keyword<ContentAlignment>(v,
                                   {{"normal", ContentAlignment::Normal},
                                    {"start", ContentAlignment::Start},
                                    {"end", ContentAlignment::End},
                                    {"flex-start", ContentAlignment::FlexStart},
                                    {"flex-end", ContentAlignment::FlexEnd},
                                    {"center", ContentAlignment::Center},
                                    {"stretch", ContentAlignment::Stretch},
                                    {"space-between", ContentAlignment::SpaceBetween},
                                    {"space-evenly", ContentAlignment::SpaceEvenly},
                                    {"space-around", ContentAlignment::SpaceAround}},
                                   a))
        return false;
    out = a;
    return true;
}

// margin/padding/inset shorthands: 1 to 4 values, top right bottom left.
bool four_sides(const std::string& v, Rect<Length>& rect) {
    std::vector<Length> ls;
    for (const std::string& w : words(v)) {
        auto l = length(w);
        if (!l) return false;
        ls.push_back(*l);
    }
    if (ls.empty() || ls.size() > 4) return false;
    Length t = ls[0], r = ls.size() > 1 ? ls[1] : t, b = ls.size() > 2 ? ls[2] : t,
           l = ls.size() > 3 ? ls[3] : r;
    rect = {l, r, t, b};
    return true;
}

// The width out of a border shorthand ("5px solid").
std::optional<Length> border_width(const std::string& v) {
    for (const std::string& w : words(v))
        if (auto l = length(w)) return l;
    return std::nullopt;
}

bool apply(Style& s, const std::string& p, const std::string& v) {
    auto set_len = [&](Length& field) {
        auto l = length(v);
        if (!l) return false;
        field = *l;
        return true;
    };
    if (p == "display")
        return keyword<Display>(v,
                                {{"block", Display::Block},
                                 {"flow-root", Display::FlowRoot},
                                 {"flex", Display::Flex},
                                 {"grid", Display::Grid},
                                 {"none", Display::None}},
                                s.display);
    if (p == "position")
        return keyword<Position>(v,
                                 {{"static", Position::Static},
                                  {"relative", Position::Relative},
                                  {"absolute", Position::Absolute},
                                  {"fixed", Position::Fixed}},
                                 s.position);
    if (p == "box-sizing")
        return keyword<BoxSizing>(
            v, {{"border-box", BoxSizing::BorderBox}, {"content-box", BoxSizing::ContentBox}}, s.box_sizing);
    if (p == "direction")
        return keyword<Direction>(v, {{"ltr", Direction::Ltr}, {"rtl", Direction::Rtl}}, s.direction);
    if (p == "overflow") {
        Overflow o;
        if (!keyword<Overflow>(v,
                               {{"visible", Overflow::Visible},
                                {"clip", Overflow::Clip},
                                {"hidden", Overflow::Hidden},
                                {"scroll", Overflow::Scroll}},
                               o))
            return false;
        s.overflow = {o, o};
        // The headless browser's scroll bars overlay the content and take no room.
        s.scrollbar_width_mut() = 0.0f;
        return true;
    }
    if (p == "width") return set_len(s.size.width);
    if (p == "height") return set_len(s.size.height);
    if (p == "min-width") return set_len(s.min_size.width);
    if (p == "min-height") return set_len(s.min_size.height);
    if (p == "max-width" || p == "max-height") {
        Length& field = p == "max-width" ? s.max_size_mut().width : s.max_size_mut().height;
        if (v == "none") {
            field = Length::automatic();
            return true;
        }
        return set_len(field);
    }
    if (p == "aspect-ratio") {
        auto parts = split_top(v, '/');
        auto a = number(parts[0]);
        auto b = parts.size() > 1 ? number(parts[1]) : std::optional<float>(1.0f);
        if (!a || !b) return false;
        s.aspect_ratio_mut() = *a / *b;
        return true;
    }
    if (p == "left") return set_len(s.inset_mut().left);
    if (p == "right") return set_len(s.inset_mut().right);
    if (p == "top") return set_len(s.inset_mut().top);
    if (p == "bottom") return set_len(s.inset_mut().bottom);
    if (p == "inset") return four_sides(v, s.inset_mut());
    if (p == "margin") return four_sides(v, s.margin);
    if (p == "margin-left") return set_len(s.margin.left);
    if (p == "margin-right") return set_len(s.margin.right);
    if (p == "margin-top") return set_len(s.margin.top);
    if (p == "margin-bottom") return set_len(s.margin.bottom);
    if (p == "padding") return four_sides(v, s.padding);
    if (p == "padding-left") return set_len(s.padding.left);
    if (p == "padding-right") return set_len(s.padding.right);
    if (p == "padding-top") return set_len(s.padding.top);
    if (p == "padding-bottom") return set_len(s.padding.bottom);
    if (p == "border" || p == "border-width") {
        auto l = p == "border" ? border_width(v) : length(v);
        if (!l) return false;
        s.border = {*l, *l, *l, *l};
        return true;
    }
    for (auto [name, side] : {std::pair{"left", &Rect<Length>::left}, std::pair{"right", &Rect<Length>::right},
                              std::pair{"top", &Rect<Length>::top}, std::pair{"bottom", &Rect<Length>::bottom}}) {
        if (p == std::string("border-") + name || p == std::string("border-") + name + "-width") {
            auto l = border_width(v);
            if (!l) return false;
            s.border.*side = *l;
            return true;
        }
    }
    if (p == "gap") {
        auto ws = words(v);
        auto a = length(ws[0]);
        auto b = ws.size() > 1 ? length(ws[1]) : a;
        if (!a || !b) return false;
        s.gap = {*b, *a};
        return true;
    }
    if (p == "row-gap") return set_len(s.gap.height);
    if (p == "column-gap") return set_len(s.gap.width);
    if (p == "align-items") return item_alignment(v, s.align_items);
    if (p == "align-self") return item_alignment(v, s.align_self);
    if (p == "justify-items") return item_alignment(v, s.justify_items);
    if (p == "justify-self") return item_alignment(v, s.justify_self);
    if (p == "align-content") return content_alignment(v, s.align_content);
    if (p == "justify-content") return content_alignment(v, s.justify_content);
    if (p == "flex-direction")
        return keyword<FlexDirection>(v,
                                      {{"row", FlexDirection::Row},
                                       {"column", FlexDirection::Column},
                                       {"row-reverse", FlexDirection::RowReverse},
                                       {"column-reverse", FlexDirection::ColumnReverse}},
                                      s.flex_direction);
    if (p == "flex-wrap")
        return keyword<FlexWrap>(
            v,
            {{"nowrap", FlexWrap::NoWrap}, {"wrap", FlexWrap::Wrap}, {"wrap-reverse", FlexWrap::WrapReverse}},
            s.flex_wrap);
    if (p == "flex-grow") return (bool)(number(v) && (s.flex_grow = *number(v), true));
    if (p == "flex-shrink") return (bool)(number(v) && (s.flex_shrink = *number(v), true));
    if (p == "flex-basis") return set_len(s.flex_basis);
    if (p == "order") return (bool)(number(v) && (s.order_mut() = static_cast<int32_t>(*number(v)), true));
    if (p == "flex") {
        auto ws = words(v);
        if (v == "none") {
            s.flex_grow = 0, s.flex_shrink = 0, s.flex_basis = Length::automatic();
            return true;
        }
        if (v == "auto") {
            s.flex_grow = 1, s.flex_shrink = 1, s.flex_basis = Length::automatic();
            return true;
        }
        auto g = number(ws[0]);
        if (!g) return false;
        s.flex_grow = *g;
        s.flex_shrink = 1;
        s.flex_basis = Length::zero();
        for (std::size_t i = 1; i < ws.size(); ++i) {
            if (auto n = number(ws[i]); n && i == 1)
                s.flex_shrink = *n;
            else if (auto l = length(ws[i]))
                s.flex_basis = *l;
            else
                return false;
        }
        return true;
    }
    if (p == "grid-template-columns" || p == "grid-template-rows") {
        auto t = grid_template(v);
        if (!t) return false;
        (p == "grid-template-columns" ? s.grid_template_columns_mut() : s.grid_template_rows_mut()) = *t;
        return true;
    }
    if (p == "grid-auto-columns" || p == "grid-auto-rows") {
        std::vector<TrackSize> list;
        for (const std::string& w : words(v)) {
            auto t = track(w);
            if (!t) return false;
            list.push_back(*t);
        }
        (p == "grid-auto-columns" ? s.grid_auto_columns_mut() : s.grid_auto_rows_mut()) = list;
        return true;
    }
    if (p == "grid-auto-flow") {
        bool column = v.find("column") != std::string::npos, dense = v.find("dense") != std::string::npos;
        s.grid_auto_flow_mut() = column ? (dense ? GridAutoFlow::ColumnDense : GridAutoFlow::Column)
                                  : (dense ? GridAutoFlow::RowDense : GridAutoFlow::Row);
        return true;
    }
    if (p == "grid-row" || p == "grid-column") {
        auto l = grid_line(v);
        if (!l) return false;
        (p == "grid-row" ? s.grid_row_mut() : s.grid_column_mut()) = *l;
        return true;
    }
    if (p == "grid-area") {
        // A single area name: both axes start and end at the area's lines.
        auto pl = placement(v);
        if (!pl || pl->kind != GridPlacementKind::NamedLine) return false;
        s.grid_row_mut() = {*pl, *pl};
        s.grid_column_mut() = {*pl, *pl};
        return true;
    }
    using PlacementEnd = GridPlacement Line<GridPlacement>::*;
    for (auto [name, row, end] : {std::tuple{"grid-row-start", true, PlacementEnd{&Line<GridPlacement>::start}},
                                  std::tuple{"grid-row-end", true, PlacementEnd{&Line<GridPlacement>::end}},
                                  std::tuple{"grid-column-start", false, PlacementEnd{&Line<GridPlacement>::start}},
                                  std::tuple{"grid-column-end", false, PlacementEnd{&Line<GridPlacement>::end}}}) {
        if (p == name) {
            auto pl = placement(v);
            if (!pl) return false;
            (row ? s.grid_row_mut() : s.grid_column_mut()).*end = *pl;
            return true;
        }
    }
    if (p == "grid-template-areas") {
        auto a = template_areas(v);
        if (!a) return false;
        s.grid_template_areas_mut() = *a;
        return true;
    }
    return false;
}

}  // namespace

std::string apply_inline_style(Style& style, const std::string& css) {
    std::size_t pos = 0;
    while (pos < css.size()) {
        std::size_t end = css.find(';', pos);
        if (end == std::string::npos) end = css.size();
        std::string decl = trim(css.substr(pos, end - pos));
        pos = end + 1;
        if (decl.empty()) continue;
        std::size_t colon = decl.find(':');
        if (colon == std::string::npos) return "no colon in \"" + decl + "\"";
        std::string prop = trim(decl.substr(0, colon)), value = trim(decl.substr(colon + 1));
        if (!apply(style, prop, value)) return "cannot read \"" + decl + "\"";
    }
    return {};
}

}  // namespace kiv_layout::testing
