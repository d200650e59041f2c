#include "kiv-core/classes/variants.h"

#include "kiv-core/classes/css_bridge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kiv_core::classes {
namespace {

enum class Effect : uint8_t {
    Selection,
    Placeholder,
    Position,
    State,
    NotState,
    ReducedMotion,
    Landscape,
    Rtl,
    Dark,
    FinePointer,
    Platform,
    Terminal,
};

struct KeywordVariant {
    std::string_view name;
    Effect effect;
    uint16_t arg;  // the bit to add, or the boolean / platform value to set
    uint16_t code;
};

// The keyword variants with the condition field each sets and its ranking code. Codes order rules:
// structural markers first, then position, interaction states, preferences, environment.
constexpr std::array<KeywordVariant, 36> KEYWORD_VARIANTS{{
    {"selection", Effect::Selection, 1, 10},
    {"placeholder", Effect::Placeholder, 1, 11},
    {"first", Effect::Position, position::FIRST, 20},
    {"last", Effect::Position, position::LAST, 21},
    {"only", Effect::Position, position::ONLY, 22},
    {"odd", Effect::Position, position::ODD, 23},
    {"even", Effect::Position, position::EVEN, 24},
    {"checked", Effect::State, state::CHECKED, 30},
    {"indeterminate", Effect::State, state::INDETERMINATE, 31},
    {"selected", Effect::State, state::SELECTED, 32},
    {"focus-within", Effect::State, state::FOCUS_WITHIN, 33},
    {"hover", Effect::State, state::HOVERED, 34},
    {"focus", Effect::State, state::FOCUSED, 35},
    {"focus-visible", Effect::State, state::FOCUS_VISIBLE, 36},
    {"active", Effect::State, state::ACTIVE, 37},
    {"enabled", Effect::NotState, state::DISABLED, 38},
    {"disabled", Effect::State, state::DISABLED, 39},
    {"aria-busy", Effect::State, state::BUSY, 40},
    {"aria-checked", Effect::State, state::CHECKED, 41},
    {"aria-expanded", Effect::State, state::EXPANDED, 42},
    {"aria-invalid", Effect::State, state::INVALID, 43},
    {"aria-pressed", Effect::State, state::PRESSED, 44},
    {"aria-selected", Effect::State, state::SELECTED, 45},
    {"motion-safe", Effect::ReducedMotion, 0, 47},
    {"motion-reduce", Effect::ReducedMotion, 1, 48},
    {"portrait", Effect::Landscape, 0, 60},
    {"landscape", Effect::Landscape, 1, 61},
    {"ltr", Effect::Rtl, 0, 62},
    {"rtl", Effect::Rtl, 1, 63},
    {"dark", Effect::Dark, 1, 64},
    {"pointer-coarse", Effect::FinePointer, 0, 65},
    {"pointer-fine", Effect::FinePointer, 1, 66},
    {"ios", Effect::Platform, 0, 70},
    {"android", Effect::Platform, 1, 71},
    {"web", Effect::Platform, 2, 72},
    {"terminal", Effect::Terminal, 1, 73},
}};

constexpr uint16_t DATA_CODE = 46;
constexpr uint16_t GROUP_CODE = 1;
constexpr uint16_t MAX_WIDTH_CODE = 50;
constexpr uint16_t MIN_WIDTH_CODE = 51;

// The interaction states a group variant may test on its group.
constexpr std::array<std::string_view, 15> GROUP_STATES{
    "hover",        "focus",         "active",        "checked",       "disabled",
    "selected",     "aria-busy",     "focus-within",  "aria-checked",  "aria-invalid",
    "aria-pressed", "focus-visible", "indeterminate", "aria-expanded", "aria-selected",
};

const KeywordVariant* find_keyword(std::string_view name) {
    for (const KeywordVariant& v : KEYWORD_VARIANTS) {
        if (v.name == name) return &v;
    }
    return nullptr;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_data_name(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'; });
}

void add_once(std::vector<std::string>& names, std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

void apply_keyword(const KeywordVariant& v, Condition& c) {
    switch (v.effect) {
    case Effect::Selection: c.selection = true; break;
    case Effect::Placeholder: c.placeholder = true; break;
    case Effect::Position: c.position |= uint8_t(v.arg); break;
    case Effect::State: c.states |= v.arg; break;
    case Effect::NotState: c.not_states |= v.arg; break;
    case Effect::ReducedMotion: c.reduced_motion = v.arg != 0; break;
    case Effect::Landscape: c.landscape = v.arg != 0; break;
    case Effect::Rtl: c.rtl = v.arg != 0; break;
    case Effect::Dark: c.dark = v.arg != 0; break;
    case Effect::FinePointer: c.fine_pointer = v.arg != 0; break;
    case Effect::Platform: c.platform = uint8_t(v.arg); break;
    case Effect::Terminal: c.terminal = v.arg != 0; break;
    }
}

bool apply_group(std::string_view rest, Condition& c, Rank& rank) {
    std::string_view inner = rest;
    std::string_view name;
    if (auto slash = rest.find('/'); slash != std::string_view::npos) {
        inner = rest.substr(0, slash);
        name = rest.substr(slash + 1);
    }
    // One group per class: a second, different group name makes the token unreadable.
    if (c.group && *c.group != name) return false;
    uint16_t inner_code = 0;
    if (inner.starts_with("data-")) {
        std::string_view data = inner.substr(5);
        if (!is_data_name(data)) return false;
        add_once(c.group_data, data);
        inner_code = DATA_CODE;
    } else {
        if (std::find(GROUP_STATES.begin(), GROUP_STATES.end(), inner) == GROUP_STATES.end()) return false;
        const KeywordVariant* v = find_keyword(inner);
        c.group_states |= v->arg;
        inner_code = v->code;
    }
    c.group = std::string(name);
    rank.add(Key{GROUP_CODE, 0, inner_code, std::string(name)});
    return true;
}

struct Bound {
    float pixels;
    uint8_t unit;
    int64_t value;
};

std::optional<Bound> arbitrary_bound(std::string_view text) {
    std::string_view inside = text.substr(1, text.size() - 2);
    while (!inside.empty() && is_ascii_space(inside.front())) inside.remove_prefix(1);
    while (!inside.empty() && is_ascii_space(inside.back())) inside.remove_suffix(1);
    size_t digits = 0;
    while (digits < inside.size() &&
           ((inside[digits] >= '0' && inside[digits] <= '9') || inside[digits] == '.')) {
        ++digits;
    }
    std::string_view unit_text = inside.substr(digits);
    uint8_t unit;
    if (unit_text.empty())
        unit = 0;
    else if (unit_text == "pt")
        unit = 1;
    else if (unit_text == "px")
        unit = 2;
    else if (unit_text == "rem")
        unit = 3;
    else
        return std::nullopt;
    std::optional<float> number = css_number(inside.substr(0, digits));
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // The bound itself is read as a CSS length, whose rem is the fixed 16 pixels: an application
    // theme's rem size does not move written breakpoints.
    std::optional<float> pixels = css_length(inside);
    if (!pixels) return std::nullopt;
    return Bound{*pixels, unit, round_half_away(double(*number) * 1000.0)};
}

bool apply_width(std::string_view variant, std::span<const Breakpoint> breakpoints, float rem, Condition& c,
                 Rank& rank) {
    bool upper = false;
    std::string_view rest = variant;
    if (rest.starts_with("max-")) {
        upper = true;
        rest.remove_prefix(4);
    } else if (rest.starts_with("min-")) {
        rest.remove_prefix(4);
    }
    Bound bound{};
    if (rest.size() > 1 && rest.front() == '[' && rest.back() == ']') {
        std::optional<Bound> read = arbitrary_bound(rest);
        if (!read) return false;
        bound = *read;
    } else {
        auto it = std::find_if(breakpoints.begin(), breakpoints.end(),
                               [&](const Breakpoint& b) { return b.name == rest; });
        if (it == breakpoints.end()) return false;
        bound.pixels = it->width;
        if (it->rem) {
            bound.unit = 3;
            bound.value = round_half_away(double(it->width) / double(rem) * 1000.0);
        } else {
            bound.unit = 2;
            bound.value = round_half_away(double(it->width) * 1000.0);
        }
    }
    if (upper) {
        c.max_width = c.max_width ? std::min(*c.max_width, bound.pixels) : bound.pixels;
        rank.add(Key{MAX_WIDTH_CODE, bound.unit, -bound.value, std::nullopt});
    } else {
        c.min_width = c.min_width ? std::max(*c.min_width, bound.pixels) : bound.pixels;
        rank.add(Key{MIN_WIDTH_CODE, bound.unit, bound.value, std::nullopt});
    }
    return true;
}

}  // namespace

int64_t round_half_away(double value) {
    // Bounds come from class strings and application themes: a huge width, or a breakpoint divided
    // by a zero rem size, must rank last rather than overflow the key. Symmetric limits keep the
    // negated upper-bound key representable.
    constexpr double LIMIT = 9223372036854775807.0;  // 2^63
    if (std::isnan(value)) return 0;
    if (value >= LIMIT) return std::numeric_limits<int64_t>::max();
    if (value <= -LIMIT) return -std::numeric_limits<int64_t>::max();
    return int64_t(std::round(value));
}

std::vector<std::string_view> split_tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i])) ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

std::vector<std::string_view> split_segments(std::string_view token) {
    std::vector<std::string_view> segments;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        if (c == '(' || c == '[')
            ++depth;
        else if (c == ')' || c == ']')
            --depth;
        else if (c == ':' && depth == 0) {
            segments.push_back(token.substr(start, i - start));
            start = i + 1;
        }
    }
    segments.push_back(token.substr(start));
    return segments;
}

bool strip_important(std::string_view& utility) {
    if (utility.starts_with('!')) {
        utility.remove_prefix(1);
        return true;
    }
    if (utility.ends_with('!')) {
        utility.remove_suffix(1);
        return true;
    }
    return false;
}

std::optional<std::string_view> group_marker(std::string_view utility) {
    if (utility == "group") return std::string_view{};
    if (utility.size() >= 6 && utility.starts_with("group/")) return utility.substr(6);
    return std::nullopt;
}

uint16_t keyword_variant_code(std::string_view variant) {
    const KeywordVariant* v = find_keyword(variant);
    return v ? v->code : 0;
}

bool apply_variant(std::string_view variant, std::span<const Breakpoint> breakpoints, float rem,
                   Condition& condition, Rank& rank) {
    if (const KeywordVariant* v = find_keyword(variant)) {
        apply_keyword(*v, condition);
        rank.add(Key{v->code, 0, 0, std::nullopt});
        return true;
    }
    // A variant that does not fit a form is tried as the next form; in the end it is looked up as a
    // breakpoint name, which fails unless the theme happens to define that name.
    if (variant.starts_with("data-") && is_data_name(variant.substr(5))) {
        std::string_view name = variant.substr(5);
        add_once(condition.data, name);
        rank.add(Key{DATA_CODE, 0, 0, std::string(name)});
        return true;
    }
    if (variant.starts_with("group-") && apply_group(variant.substr(6), condition, rank)) return true;
    return apply_width(variant, breakpoints, rem, condition, rank);
}

}  // namespace kiv_core::classes
