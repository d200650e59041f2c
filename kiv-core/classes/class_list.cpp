#include "kiv-core/classes/class_list.h"

#include <algorithm>

namespace kiv_core::classes {

Rule Rule::with(uint16_t states, std::optional<std::pair<std::string, uint16_t>> group, bool dark_only, Rank rank,
                std::vector<utilities::Decl> decls) {
    Rule rule;
    rule.condition.states = states;
    if (group) {
        rule.condition.group = std::move(group->first);
        rule.condition.group_states = group->second;
    }
    if (dark_only) rule.condition.dark = true;
    rule.rank = std::move(rank);
    rule.decls = std::move(decls);
    return rule;
}

Rule Rule::state_style(uint16_t states, Key key, const std::vector<style::StyleDecl>& declarations) {
    Rule rule;
    rule.condition.states = states;
    // A disabled control shows its disabled style, not the style of a state it cannot be in.
    if ((states & state::DISABLED) == 0) rule.condition.not_states = state::DISABLED;
    for (const style::StyleDecl& d : declarations) rule.decls.push_back(utilities::from_style_decl(d));
    rule.rank = Rank::from(std::move(key));
    rule.important = true;
    return rule;
}

size_t hash_value(const Rule& rule) {
    size_t h = hash_value(rule.condition);
    h = hash_mix(h, utilities::hash_value(rule.decls));
    h = hash_mix(h, hash_value(rule.rank));
    return hash_mix(h, size_t(rule.important) | size_t(rule.themed) << 1);
}

void sort_rules(std::vector<Rule>& rules) { std::stable_sort(rules.begin(), rules.end(), rule_before); }

void ClassList::add(Rule rule) {
    deps |= rule.condition.deps();
    for (const utilities::Decl& d : rule.decls) deps |= utilities::decl_deps(d);
    if (rule.themed) deps |= dep::TOKENS;
    states |= rule.condition.states & state::TRACKED;
    rules.push_back(std::move(rule));
}

ClassList ClassList::from_rules(std::vector<Rule> rules, std::vector<std::string> groups) {
    ClassList list;
    for (Rule& rule : rules) list.add(std::move(rule));
    if (!groups.empty()) {
        list.states |= state::GROUP_TRACKED;
        list.groups = std::move(groups);
    }
    sort_rules(list.rules);
    return list;
}

ClassList ClassList::merged(const ClassList& other) const {
    ClassList list = *this;
    list.groups.insert(list.groups.end(), other.groups.begin(), other.groups.end());
    list.unknown.insert(list.unknown.end(), other.unknown.begin(), other.unknown.end());
    list.deps |= other.deps;
    list.states |= other.states;
    if (!layer) {
        // Own rules of both, then the other's layer and what follows it.
        for (const Rule& rule : other.rules) list.add(rule);
        sort_rules(list.rules);
        list.layer = other.layer;
        list.after = other.after;
        return list;
    }
    // Everything of the other follows this list's layer.
    if (other.layer && other.layer != layer) {
        const auto& shared = other.layer->groups;
        list.groups.insert(list.groups.end(), shared.begin(), shared.end());
    }
    other.each_rule([&](const Rule& rule) { list.after.push_back(rule); });
    sort_rules(list.after);
    return list;
}

ClassList ClassList::layered(const ClassList& own, std::shared_ptr<const ClassList> shared) {
    if (!shared) return own;
    // A layer holds no layer of its own; such a pair is merged whole.
    if (own.layer || shared->layer) return own.merged(*shared);
    ClassList list = own;
    list.deps |= shared->deps;
    list.states |= shared->states;
    list.layer = std::move(shared);
    return list;
}

bool ClassList::any_important() const {
    bool any = false;
    each_rule([&](const Rule& rule) { any |= rule.important; });
    return any;
}

bool ClassList::declares_group(std::string_view group) const {
    if (std::find(groups.begin(), groups.end(), group) != groups.end()) return true;
    return layer && std::find(layer->groups.begin(), layer->groups.end(), group) != layer->groups.end();
}

bool operator==(const ClassList& a, const ClassList& b) {
    if (!(a.rules == b.rules && a.after == b.after && a.groups == b.groups && a.unknown == b.unknown &&
          a.deps == b.deps && a.states == b.states))
        return false;
    if (a.layer == b.layer) return true;
    return a.layer && b.layer && *a.layer == *b.layer;
}

Color ClassList::current_color(const ClassEnv& env, const DataTest& data_test, std::optional<Color> base,
                               std::optional<Color> important_base) const {
    static const style::StyleKey COLOR = key_of("color");
    std::optional<Color> normal;
    std::optional<Color> important;
    each_rule([&](const Rule& rule) {
        if (rule.condition.placeholder || rule.condition.selection) return;
        if (!rule.condition.matches(env, data_test)) return;
        std::optional<Color>& candidate = rule.important ? important : normal;
        for (const utilities::Decl& d : rule.decls) {
            const style::PropertyValue* value = nullptr;
            if (const auto* v = std::get_if<utilities::decl::Value>(&d); v && v->key == COLOR) {
                value = &v->value;
            } else if (const auto* a = std::get_if<utilities::decl::Adaptive>(&d); a && a->key == COLOR) {
                value = env.dark ? &a->dark : &a->light;
            } else if (const auto* s = std::get_if<utilities::decl::Style>(&d)) {
                value = plain_decl_value(s->decl, COLOR);
            }
            if (value) candidate = plain_color(*value);
        }
    });
    if (important) return *important;
    if (important_base) return *important_base;
    if (normal) return *normal;
    if (base) return *base;
    return color_of(0x000000FFu);
}

size_t hash_value(const ClassList& list) {
    size_t h = size_t(list.deps) << 16 | list.states;
    for (const Rule& rule : list.rules) h = hash_mix(h, hash_value(rule));
    for (const std::string& g : list.groups) h = hash_mix(h, std::hash<std::string>{}(g));
    for (const std::string& u : list.unknown) h = hash_mix(h, std::hash<std::string>{}(u));
    if (list.layer) h = hash_mix(h, hash_value(*list.layer));
    for (const Rule& rule : list.after) h = hash_mix(h, hash_value(rule));
    return h;
}

void Space::apply(style::Style& style, bool important, bool rtl) const {
    // Looked up by name once: every restyle of a spaced child passes here.
    static const style::StyleKey LEFT = key_of("marginLeft");
    static const style::StyleKey RIGHT = key_of("marginRight");
    static const style::StyleKey TOP = key_of("marginTop");
    static const style::StyleKey BOTTOM = key_of("marginBottom");
    if (x && x_important == important) {
        style::StyleKey gap = RIGHT;
        style::StyleKey other = LEFT;
        if (rtl) std::swap(gap, other);
        if (x_reverse) std::swap(gap, other);
        if (auto zero = parse_number_value(other, 0.0f)) apply_value(style, other, *zero);
        apply_value(style, gap, *x);
    }
    if (y && y_important == important) {
        style::StyleKey gap = BOTTOM;
        style::StyleKey other = TOP;
        if (y_reverse) std::swap(gap, other);
        if (auto zero = parse_number_value(other, 0.0f)) apply_value(style, other, *zero);
        apply_value(style, gap, *y);
    }
}

}  // namespace kiv_core::classes
