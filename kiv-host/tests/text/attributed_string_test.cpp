#include "kiv-host/text/attributed_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv_host::text;

namespace {

// Ranges as (start, end, name of their attributes), the name kept in `extra`.
struct Span {
    uint32_t start, end;
    std::string name;
    bool operator==(const Span&) const = default;
};

AttributesRef named(const std::string& name) {
    auto a = std::make_shared<Attributes>();
    a->extra = std::make_shared<const std::string>(name);
    return a;
}

std::vector<Span> spans_of(const AttributedString& s) {
    std::vector<Span> out;
    for (const AttributeRange& r : s.ranges)
        out.push_back({r.start, r.end, *static_cast<const std::string*>(r.attributes->extra.get())});
    return out;
}

}  // namespace

TEST(AttributedString, SetSplitsOnlyTheRangesItOverlaps) {
    struct Case {
        uint32_t start, end;
        std::vector<Span> after;
    };
    // Before each case: a [0, 4), b [4, 8), c [10, 12) in a text of 14 units, nothing over [8, 10).
    const Case cases[] = {
        {2, 6, {{0, 2, "a"}, {2, 6, "x"}, {6, 8, "b"}, {10, 12, "c"}}},
        {5, 6, {{0, 4, "a"}, {4, 5, "b"}, {5, 6, "x"}, {6, 8, "b"}, {10, 12, "c"}}},
        {0, 14, {{0, 14, "x"}}},
        {8, 10, {{0, 4, "a"}, {4, 8, "b"}, {8, 10, "x"}, {10, 12, "c"}}},
        {9, 11, {{0, 4, "a"}, {4, 8, "b"}, {9, 11, "x"}, {11, 12, "c"}}},
        {12, 13, {{0, 4, "a"}, {4, 8, "b"}, {10, 12, "c"}, {12, 13, "x"}}},
        {3, 11, {{0, 3, "a"}, {3, 11, "x"}, {11, 12, "c"}}},
        {4, 8, {{0, 4, "a"}, {4, 8, "x"}, {10, 12, "c"}}},
        {13, 20, {{0, 4, "a"}, {4, 8, "b"}, {10, 12, "c"}, {13, 14, "x"}}},  // cut at the text's end
        {6, 6, {{0, 4, "a"}, {4, 8, "b"}, {10, 12, "c"}}},                   // empty: nothing changes
    };
    for (const Case& c : cases) {
        AttributedString s;
        s.text = std::u16string(14, u'x');
        s.ranges = {{0, 4, named("a")}, {4, 8, named("b")}, {10, 12, named("c")}};
        s.set(c.start, c.end, named("x"));
        EXPECT_EQ(spans_of(s), c.after) << c.start << ".." << c.end;
    }
}

TEST(AttributedString, ManyOneUnitRangesSetInTurnEachTakeTheirPlace) {
    AttributedString s;
    s.text = std::u16string(100, u'x');
    s.ranges = {{0, 100, named("a")}};
    for (uint32_t i = 1; i < 100; i += 2) s.set(i, i + 1, named("x"));
    ASSERT_EQ(s.ranges.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(s.ranges[i].start, i);
        EXPECT_EQ(*static_cast<const std::string*>(s.attributes_at(i)->extra.get()), i % 2 ? "x" : "a");
    }
}
