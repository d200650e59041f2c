// Direction below the root: a node's direction reaches every descendant that inherits it, which
// lays out and resolves again in it (start and end edges, `rtl:` and `ltr:` rules, the end side of
// sibling spacing), up to a descendant that sets a direction of its own.

#include "kiv-core/core/core.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/style.h"
#include "kiv-core/text/attributed.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string_view>
#include <vector>

namespace kiv_core::direction_inherit_test {
namespace kt = kiv_core::testing;
using V = style::StyleValue;

namespace {

struct DirectionBelowTheRoot : ::testing::Test {
    kt::CoreHarness h;

    void cls(uint32_t id, std::string text) { h.prop(id, ops::prop::Class{std::move(text)}); }
    void child(uint32_t id, uint32_t parent, std::string classes = "") {
        h.create(id);
        if (!classes.empty()) cls(id, std::move(classes));
        h.insert(parent, id);
    }
    // The inline style a script sends: its declarations and the style they make.
    void inline_style(uint32_t id, std::initializer_list<std::pair<const char*, V>> decls) {
        auto patch = kt::CoreHarness::patch_of(decls);
        auto style = std::make_shared<style::Style>();
        patch->apply(*style);
        h.must(ops::op::SetStyle{id, std::move(patch), std::move(style)});
    }
    void direction(uint32_t id, const char* dir) {
        if (dir)
            inline_style(id, {{"direction", V::str(dir)}});
        else
            inline_style(id, {});
    }
    bool rtl(uint32_t id) { return h.node(id).rtl; }
};

// A row with sibling spacing and a right-to-left rule of its own (2) holds: a box with a start
// margin and a right-to-left rule (3), a box (4), a box without classes (7) and a row of its own
// direction (5) holding a box with a right-to-left rule (6).
TEST_F(DirectionBelowTheRoot, ReachesTheDescendantsThatInherit) {
    child(2, 1, "flex-row space-x-[8px] h-[20px] rtl:bg-[#0000aa]");
    child(3, 2, "w-[50px] h-[10px] ms-[10px] rtl:bg-[#aa0000]");
    child(4, 2, "w-[50px] h-[10px]");
    child(7, 2);
    inline_style(7, {{"width", V::num(20)}, {"height", V::num(10)}});
    child(5, 2, "flex-row w-[100px] h-[10px]");
    direction(5, "ltr");
    child(6, 5, "w-[20px] h-[10px] rtl:bg-[#aa0000]");
    EXPECT_EQ(h.commit({"Frame"}),
              "Frame #1 0,0 400x300\n"
              "Frame #2 0,0 400x20\n"
              "Frame #3 10,0 50x10\n"
              "Frame #4 68,0 50x10\n"
              "Frame #7 126,0 20x10\n"
              "Frame #5 154,0 100x10\n"
              "Frame #6 0,0 20x10\n");

    const std::vector<std::string_view> shown{"RootDirection", "Frame", "ViewStyle"};
    struct Step {
        const char* name;
        std::function<void()> change;
        const char* listing;
    };
    const Step steps[] = {
        {"the row turns right to left", [&] { direction(2, "rtl"); },
         // Its children line up from the right, 3 starts 10 from the right edge and the spacing
         // goes to the left of 3, 4 and 7; 5 keeps its own direction, so 6 stays where it was.
         // The row's own rule reads its new direction once its children have followed.
         "ViewStyle #3 background aa0000ff\n"
         "ViewStyle #4\n"
         "ViewStyle #7\n"
         "ViewStyle #2 background 0000aaff\n"
         "Frame #3 340,0 50x10\n"
         "Frame #4 282,0 50x10\n"
         "Frame #7 254,0 20x10\n"
         "Frame #5 146,0 100x10\n"},
        {"the row inherits again", [&] { direction(2, nullptr); },
         "ViewStyle #3\n"
         "ViewStyle #4\n"
         "ViewStyle #7\n"
         "ViewStyle #2\n"
         "Frame #3 10,0 50x10\n"
         "Frame #4 68,0 50x10\n"
         "Frame #7 126,0 20x10\n"
         "Frame #5 154,0 100x10\n"},
        {"the root turns right to left", [&] { h.prop(1, ops::prop::LayoutDirectionRtl{true}); },
         "RootDirection rtl\n"
         "ViewStyle #1\n"
         "ViewStyle #2 background 0000aaff\n"
         "ViewStyle #3 background aa0000ff\n"
         "ViewStyle #4\n"
         "ViewStyle #7\n"
         "Frame #3 340,0 50x10\n"
         "Frame #4 282,0 50x10\n"
         "Frame #7 254,0 20x10\n"
         "Frame #5 146,0 100x10\n"},
        {"the row sets left to right under it", [&] { direction(2, "ltr"); },
         "ViewStyle #3\n"
         "ViewStyle #4\n"
         "ViewStyle #7\n"
         "ViewStyle #2\n"
         "Frame #3 10,0 50x10\n"
         "Frame #4 68,0 50x10\n"
         "Frame #7 126,0 20x10\n"
         "Frame #5 154,0 100x10\n"},
        {"the root turns back", [&] { h.prop(1, ops::prop::LayoutDirectionRtl{false}); },
         "RootDirection ltr\n"
         "ViewStyle #1\n"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        EXPECT_EQ(h.commit(shown), s.listing);
    }
    EXPECT_FALSE(rtl(6));
}

TEST_F(DirectionBelowTheRoot, AnInsertedChildTakesItsNewParentsDirection) {
    child(2, 1, "flex-row h-[20px]");
    direction(2, "rtl");
    // Styled before it has a parent, and so left to right until it is inserted.
    h.create(3);
    cls(3, "w-[50px] h-[10px] ms-[10px] ltr:bg-[#00aa00]");
    h.create(4);
    cls(4, "w-[20px] h-[10px] rtl:bg-[#aa0000]");
    h.insert(3, 4);
    EXPECT_FALSE(rtl(3));
    EXPECT_FALSE(rtl(4));
    h.insert(2, 3);
    EXPECT_TRUE(rtl(3));
    EXPECT_TRUE(rtl(4)) << "the inserted child's own children follow";
    // 4 sits at the start of 3's cross axis, which is now its right edge.
    EXPECT_EQ(h.commit({"Frame", "ViewStyle"}),
              "ViewStyle #3\n"
              "ViewStyle #4 background aa0000ff\n"
              "Frame #1 0,0 400x300\n"
              "Frame #2 0,0 400x20\n"
              "Frame #3 340,0 50x10\n"
              "Frame #4 30,0 20x10\n");
}

// Nodes with one class list resolve alike and share one view record, but only per direction: the
// start border of rows alike lies on the right in a right-to-left box and on the left elsewhere,
// whichever kind of row was styled first.
TEST_F(DirectionBelowTheRoot, RowsAlikeShareTheRecordOfTheirOwnDirection) {
    child(2, 1, "flex-col");
    direction(2, "rtl");
    child(3, 1, "flex-col");
    for (uint32_t i = 0; i < 3; ++i) {
        child(10 + i, 2, "w-[50px] h-[10px] border-s-4 rounded-ss-[6px]");
        child(20 + i, 3, "w-[50px] h-[10px] border-s-4 rounded-ss-[6px]");
    }
    (void)h.commit();
    const std::array<float, 4> right{0, 4, 0, 0}, left{0, 0, 0, 4};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(rtl(10 + i));
        EXPECT_FALSE(rtl(20 + i));
        EXPECT_EQ(h.node(10 + i).view_style->borders.widths, right);
        EXPECT_EQ(h.node(20 + i).view_style->borders.widths, left);
        // top-left, top-right, bottom-right, bottom-left
        EXPECT_EQ(h.node(10 + i).view_style->corner_radii[1], 6.0f);
        EXPECT_EQ(h.node(20 + i).view_style->corner_radii[0], 6.0f);
        EXPECT_EQ(h.node(10 + i).view_style, h.node(10).view_style);
        EXPECT_EQ(h.node(20 + i).view_style, h.node(20).view_style);
    }
    EXPECT_NE(h.node(10).view_style, h.node(20).view_style);

    // The box turns left to right: its rows take the left-to-right rows' record.
    direction(2, "ltr");
    (void)h.commit();
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(h.node(10 + i).view_style->borders.widths, left) << i;
        EXPECT_EQ(*h.node(10 + i).view_style, *h.node(20).view_style) << i;
    }
}

TEST_F(DirectionBelowTheRoot, StartAndEndEdgesOfAnInlineStyleFollowTheInheritedDirection) {
    child(2, 1, "flex-row h-[20px]");
    child(3, 2);
    // No classes: the start margin comes from the inline style alone.
    inline_style(3, {{"width", V::num(50)}, {"height", V::num(10)}, {"marginStart", V::num(10)}});
    h.commit();
    direction(2, "rtl");
    EXPECT_EQ(h.commit({"Frame"}), "Frame #3 340,0 50x10\n");
    direction(2, nullptr);
    EXPECT_EQ(h.commit({"Frame"}), "Frame #3 10,0 50x10\n");
}

TEST_F(DirectionBelowTheRoot, ATextBelowIsSentAgainAlignedToItsNewStart) {
    child(2, 1, "flex-col");
    h.create(3, ops::Tag::Text);
    inline_style(3, {{"textAlign", V::str("start")}});
    h.insert(2, 3);
    h.create_text(4, "hello");
    h.insert(3, 4);
    h.commit();
    struct Step {
        const char* dir;
        bool rtl;
        text::TextAlignment align;
    };
    const Step steps[] = {
        {"rtl", true, text::TextAlignment::Right},
        {nullptr, false, text::TextAlignment::Left},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.dir ? s.dir : "inherit");
        direction(2, s.dir);
        h.commit();
        const text::AttributedText* sent = nullptr;
        for (const auto& item : h.sink.last().items)
            if (auto* t = std::get_if<mount::item::Text>(&item); t && t->id == 3) sent = t->text.get();
        ASSERT_NE(sent, nullptr) << "the text is sent again";
        EXPECT_EQ(sent->rtl, s.rtl);
        EXPECT_EQ(sent->align, s.align);
    }
}

// A horizontal scroll view lays its content out from its right edge when it is right to left,
// whether the direction is its own or one it inherits.
struct RightToLeftScrollView : DirectionBelowTheRoot, ::testing::WithParamInterface<bool> {};

TEST_P(RightToLeftScrollView, MirrorsItsContent) {
    const bool own = GetParam();
    child(2, 1, "flex-col w-[200px] h-[50px]");
    h.create(3, ops::Tag::Scroll);
    h.prop(3, ops::prop::Horizontal{true});
    cls(3, "flex-row w-[100px] h-[20px]");
    h.insert(2, 3);
    child(4, 3, "w-[300px] h-[10px] shrink-0");
    child(5, 3, "w-[40px] h-[10px] shrink-0");
    direction(own ? 3 : 2, "rtl");
    // The content is 340 wide: the first child ends at its right edge, the second starts at 0.
    h.commit();
    ASSERT_TRUE(rtl(3));
    EXPECT_EQ(h.node(4).last_frame, (std::array<float, 4>{40, 0, 300, 10}));
    EXPECT_EQ(h.node(5).last_frame, (std::array<float, 4>{0, 0, 40, 10}));
}

INSTANTIATE_TEST_SUITE_P(OwnOrInherited, RightToLeftScrollView, ::testing::Bool());

}  // namespace
}  // namespace kiv_core::direction_inherit_test
