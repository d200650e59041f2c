#include "kiv-base/theme/theme.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kiv-core/css/number.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/fatal.h"
#include "kiv-core/style/color.h"
#include "kiv-core/text/white_space.h"

namespace kiv_base::theme {

using kiv_core::color::Hsla;
using Json = kiv_core::element::Json;

const std::array<std::string_view, COLOR_COUNT> COLOR_TOKENS = {
    "background",
    "foreground",
    "card",
    "card-foreground",
    "popover",
    "popover-foreground",
    "primary",
    "primary-foreground",
    "secondary",
    "secondary-foreground",
    "muted",
    "muted-foreground",
    "accent",
    "accent-foreground",
    "destructive",
    "border",
    "input",
    "ring",
    "chart-1",
    "chart-2",
    "chart-3",
    "chart-4",
    "chart-5",
    "sidebar",
    "sidebar-foreground",
    "sidebar-primary",
    "sidebar-primary-foreground",
    "sidebar-accent",
    "sidebar-accent-foreground",
    "sidebar-border",
    "sidebar-ring",
};

namespace {

constexpr std::array<AdaptiveColor Theme::*, COLOR_COUNT> COLOR_FIELDS = {
    &Theme::background,
    &Theme::foreground,
    &Theme::card,
    &Theme::card_foreground,
    &Theme::popover,
    &Theme::popover_foreground,
    &Theme::primary,
    &Theme::primary_foreground,
    &Theme::secondary,
    &Theme::secondary_foreground,
    &Theme::muted,
    &Theme::muted_foreground,
    &Theme::accent,
    &Theme::accent_foreground,
    &Theme::destructive,
    &Theme::border,
    &Theme::input,
    &Theme::ring,
    &Theme::chart_1,
    &Theme::chart_2,
    &Theme::chart_3,
    &Theme::chart_4,
    &Theme::chart_5,
    &Theme::sidebar,
    &Theme::sidebar_foreground,
    &Theme::sidebar_primary,
    &Theme::sidebar_primary_foreground,
    &Theme::sidebar_accent,
    &Theme::sidebar_accent_foreground,
    &Theme::sidebar_border,
    &Theme::sidebar_ring,
};

// The theme the library ships.
constexpr std::string_view DEFAULT_THEME = R"json({
  "name": "Default",
  "cssVars": {
    "theme": { "radius": "0.625rem" },
    "light": {
      "background": "oklch(1 0 0)",
      "foreground": "oklch(0.145 0 0)",
      "card": "oklch(1 0 0)",
      "card-foreground": "oklch(0.145 0 0)",
      "popover": "oklch(1 0 0)",
      "popover-foreground": "oklch(0.145 0 0)",
      "primary": "oklch(0.205 0 0)",
      "primary-foreground": "oklch(0.985 0 0)",
      "secondary": "oklch(0.97 0 0)",
      "secondary-foreground": "oklch(0.205 0 0)",
      "muted": "oklch(0.97 0 0)",
      "muted-foreground": "oklch(0.556 0 0)",
      "accent": "oklch(0.97 0 0)",
      "accent-foreground": "oklch(0.205 0 0)",
      "destructive": "oklch(0.577 0.245 27.325)",
      "border": "oklch(0.922 0 0)",
      "input": "oklch(0.922 0 0)",
      "ring": "oklch(0.708 0 0)",
      "chart-1": "oklch(0.87 0 0)",
      "chart-2": "oklch(0.556 0 0)",
      "chart-3": "oklch(0.439 0 0)",
      "chart-4": "oklch(0.371 0 0)",
      "chart-5": "oklch(0.269 0 0)",
      "sidebar": "oklch(0.985 0 0)",
      "sidebar-foreground": "oklch(0.145 0 0)",
      "sidebar-primary": "oklch(0.205 0 0)",
      "sidebar-primary-foreground": "oklch(0.985 0 0)",
      "sidebar-accent": "oklch(0.97 0 0)",
      "sidebar-accent-foreground": "oklch(0.205 0 0)",
      "sidebar-border": "oklch(0.922 0 0)",
      "sidebar-ring": "oklch(0.708 0 0)"
    },
    "dark": {
      "background": "oklch(0.145 0 0)",
      "foreground": "oklch(0.985 0 0)",
      "card": "oklch(0.205 0 0)",
      "card-foreground": "oklch(0.985 0 0)",
      "popover": "oklch(0.205 0 0)",
      "popover-foreground": "oklch(0.985 0 0)",
      "primary": "oklch(0.922 0 0)",
      "primary-foreground": "oklch(0.205 0 0)",
      "secondary": "oklch(0.269 0 0)",
      "secondary-foreground": "oklch(0.985 0 0)",
      "muted": "oklch(0.269 0 0)",
      "muted-foreground": "oklch(0.708 0 0)",
      "accent": "oklch(0.269 0 0)",
      "accent-foreground": "oklch(0.985 0 0)",
      "destructive": "oklch(0.704 0.191 22.216)",
      "border": "oklch(1 0 0 / 10%)",
      "input": "oklch(1 0 0 / 15%)",
      "ring": "oklch(0.556 0 0)",
      "chart-1": "oklch(0.87 0 0)",
      "chart-2": "oklch(0.556 0 0)",
      "chart-3": "oklch(0.439 0 0)",
      "chart-4": "oklch(0.371 0 0)",
      "chart-5": "oklch(0.269 0 0)",
      "sidebar": "oklch(0.205 0 0)",
      "sidebar-foreground": "oklch(0.985 0 0)",
      "sidebar-primary": "oklch(0.488 0.243 264.376)",
      "sidebar-primary-foreground": "oklch(0.985 0 0)",
      "sidebar-accent": "oklch(0.269 0 0)",
      "sidebar-accent-foreground": "oklch(0.985 0 0)",
      "sidebar-border": "oklch(1 0 0 / 10%)",
      "sidebar-ring": "oklch(0.556 0 0)"
    }
  }
})json";

// Generic families and system aliases: the platform's own default serves them, so no font is set.
constexpr std::array<std::string_view, 7> GENERIC_FAMILIES = {
    "serif", "ui-serif", "system-ui", "sans-serif", "ui-sans-serif", "-apple-system", "BlinkMacSystemFont",
};

// Colour functions whose text marks a value as meant to be a colour.
constexpr std::array<std::string_view, 13> COLOR_FUNCTIONS = {
    "rgb",   "rgba",  "hsl",   "hsla",      "hwb",        "lab", "lch",
    "oklab", "oklch", "color", "color-mix", "light-dark", "var",
};

// Deeper JSON is refused before it is read: writing a value back into a warning recurses once per
// level.
constexpr size_t MAX_JSON_DEPTH = 512;

std::string_view trim(std::string_view text) { return kiv_core::text::trim(text); }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool json_nests_too_deep(std::string_view text) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

bool identifier_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool identifier_char(unsigned char c) { return identifier_start(c) || (c >= '0' && c <= '9') || c == '-'; }

// Whether a value that is neither a colour nor a number was still meant as a colour, so that
// dropping it deserves a warning.
bool looks_like_color(std::string_view value) {
    const std::string_view text = trim(value);
    if (text.starts_with('#')) return true;
    const size_t open = text.find('(');
    if (open == std::string_view::npos) return false;
    const std::string function = ascii_lower(trim(text.substr(0, open)));
    if (std::find(COLOR_FUNCTIONS.begin(), COLOR_FUNCTIONS.end(), function) == COLOR_FUNCTIONS.end())
        return false;
    if (text.ends_with(')')) return true;
    size_t depth = 0;
    size_t close = std::string_view::npos;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') {
            ++depth;
        } else if (text[i] == ')' && --depth == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string_view::npos) return true;  // never closed
    // A word straight after the call, as in a colour followed by a keyword.
    const std::string_view rest = text.substr(close + 1);
    size_t k = 0;
    while (k < rest.size() && rest[k] == '-') ++k;
    if (k == rest.size() || !identifier_start(static_cast<unsigned char>(rest[k]))) return false;
    while (k < rest.size() && identifier_char(static_cast<unsigned char>(rest[k]))) ++k;
    if (ascii_lower(rest.substr(0, k)) == "inset") return false;
    return k == rest.size() || (rest[k] != '(' && rest[k] != '\\');
}

// The first family of a font stack, unquoted; nothing for a generic family.
std::optional<std::string_view> font_family(std::string_view value) {
    std::string_view family = trim(value.substr(0, value.find(',')));
    while (!family.empty() && (family.front() == '"' || family.front() == '\'')) family.remove_prefix(1);
    while (!family.empty() && (family.back() == '"' || family.back() == '\'')) family.remove_suffix(1);
    if (family.empty()) return std::nullopt;
    if (std::find(GENERIC_FAMILIES.begin(), GENERIC_FAMILIES.end(), family) != GENERIC_FAMILIES.end())
        return std::nullopt;
    return family;
}

// A length in pixels: a number, or one with "rem" (16 pixels each) or "px".
std::optional<float> pixels(std::string_view value) {
    std::string_view text = trim(value);
    double factor = 1.0;
    if (text.size() >= 3 && text.ends_with("rem")) {
        text.remove_suffix(3);
        factor = 16.0;
    } else if (text.size() >= 2 && text.ends_with("px")) {
        text.remove_suffix(2);
    }
    const auto number = kiv_core::css::parse_f64(trim(text));
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const auto result = static_cast<float>(factor * *number);
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

// One group of the document as name → value text, in document order, with its warnings.
Vars read_group(const Json& css_vars, std::string_view group, std::vector<std::string>& warnings) {
    Vars vars;
    const auto found = css_vars.find(group);
    if (found == css_vars.end()) return vars;
    if (!found->is_object()) {
        warnings.push_back(fmt::format("cssVars.{}: expected an object", group));
        return vars;
    }
    for (const auto& [name, value] : found->items()) {
        if (value.is_string()) {
            vars[name] = value.get<std::string>();
        } else if (value.is_number()) {
            vars[name] = value.dump();
        } else if (!value.is_null()) {
            warnings.push_back(
                fmt::format("cssVars.{}.{}: expected a CSS value, got {}", group, name, value.dump()));
        }
    }
    return vars;
}

Vars overlaid(Vars under, const Vars& over) {
    for (const auto& [name, value] : over) under.insert_or_assign(name, value);
    return under;
}

const std::string* value_of(const Vars& vars, std::string_view name) {
    const auto found = vars.find(name);
    return found == vars.end() ? nullptr : &found->second;
}

}  // namespace

std::string debug_text(const ThemeError& error) { return fmt::format("ThemeError({})", error.message); }

namespace {

// One var() of a value: where it starts, its closing parenthesis, the name it refers to (with its
// "--") and its fallback.
struct VarCall {
    size_t start = 0, close = 0;
    std::string_view reference;
    std::optional<std::string_view> fallback;
};

// The next var() of `text` from `at`, none when there is no more, or the message for a broken one
// (of the token `name`).
tl::expected<std::optional<VarCall>, std::string> next_var(std::string_view text, size_t at, std::string_view name) {
    const size_t var = text.find("var(", at);
    if (var == std::string_view::npos) return std::nullopt;
    const size_t inner = var + 4;
    size_t depth = 1;
    size_t close = inner;
    for (; close < text.size(); ++close) {
        if (text[close] == '(') {
            ++depth;
        } else if (text[close] == ')' && --depth == 0) {
            break;
        }
    }
    if (close == text.size()) return tl::make_unexpected(fmt::format("`{}`: unclosed var()", name));
    const std::string_view call = text.substr(inner, close - inner);
    const size_t comma = call.find(',');
    VarCall found{var, close, trim(call.substr(0, comma)), std::nullopt};
    if (comma != std::string_view::npos) found.fallback = trim(call.substr(comma + 1));
    if (found.reference.size() < 2 || !found.reference.starts_with("--"))
        return tl::make_unexpected(fmt::format("`{}`: var() names no `--` variable", name));
    return found;
}

}  // namespace

// The names of one appearance as a graph of their references, which names can reach a cycle of
// references, and what each name that cannot comes to.
struct VarChains {
    std::map<std::string, size_t, std::less<>> ids;
    std::vector<const std::string*> names, texts;
    std::vector<std::vector<size_t>> refs;
    // Whether a cycle of references can be reached from the name (its own or one further down).
    std::vector<bool> tainted;
    // What a name without a reachable cycle comes to, worked out once: its colour (or none) and
    // height, or the error met on the way; and `reach`, the largest number of levels below the name
    // that reading it passes through before it ends (-1 for a value without references). Met at
    // level L, the name's chain is too deep exactly when L + reach exceeds the limit.
    struct Outcome {
        bool done = false;
        bool failed = false;
        std::optional<Hsla> color;
        size_t height = 0;
        std::string error;
        long reach = -1;
    };
    std::vector<Outcome> outcomes;
};

namespace {

// Which names can reach a cycle: the strongly connected parts of the reference graph (found without
// recursion), each one a cycle when it holds more than one name or a name referring to itself,
// marked along with every part that leads to a marked one.
std::vector<bool> reaching_cycles(const std::vector<std::vector<size_t>>& refs) {
    const size_t n = refs.size();
    constexpr size_t UNSEEN = size_t(-1);
    std::vector<size_t> index(n, UNSEEN), low(n, 0), part(n, UNSEEN);
    std::vector<bool> tainted(n, false), open(n, false);
    std::vector<size_t> held;
    struct Visit {
        size_t node;
        size_t next;
    };
    std::vector<Visit> visits;
    size_t counter = 0, parts = 0;
    for (size_t start = 0; start < n; ++start) {
        if (index[start] != UNSEEN) continue;
        index[start] = low[start] = counter++;
        held.push_back(start);
        open[start] = true;
        visits.push_back({start, 0});
        while (!visits.empty()) {
            const size_t v = visits.back().node;
            if (visits.back().next < refs[v].size()) {
                const size_t w = refs[v][visits.back().next++];
                if (index[w] == UNSEEN) {
                    index[w] = low[w] = counter++;
                    held.push_back(w);
                    open[w] = true;
                    visits.push_back({w, 0});
                } else if (open[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            visits.pop_back();
            if (!visits.empty()) low[visits.back().node] = std::min(low[visits.back().node], low[v]);
            if (low[v] != index[v]) continue;
            const size_t first = held.size() - 1 - size_t(std::find(held.rbegin(), held.rend(), v) - held.rbegin());
            const size_t id = parts++;
            for (size_t k = first; k < held.size(); ++k) {
                part[held[k]] = id;
                open[held[k]] = false;
            }
            bool marked = held.size() - first > 1;
            for (size_t k = first; k < held.size() && !marked; ++k)
                for (size_t w : refs[held[k]])
                    if (part[w] == id || tainted[w]) marked = true;
            for (size_t k = first; k < held.size(); ++k) tainted[held[k]] = marked;
            held.resize(first);
        }
    }
    return tainted;
}

std::shared_ptr<VarChains> read_chains(const Vars& vars) {
    auto chains = std::make_shared<VarChains>();
    for (const auto& [name, value] : vars) {
        chains->names.push_back(&chains->ids.emplace(name, chains->texts.size()).first->first);
        chains->texts.push_back(&value);
    }
    chains->refs.resize(vars.size());
    size_t id = 0;
    for (const auto& [name, value] : vars) {
        // The references up to the first broken var(), where reading the value stops.
        for (size_t at = 0;;) {
            auto call = next_var(value, at, name);
            if (!call || !*call) break;
            const auto found = chains->ids.find((*call)->reference.substr(2));
            if (found != chains->ids.end()) chains->refs[id].push_back(found->second);
            at = (*call)->close + 1;
        }
        ++id;
    }
    chains->tainted = reaching_cycles(chains->refs);
    chains->outcomes.resize(vars.size());
    return chains;
}

// What the name `id` (which reaches no cycle) comes to, read as `resolve` reads it but without a
// depth limit and without recursion, every name below it worked out once on the way.
const VarChains::Outcome& outcome_of(VarChains& chains, size_t id, const Tokens& base, bool dark) {
    struct Reading {
        explicit Reading(size_t name) : id(name) {}
        size_t id;
        size_t at = 0;
        std::string out;
        size_t height = 0;
        long reach = -1;
        std::optional<VarCall> pending;
    };
    std::vector<Reading> readings;
    readings.emplace_back(id);
    while (!readings.empty()) {
        Reading& r = readings.back();
        VarChains::Outcome& outcome = chains.outcomes[r.id];
        const std::string_view text = *chains.texts[r.id];
        const auto finish = [&] {
            outcome.done = true;
            outcome.height = r.height;
            outcome.reach = r.reach;
            readings.pop_back();
        };
        bool deeper = false;
        while (!deeper) {
            if (!r.pending) {
                auto call = next_var(text, r.at, *chains.names[r.id]);
                if (!call) {
                    outcome.failed = true;
                    outcome.error = call.error();
                    finish();
                    break;
                }
                if (!*call) {
                    r.out.append(text.substr(r.at));
                    if (auto parsed = Hsla::from_str(r.out)) outcome.color = *parsed;
                    finish();
                    break;
                }
                r.out.append(text.substr(r.at, (*call)->start - r.at));
                r.pending = **call;
                r.reach = std::max(r.reach, 0L);
            }
            const std::string_view reference = r.pending->reference.substr(2);
            std::optional<Hsla> color;
            size_t below = 0;
            if (const auto found = chains.ids.find(reference); found == chains.ids.end()) {
                if (const auto known = base.color(reference)) color = dark ? known->dark : known->light;
            } else {
                const VarChains::Outcome& inner = chains.outcomes[found->second];
                if (!inner.done) {
                    readings.emplace_back(found->second);
                    deeper = true;
                    break;
                }
                r.reach = std::max(r.reach, inner.reach + 1);
                if (inner.failed) {
                    outcome.failed = true;
                    outcome.error = inner.error;
                    finish();
                    break;
                }
                color = inner.color;
                below = inner.height;
            }
            r.reach = std::max(r.reach, long(below));
            r.height = std::max(r.height, below + 1);
            if (color) {
                r.out += kiv_core::style::Color::from(*color).to_hex_lower();
            } else if (r.pending->fallback) {
                r.out.append(*r.pending->fallback);
            } else {
                finish();
                break;
            }
            r.at = r.pending->close + 1;
            r.pending.reset();
        }
    }
    return chains.outcomes[id];
}

// resolve_color with the height of the name's var() references below it (0 without any), which is
// kept with each colour found so that a kept colour counts as deep as it was.
tl::expected<std::optional<Hsla>, std::string> resolve(std::string_view name, const Vars& vars,
                                                       const Tokens& base, bool dark, Resolving& resolving,
                                                       size_t& height) {
    height = 0;
    const std::string* value = value_of(vars, name);
    if (!value) {
        const auto color = base.color(name);
        if (!color) return std::nullopt;
        return dark ? color->dark : color->light;
    }
    if (const auto known = resolving.known.find(name); known != resolving.known.end()) {
        height = known->second.height;
        return known->second.color;
    }
    if (resolving.visiting.empty()) resolving.root = std::string(name);
    auto too_deep = [&] {
        return tl::make_unexpected(fmt::format("`{}`: var() nests too deep", resolving.root));
    };
    // A name that reaches no cycle reads the same at every depth: it is worked out once, and only
    // the depth it is met at is checked here.
    if (!resolving.chains) resolving.chains = read_chains(vars);
    if (const auto id = resolving.chains->ids.find(name);
        id != resolving.chains->ids.end() && !resolving.chains->tainted[id->second]) {
        const VarChains::Outcome& outcome = outcome_of(*resolving.chains, id->second, base, dark);
        const long level = long(resolving.visiting.size()) + 1;
        if (outcome.reach >= 0 && level + outcome.reach > long(MAX_VAR_DEPTH)) return too_deep();
        if (outcome.failed) return tl::make_unexpected(outcome.error);
        height = outcome.height;
        resolving.known.emplace(name, Resolving::Known{outcome.color, height});
        return outcome.color;
    }
    if (!resolving.visiting.emplace(name).second)
        return tl::make_unexpected(fmt::format("`{}` names itself", name));
    // Leaves the path on every way out, so the name may be met again by another path.
    struct Leave {
        Resolving& resolving;
        std::string_view name;
        ~Leave() {
            const auto at = resolving.visiting.find(name);
            if (at != resolving.visiting.end()) resolving.visiting.erase(at);
        }
    } leave{resolving, name};
    // The levels of var() from the token being read down to this name's references.
    const size_t level = resolving.visiting.size();
    auto keep = [&](std::optional<Hsla> color) {
        resolving.known.emplace(name, Resolving::Known{color, height});
        return color;
    };

    const std::string_view text = *value;
    std::string out;
    size_t at = 0;
    for (;;) {
        auto call = next_var(text, at, name);
        if (!call) return tl::make_unexpected(call.error());
        if (!*call) break;
        out.append(text.substr(at, (*call)->start - at));
        const std::string_view reference = (*call)->reference;
        const std::optional<std::string_view> fallback = (*call)->fallback;
        if (level > MAX_VAR_DEPTH) return too_deep();
        size_t below = 0;
        auto resolved = resolve(reference.substr(2), vars, base, dark, resolving, below);
        if (!resolved) return resolved;
        if (level + below > MAX_VAR_DEPTH) return too_deep();
        height = std::max(height, below + 1);
        if (*resolved) {
            out += kiv_core::style::Color::from(**resolved).to_hex_lower();
        } else if (fallback) {
            out.append(*fallback);  // written as it is: a var() inside a fallback is not resolved
        } else {
            return keep(std::nullopt);
        }
        at = (*call)->close + 1;
    }
    out.append(text.substr(at));
    std::optional<Hsla> color;
    if (auto parsed = Hsla::from_str(out)) color = *parsed;
    return keep(color);
}

}  // namespace

tl::expected<std::optional<Hsla>, std::string> resolve_color(std::string_view name, const Vars& vars,
                                                             const Tokens& base, bool dark,
                                                             Resolving& resolving) {
    size_t height = 0;
    return resolve(name, vars, base, dark, resolving, height);
}

tl::expected<std::vector<std::string>, ThemeError> apply_onto(Tokens& target, const Tokens& base,
                                                              std::string_view text) {
    if (json_nests_too_deep(text))
        return tl::make_unexpected(
            ThemeError{fmt::format("not JSON: nested deeper than {} levels", MAX_JSON_DEPTH)});
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return tl::make_unexpected(ThemeError{fmt::format("not JSON: {}", e.what())});
    }
    std::vector<std::string> warnings;
    const Json* css_vars = nullptr;
    if (root.is_object()) {
        if (const auto found = root.find("cssVars"); found != root.end()) css_vars = &*found;
    }
    if (!css_vars) {
        warnings.emplace_back(R"(no theme `{ "cssVars": { ... } }`)");
        return warnings;
    }
    if (!css_vars->is_object()) {
        warnings.emplace_back("cssVars: expected an object");
        return warnings;
    }
    const Vars shared = read_group(*css_vars, "theme", warnings);
    const Vars light_group = read_group(*css_vars, "light", warnings);
    const Vars dark_group = read_group(*css_vars, "dark", warnings);
    // A token the dark group leaves out keeps its light value in dark mode.
    const Vars light = overlaid(shared, light_group);
    const Vars dark = overlaid(light, dark_group);

    // Every value resolves against the chains and base, never against what this run wrote; the name
    // order only orders the warnings. The dark chain holds every name, sorted bytewise.
    Resolving light_resolving, dark_resolving;
    for (const auto& [name, value] : dark) {
        if (name.size() >= 5 && name.starts_with("font-")) {
            if (const auto family = font_family(value)) target.set_font(name, *family);
            continue;
        }
        light_resolving.visiting.clear();
        dark_resolving.visiting.clear();
        const auto light_color = resolve_color(name, light, base, false, light_resolving);
        const auto dark_color = resolve_color(name, dark, base, true, dark_resolving);
        if (!light_color) {
            warnings.push_back(light_color.error());
            continue;
        }
        if (!dark_color) {
            warnings.push_back(dark_color.error());
            continue;
        }
        if (*light_color && *dark_color) {
            target.set_color(name, AdaptiveColor{**light_color, **dark_color});
            continue;
        }
        if (*light_color) {
            if (const std::string* v = value_of(dark, name))
                warnings.push_back(
                    fmt::format("`{}`: {} is no color in the {} appearance", name, *v, "dark"));
            target.set_color(name, AdaptiveColor::same(**light_color));
            continue;
        }
        if (*dark_color) {
            if (const std::string* v = value_of(light, name))
                warnings.push_back(
                    fmt::format("`{}`: {} is no color in the {} appearance", name, *v, "light"));
            target.set_color(name, AdaptiveColor::same(**dark_color));
            continue;
        }
        if (const auto number = pixels(value)) target.set_number(name, *number);
        const std::string* light_value = value_of(light, name);
        const std::string* dark_value = value_of(dark, name);
        if (light_value && dark_value && *light_value == *dark_value) dark_value = nullptr;
        for (const std::string* v : {light_value, dark_value}) {
            if (v && looks_like_color(*v)) warnings.push_back(fmt::format("`{}`: {} is no color", name, *v));
        }
    }
    return warnings;
}

tl::expected<std::vector<std::string>, ThemeError> apply(Tokens& tokens, std::string_view text) {
    const Tokens base = tokens;
    return apply_onto(tokens, base, text);
}

const std::shared_ptr<const Tokens>& default_tokens() {
    static const std::shared_ptr<const Tokens> tokens = [] {
        Tokens t;
        if (!apply(t, DEFAULT_THEME)) kiv_core::fatal("the default theme parses");
        return std::make_shared<const Tokens>(std::move(t));
    }();
    return tokens;
}

std::shared_ptr<const Theme> Theme::of(std::shared_ptr<const Tokens> tokens) {
    auto theme = std::make_shared<Theme>();
    const Tokens& defaults = *default_tokens();
    for (size_t k = 0; k < COLOR_COUNT; ++k) {
        auto color = tokens->color(COLOR_TOKENS[k]);
        if (!color) color = defaults.color(COLOR_TOKENS[k]);
        (*theme).*COLOR_FIELDS[k] = color.value_or(AdaptiveColor{});
    }
    auto radius = tokens->number("radius");
    if (!radius) radius = defaults.number("radius");
    theme->radius = radius.value_or(0.0f);
    if (const SharedString* sans = tokens->font("font-sans")) theme->font_sans = *sans;
    if (const SharedString* mono = tokens->font("font-mono")) theme->font_mono = *mono;
    theme->tokens = std::move(tokens);
    return theme;
}

std::shared_ptr<const Theme> Theme::standard() {
    static const std::shared_ptr<const Theme> theme = of(default_tokens());
    return theme;
}

tl::expected<Theme::Read, std::string> Theme::from_json_lenient(std::string_view text) {
    Tokens tokens = *default_tokens();
    auto warnings = apply(tokens, text);
    if (!warnings) return tl::make_unexpected(std::move(warnings.error().message));
    return Read{of(std::make_shared<const Tokens>(std::move(tokens))), std::move(*warnings)};
}

Tokens Theme::into_tokens(const Theme& theme) { return *theme.tokens; }

const AdaptiveColor& Theme::color(size_t index) const { return this->*COLOR_FIELDS.at(index); }

std::shared_ptr<const Theme> current(const std::shared_ptr<const Tokens>& tokens) {
    thread_local std::shared_ptr<const Theme> last;
    if (!last || last->tokens != tokens) last = Theme::of(tokens);
    return last;
}

std::shared_ptr<const Theme> current() { return current(kiv_core::element::ambient::tokens()); }

tl::expected<std::pair<Tokens, std::vector<std::string>>, std::string> read_tokens(
    std::optional<std::string_view> text) {
    if (!text) return std::pair{Theme::into_tokens(*Theme::standard()), std::vector<std::string>{}};
    auto read = Theme::from_json_lenient(*text);
    if (!read) return tl::make_unexpected(std::move(read.error()));
    return std::pair{Theme::into_tokens(*read->theme), std::move(read->warnings)};
}

}  // namespace kiv_base::theme
