#include "kiv-core/classes/parse.h"

#include "kiv-core/classes/theme.h"
#include "kiv-core/classes/utilities/parse.h"
#include "kiv-core/classes/variants.h"

#include <array>
#include <unordered_set>

namespace kiv_core::classes {
namespace {

// Known classes that have no effect in this system: accepted, never reported.
bool ignored(std::string_view utility) {
    static constexpr std::array<std::string_view, 9> WORDS{
        "antialiased",       "subpixel-antialiased", "isolation-auto",       "appearance-none",
        "appearance-auto",   "will-change-auto",     "will-change-scroll",   "will-change-contents",
        "will-change-transform",
    };
    for (std::string_view word : WORDS) {
        if (utility == word) return true;
    }
    // will-change-[…] with at least one character inside.
    return utility.starts_with("will-change-[") && utility.size() >= 15 && utility.ends_with(']');
}

// Placeholder and selection rules set one colour only: they must be exactly one plain colour for
// `color` (placeholder) or `backgroundColor` (selection).
bool fits_marker(const Condition& condition, const utilities::Decls& decls) {
    if (condition.placeholder) return utilities::single_plain_color(decls, key_of("color")).has_value();
    if (condition.selection) return utilities::single_plain_color(decls, key_of("backgroundColor")).has_value();
    return true;
}

std::optional<utilities::Decls> substituted(const Theme& theme, const Condition& condition, std::string_view utility,
                                            bool dark) {
    std::optional<std::string> text = ClassTokens::substitute(theme.tokens_in_force(), utility, dark);
    if (!text) return std::nullopt;
    std::optional<utilities::Decls> decls = utilities::parse(theme, *text);
    if (!decls || !fits_marker(condition, *decls)) return std::nullopt;
    return decls;
}

// A rule given again later in the string (the same condition, declarations and place) is applied
// again after everything the first one's declarations could meet, so only its last copy counts:
// the earlier ones go, and a long string of repeated classes costs each node what its distinct
// classes cost.
void drop_repeats(std::vector<Rule>& rules) {
    if (rules.size() < 2) return;
    struct Hash {
        size_t operator()(const Rule* rule) const { return hash_value(*rule); }
    };
    struct Same {
        bool operator()(const Rule* a, const Rule* b) const { return *a == *b; }
    };
    std::unordered_set<const Rule*, Hash, Same> later;
    std::vector<uint8_t> keep(rules.size(), 1);
    size_t dropped = 0;
    for (size_t i = rules.size(); i-- > 0;) {
        if (later.insert(&rules[i]).second) continue;
        keep[i] = 0;
        ++dropped;
    }
    if (dropped == 0) return;
    std::vector<Rule> kept;
    kept.reserve(rules.size() - dropped);
    for (size_t i = 0; i < rules.size(); ++i)
        if (keep[i]) kept.push_back(std::move(rules[i]));
    rules = std::move(kept);
}

// The keys a rule only sets plain values on, in order; none for a rule that declares anything
// else (defaults, composites, colours of the current colour and the like) or comes from the theme.
std::optional<std::vector<style::StyleKey>> plain_keys(const Rule& rule) {
    if (rule.themed || rule.decls.empty()) return std::nullopt;
    std::vector<style::StyleKey> keys;
    keys.reserve(rule.decls.size());
    for (const utilities::Decl& d : rule.decls) {
        const auto* value = std::get_if<utilities::decl::Value>(&d);
        if (!value) return std::nullopt;
        keys.push_back(value->key);
    }
    return keys;
}

// A rule that only sets plain values, followed later in the string by one of the same condition,
// importance and place that sets the same keys, is overwritten wherever it applies: everything
// between the two applies between them in any list they are merged into, and a plain value is read
// by nothing. Only the later one is kept, so a long string of distinct classes for the same
// properties (widths, colours, paddings) costs each node what one class of each costs.
void drop_shadowed(std::vector<Rule>& rules) {
    if (rules.size() < 2) return;
    struct Seen {
        const Rule* rule;
        std::vector<style::StyleKey> keys;
    };
    struct Hash {
        size_t operator()(const Seen& s) const {
            size_t h = hash_mix(hash_value(s.rule->condition), hash_value(s.rule->rank));
            h = hash_mix(h, size_t(s.rule->important));
            for (style::StyleKey k : s.keys) h = hash_mix(h, std::hash<size_t>{}(size_t(k)));
            return h;
        }
    };
    struct Same {
        bool operator()(const Seen& a, const Seen& b) const {
            return a.keys == b.keys && a.rule->important == b.rule->important && a.rule->rank == b.rule->rank &&
                   a.rule->condition == b.rule->condition;
        }
    };
    std::unordered_set<Seen, Hash, Same> later;
    std::vector<uint8_t> keep(rules.size(), 1);
    size_t dropped = 0;
    for (size_t i = rules.size(); i-- > 0;) {
        std::optional<std::vector<style::StyleKey>> keys = plain_keys(rules[i]);
        if (!keys) continue;
        if (later.insert(Seen{&rules[i], std::move(*keys)}).second) continue;
        keep[i] = 0;
        ++dropped;
    }
    if (dropped == 0) return;
    std::vector<Rule> kept;
    kept.reserve(rules.size() - dropped);
    for (size_t i = 0; i < rules.size(); ++i)
        if (keep[i]) kept.push_back(std::move(rules[i]));
    rules = std::move(kept);
}

}  // namespace

std::vector<Rule> themed(const Theme& theme, const Condition& condition, const Rank& rank, bool important,
                         std::string_view utility) {
    if (condition.dark == true) {
        auto decls = substituted(theme, condition, utility, true);
        if (!decls) return {};
        return {Rule{condition, std::move(*decls), rank, important, true}};
    }
    auto light = substituted(theme, condition, utility, false);
    if (!light) return {};
    auto dark = substituted(theme, condition, utility, true);
    if (!dark) return {};
    if (*light == *dark) return {Rule{condition, std::move(*light), rank, important, true}};
    Condition light_condition = condition;
    light_condition.dark = false;
    Condition dark_condition = condition;
    dark_condition.dark = true;
    std::vector<Rule> rules;
    rules.push_back(Rule{std::move(light_condition), std::move(*light), rank, important, true});
    rules.push_back(Rule{std::move(dark_condition), std::move(*dark), rank, important, true});
    return rules;
}

ClassList parse(const Theme& theme, std::string_view classes) {
    ClassList list;
    for (std::string_view token : split_tokens(classes)) {
        std::vector<std::string_view> segments = split_segments(token);
        std::string_view utility = segments.back();
        bool important = strip_important(utility);
        if (segments.size() == 1) {
            if (std::optional<std::string_view> group = group_marker(utility)) {
                list.groups.emplace_back(*group);
                list.states |= state::GROUP_TRACKED;
                continue;
            }
        }
        Condition condition;
        Rank rank;
        bool readable = true;
        for (size_t i = 0; i + 1 < segments.size() && readable; ++i) {
            readable = apply_variant(segments[i], theme.breakpoints, theme.rem, condition, rank);
        }
        if (!readable || utility.empty()) {
            list.unknown.emplace_back(token);
            continue;
        }
        if (ignored(utility)) continue;

        std::optional<utilities::Decls> decls;
        if (!find_name(theme.tokens_in_force().fonts, utility)) decls = utilities::parse(theme, utility);
        if (decls) {
            if (!fits_marker(condition, *decls)) {
                list.unknown.emplace_back(token);
                continue;
            }
            list.add(Rule{std::move(condition), std::move(*decls), std::move(rank), important, false});
            continue;
        }
        std::vector<Rule> rules = themed(theme, condition, rank, important, utility);
        if (rules.empty()) {
            list.unknown.emplace_back(token);
            continue;
        }
        for (Rule& rule : rules) list.add(std::move(rule));
    }
    drop_shadowed(list.rules);
    drop_repeats(list.rules);
    sort_rules(list.rules);
    return list;
}

}  // namespace kiv_core::classes
