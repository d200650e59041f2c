// A node's classes with a shared layer under them resolve exactly as the one list of both would:
// the same rules in the same order (rank, importance, the element's before the layer's at the same
// place), the same style, the same class props, in every state; and a class given again in one
// string resolves as the string with every copy kept.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/parse.h"
#include "kiv-core/classes/theme.h"
#include "kiv-core/classes/utilities/parts.h"
#include "kiv-core/classes/variants.h"
#include "kiv-core/style/style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <memory>
#include <string>
#include <vector>

namespace kiv_core::classes::layers_test {
namespace {

ClassList parsed(std::string_view text) { return parse(Theme::default_theme(), text); }

// The same string parsed token by token and merged: every token's rules kept, repeats included.
ClassList every_token(std::string_view text) {
    ClassList out;
    for (std::string_view token : split_tokens(text)) out = out.merged(parsed(token));
    return out;
}

struct Env {
    const char* name;
    uint16_t states;
    bool dark;
    float width;
};
const Env ENVS[] = {
    {"plain", 0, false, 400},
    {"hovered", state::HOVERED, false, 400},
    {"dark and hovered", state::HOVERED, true, 400},
    {"wide", 0, false, 1200},
};

struct Resolved {
    style::Style style;
    ClassProps props;
    Color current;
};

Resolved resolve(const ClassList& list, const Env& e) {
    ClassEnv env;
    env.width = e.width;
    env.height = 300;
    env.states = e.states;
    env.dark = e.dark;
    env.group_states = [](std::string_view) -> uint16_t { return 0; };
    const DataTest data = no_data;
    const Theme theme = Theme::default_theme();
    Resolved out;
    out.current = list.current_color(env, data, std::nullopt, std::nullopt);
    utilities::Resolve r;
    r.env = &env;
    r.data = &data;
    r.theme = &theme;
    r.current_color = out.current;
    r.font_size = 8;
    utilities::apply_rules(list, r, out.style, out.props);
    return out;
}

std::vector<Rule> in_order(const ClassList& list) {
    std::vector<Rule> out;
    list.each_rule([&](const Rule& rule) { out.push_back(rule); });
    return out;
}

struct LayerCase {
    const char* name;
    const char* own;
    const char* shared;
};

const LayerCase LAYER_CASES[] = {
    {"the element's classes alone", "w-2 bg-red-500 hover:bg-green-500", ""},
    {"the layer alone", "", "w-4 bg-blue-500 hover:opacity-50"},
    {"both, apart", "w-2 hover:h-4", "h-3 bg-blue-500"},
    {"the same selector in both", "bg-red-500 hover:bg-green-500 p-1", "bg-blue-500 hover:bg-yellow-500 p-2"},
    {"important in the element", "!bg-red-500 w-2", "bg-blue-500 hover:bg-green-500 !w-3 w-4"},
    {"important in the layer", "bg-red-500 hover:bg-green-500 !p-1", "!bg-blue-500 p-2"},
    {"important in both", "!w-2 !bg-red-500", "!bg-blue-500 w-5 !w-6"},
    {"variants interleaving", "md:w-2 dark:bg-red-500 hover:p-1 w-1",
     "w-3 hover:w-4 dark:hover:bg-blue-500 p-2 md:p-3 md:hover:w-7"},
    {"composites", "translate-x-2 shadow-md text-red-500", "rotate-45 ring-2 ring-current translate-y-1 shadow-lg"},
    {"current colour", "text-red-500 border-current", "hover:text-blue-500 bg-current"},
};

class ClassLayers : public ::testing::TestWithParam<LayerCase> {};

TEST_P(ClassLayers, ResolveAsTheMergedList) {
    const LayerCase& c = GetParam();
    const ClassList own = parsed(c.own);
    auto shared = std::make_shared<const ClassList>(parsed(c.shared));
    const ClassList layered = ClassList::layered(own, shared);
    const ClassList flat = own.merged(*shared);
    EXPECT_EQ(layered.layer, shared);
    EXPECT_EQ(layered.rules, own.rules);
    EXPECT_EQ(in_order(layered), flat.rules);
    EXPECT_EQ(layered.deps, flat.deps);
    EXPECT_EQ(layered.states, flat.states);
    EXPECT_EQ(layered.any_important(),
              std::any_of(flat.rules.begin(), flat.rules.end(), [](const Rule& r) { return r.important; }));
    // A part's state styles (important rules of their own ranks) come after both.
    const ClassList state = ClassList::from_rules(
        {Rule::state_style(state::HOVERED, Key{34}, {}), Rule::with(0, std::nullopt, false, Rank{}, parsed("p-5").rules[0].decls)},
        {});
    const ClassList layered_state = layered.merged(state);
    const ClassList flat_state = flat.merged(state);
    EXPECT_EQ(layered_state.layer, shared);
    EXPECT_EQ(in_order(layered_state), flat_state.rules);
    for (const Env& e : ENVS) {
        SCOPED_TRACE(e.name);
        const Resolved a = resolve(layered, e);
        const Resolved b = resolve(flat, e);
        EXPECT_TRUE(a.style == b.style);
        EXPECT_EQ(a.props, b.props);
        EXPECT_EQ(a.current, b.current);
        EXPECT_TRUE(resolve(layered_state, e).style == resolve(flat_state, e).style);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassLayers, ::testing::ValuesIn(LAYER_CASES), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

TEST(ClassLayerGroups, AreDeclaredThroughTheLayer) {
    auto shared = std::make_shared<const ClassList>(parsed("group/row p-2"));
    const ClassList layered = ClassList::layered(parsed("group/cell w-2"), shared);
    EXPECT_TRUE(layered.declares_group("row"));
    EXPECT_TRUE(layered.declares_group("cell"));
    EXPECT_FALSE(layered.declares_group("table"));
    EXPECT_TRUE(ClassList::layered(ClassList{}, shared).has_groups());
    EXPECT_FALSE(ClassList::layered(parsed("w-2"), std::make_shared<const ClassList>(parsed("p-2"))).has_groups());
    // Two nodes of different own classes over one layer share it; the same own classes over one
    // layer are equal lists, over an equal layer too.
    EXPECT_EQ(ClassList::layered(parsed("w-2"), shared), ClassList::layered(parsed("w-2"), shared));
    EXPECT_EQ(ClassList::layered(parsed("w-2"), shared),
              ClassList::layered(parsed("w-2"), std::make_shared<const ClassList>(parsed("group/row p-2"))));
    EXPECT_FALSE(ClassList::layered(parsed("w-2"), shared) == ClassList::layered(parsed("w-3"), shared));
}

// A class string that repeats classes resolves as it would with every copy applied: the last copy
// is the one that counts.
TEST(ClassRepeats, ResolveAsEveryCopyApplied) {
    const char* const TEXTS[] = {
        "p-2 p-4 p-2",
        "bg-red-500 hover:bg-blue-500 bg-red-500 !bg-green-500 bg-red-500 hover:bg-blue-500",
        "translate-x-2 rotate-3 translate-x-2 translate-x-4 rotate-3",
        "w-1/2 w-2 w-1/2 h-4 h-1 h-4 h-screen w-screen h-4",
        "text-red-500 border-current text-blue-500 text-red-500 border-current",
        "shadow-md ring-2 shadow-md ring-red-500 ring-2 dark:ring-blue-500 ring-red-500",
    };
    for (const char* text : TEXTS) {
        SCOPED_TRACE(text);
        const ClassList list = parsed(text);
        const ClassList every = every_token(text);
        EXPECT_LT(list.rules.size(), every.rules.size());
        for (const Env& e : ENVS) {
            SCOPED_TRACE(e.name);
            const Resolved a = resolve(list, e);
            const Resolved b = resolve(every, e);
            EXPECT_TRUE(a.style == b.style);
            EXPECT_EQ(a.props, b.props);
            EXPECT_EQ(a.current, b.current);
        }
    }
    // A megabyte of one class is one rule.
    std::string big;
    while (big.size() < 1'000'000) big += "border-red-500 w-[3px] ";
    EXPECT_EQ(parsed(big).rules.size(), 2u);
}

// A class string of many distinct classes for the same properties resolves as it would with every
// class applied, alone and as a layer under an element's own classes: only the last class of each
// condition, importance and place counts.
TEST(ClassShadows, ResolveAsEveryClassApplied) {
    const char* const TEXTS[] = {
        "w-[1px] w-[2px] w-[3px]",
        "bg-red-500 p-1 bg-[#123456] p-[3px] px-2 bg-blue-500",
        "hover:w-[1px] w-[2px] hover:w-[3px] !w-[4px] w-[5px] !w-[6px]",
        "text-red-500 border-current text-[#00ff00] bg-current text-blue-500",
        "md:p-1 p-2 md:p-3 dark:p-4 p-5 dark:p-6",
        "w-[10px] w-1/2 w-[20px] w-screen w-[30px] h-screen h-[4px]",
        "opacity-50 translate-x-2 opacity-[0.3] translate-x-4 opacity-75 rotate-3",
        "shadow-md ring-2 ring-[#ff0000] shadow-lg ring-4 ring-blue-500",
    };
    const ClassList own = parsed("w-[7px] hover:bg-red-500 !opacity-25 p-[9px]");
    for (const char* text : TEXTS) {
        SCOPED_TRACE(text);
        const ClassList list = parsed(text);
        const ClassList every = every_token(text);
        const ClassList layered = ClassList::layered(own, std::make_shared<const ClassList>(list));
        const ClassList flat = own.merged(every);
        for (const Env& e : ENVS) {
            SCOPED_TRACE(e.name);
            const Resolved a = resolve(list, e);
            const Resolved b = resolve(every, e);
            EXPECT_TRUE(a.style == b.style);
            EXPECT_EQ(a.props, b.props);
            EXPECT_EQ(a.current, b.current);
            const Resolved c = resolve(layered, e);
            const Resolved d = resolve(flat, e);
            EXPECT_TRUE(c.style == d.style);
            EXPECT_EQ(c.props, d.props);
            EXPECT_EQ(c.current, d.current);
        }
    }
    // A megabyte of distinct widths, colours and paddings is the last one of each.
    std::string big;
    int n = 0;
    char colour[8];
    while (big.size() < 1'000'000) {
        ++n;
        std::snprintf(colour, sizeof colour, "%06x", n * 37 % 0xffffff);
        big += "w-[" + std::to_string(n) + "px] bg-[#" + colour + "] pt-[" + std::to_string(n % 500) + "px] ";
    }
    std::snprintf(colour, sizeof colour, "%06x", n * 37 % 0xffffff);
    const std::string last =
        "w-[" + std::to_string(n) + "px] bg-[#" + colour + "] pt-[" + std::to_string(n % 500) + "px]";
    EXPECT_EQ(parsed(big).rules, parsed(last).rules);
}

}  // namespace
}  // namespace kiv_core::classes::layers_test
