#pragma once
// The parsed form of a class string: ranked conditional rules, the condition test a rule makes
// against a node, and the class-derived node properties. Lists are built once per distinct class
// string and then shared, read-only, between the cache and every node that carries the string.

#include "kiv-core/classes/condition.h"
#include "kiv-core/classes/utilities/decl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::classes {

// One conditional rule.
struct Rule {
    Condition condition;
    std::vector<utilities::Decl> decls;
    Rank rank;
    bool important = false;
    bool themed = false;

    // For lowered style refinements: required states, an optional group with its states, and
    // optionally the dark scheme.
    static Rule with(uint16_t states, std::optional<std::pair<std::string, uint16_t>> group, bool dark_only,
                     Rank rank, std::vector<utilities::Decl> decls);
    // For a part's state style: important, and excluding the disabled state unless it asks for it.
    static Rule state_style(uint16_t states, Key key, const std::vector<style::StyleDecl>& declarations);

    friend bool operator==(const Rule&, const Rule&) = default;
};

size_t hash_value(const Rule& rule);

// Sorts rules stably: non-important first, then by rank.
void sort_rules(std::vector<Rule>& rules);
// Whether `a` applies before `b` in a sorted list (the order `sort_rules` makes).
inline bool rule_before(const Rule& a, const Rule& b) {
    if (a.important != b.important) return !a.important;
    return a.rank < b.rank;
}

// The parsed form of one class string, or the classes of one node.
//
// A node's classes may take a long list that many nodes share (the application's class string of
// a component part, given to every element of that part) as a layer of their own: the list keeps
// its own rules, refers to the shared list, and keeps the rules that come after it (`after`), so
// that making it costs its own rules only. The rules apply as if the three were one list sorted
// together: an own rule before a shared one of the same place, a shared one before an after one.
struct ClassList {
    std::vector<Rule> rules;
    std::vector<std::string> groups;
    std::vector<std::string> unknown;
    uint16_t deps = 0;
    uint16_t states = 0;
    // The shared layer (itself without one), and the rules after it; `deps` and `states` take in
    // the layer's, its groups and unknown tokens stay with it.
    std::shared_ptr<const ClassList> layer;
    std::vector<Rule> after;

    // Appends a rule, folding its dependencies into `deps` and `states`; does not sort.
    void add(Rule rule);
    static ClassList from_rules(std::vector<Rule> rules, std::vector<std::string> groups);
    // The rules of this list followed by those of `other`, in one sorted order.
    ClassList merged(const ClassList& other) const;
    // `own` with `shared` as its layer: the rules of `own.merged(*shared)`, in the same order, with
    // the shared ones not copied.
    static ClassList layered(const ClassList& own, std::shared_ptr<const ClassList> shared);

    // Calls `f` with every rule in the order they apply.
    template <class F>
    void each_rule(F&& f) const {
        if (!layer) {
            for (const Rule& rule : rules) f(rule);
            return;
        }
        const std::vector<Rule>* from[3] = {&rules, &layer->rules, &after};
        size_t at[3] = {0, 0, 0};
        for (;;) {
            int next = -1;
            for (int i = 0; i < 3; ++i) {
                if (at[i] >= from[i]->size()) continue;
                if (next < 0 || rule_before((*from[i])[at[i]], (*from[next])[at[next]])) next = i;
            }
            if (next < 0) return;
            f((*from[next])[at[next]++]);
        }
    }
    size_t rule_count() const { return rules.size() + (layer ? layer->rules.size() : 0) + after.size(); }
    bool any_important() const;
    bool has_groups() const { return !groups.empty() || (layer && !layer->groups.empty()); }
    bool declares_group(std::string_view group) const;

    // The text colour the list gives the node, for declarations that refer to the current colour.
    Color current_color(const ClassEnv& env, const DataTest& data_test,
                               std::optional<Color> base,
                               std::optional<Color> important_base) const;

    // Equal rules, groups and layers (a layer compared by content when not the same one).
    friend bool operator==(const ClassList& a, const ClassList& b);
};

size_t hash_value(const ClassList& list);

// The child margins of a space-x or space-y class on a parent.
struct Space {
    std::optional<style::PropertyValue> x;
    std::optional<style::PropertyValue> y;
    bool x_reverse = false;
    bool y_reverse = false;
    bool x_important = false;
    bool y_important = false;

    // Applies the axes whose importance equals `important` to one child's style.
    void apply(style::Style& style, bool important, bool rtl) const;

    friend bool operator==(const Space&, const Space&) = default;
};

// The node properties that class declarations produce besides the style record.
struct ClassProps {
    std::optional<std::vector<TextShadow>> text_shadow;
    std::optional<uint32_t> extra_u32;  // filled by the core
    std::optional<Color> placeholder_color;
    std::optional<Color> selection_color;
    std::optional<Color> caret_color;
    std::optional<Space> space;
    std::optional<bool> wrap;
    std::optional<bool> extra_bool;   // filled by the core and the refinement lowering
    std::optional<int8_t> extra_i8;   // filled by the core and the refinement lowering
    std::optional<uint8_t> extra_u8;  // filled by the core and the refinement lowering

    bool eq(const ClassProps& other) const { return *this == other; }
    friend bool operator==(const ClassProps&, const ClassProps&) = default;
};

}  // namespace kiv_core::classes
