// Layout through the core: the frames a batch lists for rows, columns and grids, what one text
// change lays out again, and a refused layout reported instead of escaping the commit.
#include "kiv-core/core/core.h"
#include "kiv-layout/compute/compute.h"
#include "kiv-core/log/log.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kiv_core {
namespace {

namespace kt = kiv_core::testing;
using kiv_layout::Length;
using ops::Tag;

style::Style styled(std::function<void(kiv_layout::Style&)> edit) {
    style::Style s;
    edit(s.layout);
    return s;
}

TEST(CoreLayoutFrames, RowsColumnsAndGridsListTheirFrames) {
    struct Case {
        const char* name;
        std::function<void(kiv_layout::Style&)> container;
        const char* frames;
    };
    const Case cases[] = {
        {"row with a gap",
         [](kiv_layout::Style& s) {
             s.flex_direction = kiv_layout::FlexDirection::Row;
             s.gap.width = Length::points(5);
         },
         "Frame #2 0,0 400x20\nFrame #3 0,0 30x20\nFrame #4 35,0 40x10\nFrame #5 80,0 50x15\n"},
        {"column centred",
         [](kiv_layout::Style& s) { s.align_items = kiv_layout::ItemAlignment::Center; },
         "Frame #2 0,0 400x45\nFrame #3 185,0 30x20\nFrame #4 180,20 40x10\nFrame #5 175,30 50x15\n"},
        {"row reversed with padding",
         [](kiv_layout::Style& s) {
             s.flex_direction = kiv_layout::FlexDirection::RowReverse;
             s.padding.left = Length::points(10);
             s.padding.right = Length::points(10);
         },
         "Frame #2 0,0 400x20\nFrame #3 360,0 30x20\nFrame #4 320,0 40x10\nFrame #5 270,0 50x15\n"},
        {"grid of two columns",
         [](kiv_layout::Style& s) {
             s.display = kiv_layout::Display::Grid;
             s.grid_template_columns_mut().tracks = {
                 kiv_layout::GridTemplateComponent::single(kiv_layout::TrackSize::points(100)),
                 kiv_layout::GridTemplateComponent::single(kiv_layout::TrackSize::points(60))};
         },
         "Frame #2 0,0 400x35\nFrame #3 0,0 30x20\nFrame #4 100,0 40x10\nFrame #5 0,20 50x15\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness h;
        h.create(2);
        h.style(2, styled(c.container));
        h.insert(1, 2);
        h.view(3, 2, 30, 20);
        h.view(4, 2, 40, 10);
        h.view(5, 2, 50, 15);
        std::string frames = h.commit({"Frame"});
        EXPECT_EQ(frames, std::string("Frame #1 0,0 400x300\n") + c.frames);
        EXPECT_EQ(h.commit(), "") << "nothing moved";
    }
}

// root > card (a rigid flex item) > column > texts; a second card beside it.
struct TextInACard : ::testing::Test {
    kt::CoreHarness h;

    void SetUp() override {
        for (uint32_t card : {2u, 20u}) {
            h.create(card);
            style::Style s = kt::CoreHarness::sized(200, 100);
            s.layout.flex_shrink = 0;
            h.style(card, s);
            h.insert(1, card);
            h.create(card + 1);
            h.insert(card, card + 1);
            for (uint32_t i = 0; i < 3; ++i) {
                uint32_t text = card + 2 + 2 * i;
                h.create(text, Tag::Text);
                h.insert(card + 1, text);
                h.create_text(text + 1, "words " + std::to_string(i));
                h.insert(text, text + 1);
            }
        }
        h.commit();
    }

    uint32_t layout_of(uint32_t id) { return *h.node(id).layout_node; }
    std::vector<uint32_t> dirty_nodes() {
        std::vector<uint32_t> out;
        for (uint32_t id : {1u, 2u, 3u, 4u, 6u, 8u, 20u, 21u, 22u, 24u, 26u})
            if (h.core.layout.dirty(layout_of(id))) out.push_back(id);
        return out;
    }
};

TEST_F(TextInACard, OneTextChangeLaysOutOnlyUpToItsBoundary) {
    ASSERT_TRUE(dirty_nodes().empty());
    // Two lines instead of one: the column grows and the text below moves, the card keeps its size.
    h.must(ops::op::SetText{7, "these words are too many for one line of the card"});
    h.core.flush();
    // The text, its column and the card are recomputed; the root and the other card keep theirs.
    EXPECT_EQ(dirty_nodes(), (std::vector<uint32_t>{2, 3, 6}));
    EXPECT_EQ(h.core.layout.queued(), std::vector<uint32_t>{layout_of(2)});
    int measured = h.engine->measure_count();
    EXPECT_EQ(h.commit({"Frame"}), "Frame #3 0,0 200x71\nFrame #6 0,18 200x35\nFrame #8 0,53 200x18\n");
    EXPECT_TRUE(dirty_nodes().empty());
    EXPECT_TRUE(h.core.layout.queued().empty());
    EXPECT_LE(h.engine->measure_count() - measured, 4) << "only the changed text is measured again";
}

TEST_F(TextInACard, ABoundaryWhoseContentOverflowsIsLeftToTheFullPass) {
    h.must(ops::op::SetText{7, std::string(400, 'w')});
    h.core.flush();
    auto in_place = h.core.layout.relayout_boundaries(h.core.layout_records.leaves);
    ASSERT_TRUE(in_place);
    EXPECT_TRUE(in_place->empty()) << "the card's content size changed";
    EXPECT_TRUE(h.core.layout.dirty(layout_of(1)));
    EXPECT_NE(h.commit({"Frame"}).find("Frame #8"), std::string::npos);
}

// root > column > rows > texts: a label made longer on its one line keeps the size of its row,
// which is stretched across the column; the text is laid out again in its box, and nothing above
// it is, though the root takes its baseline from the column.
TEST(CoreLayoutFrames, ALongerLabelOnItsLineInAStretchedColumnLaysOutOnlyItsText) {
    kt::CoreHarness h;
    h.create(2);
    h.insert(1, 2);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t row = 3 + 3 * i;
        h.create(row);
        h.insert(2, row);
        h.create(row + 1, Tag::Text);
        h.insert(row, row + 1);
        h.create_text(row + 2, "row " + std::to_string(i));
        h.insert(row + 1, row + 2);
    }
    h.commit();
    h.must(ops::op::SetText{5, "row 0, longer"});
    h.core.flush();
    EXPECT_FALSE(h.core.layout.dirty(*h.node(4).layout_node)) << "the text measures as it did";
    EXPECT_FALSE(h.core.layout.dirty(*h.node(3).layout_node)) << "its row keeps its layout";
    EXPECT_FALSE(h.core.layout.dirty(*h.node(2).layout_node)) << "and so does the column";
    EXPECT_EQ(h.commit({"Frame"}), "") << "every box stays where it was";
}

// The frames a listing gives, by node, each line overriding what an earlier one said.
void note_frames(const std::string& listing, std::map<std::string, std::string>& frames) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const size_t id = line.find('#'), space = line.find(' ', id);
        if (line.rfind("Frame ", 0) == 0 && id != std::string::npos && space != std::string::npos)
            frames[line.substr(id, space - id)] = line.substr(space + 1);
    }
}

// root > row aligned by baselines > (a tall box, boxes around a card) where the card is a rigid
// flex item (laid out again on its own) whose first item, a row stretched across it, holds a text.
// Padding given to that row moves the text down and with it the card's baseline: the boxes around
// the card must follow it to where a layout made from the start puts them.
TEST(CoreLayoutFrames, ABaselineChangedInsideARigidCardMovesTheBoxesAlignedByIt) {
    using kiv_layout::Display;
    using kiv_layout::FlexDirection;
    const auto column = [](kiv_layout::Style& s) { s.flex_direction = FlexDirection::Column; };
    const auto grid = [](kiv_layout::Style& s) {
        s.display = Display::Grid;
        s.grid_template_columns_mut().tracks = {
            kiv_layout::GridTemplateComponent::single(kiv_layout::TrackSize::points(220))};
    };
    struct Case {
        const char* name;
        std::vector<std::function<void(kiv_layout::Style&)>> around;
        // Whether the card stands in a flex container, which lays it out again on its own.
        bool rigid;
        // Whether the card is a grid (whose first item gives its baseline) rather than a column.
        bool grid_card = false;
    };
    const Case cases[] = {
        {"a column around the card", {column}, true},
        {"a grid around the card", {grid}, false},
        {"a column around a grid around a column around the card", {column, grid, column}, true},
        {"a column around a card that is a grid", {column}, true, true},
    };
    const auto padded_bar = [](bool padded) {
        return styled([padded](kiv_layout::Style& s) {
            s.flex_direction = FlexDirection::Row;
            if (padded) s.padding.top = Length::points(10);
        });
    };
    const auto build = [&](kt::CoreHarness& h, const Case& c, bool padded) {
        h.create(2);
        h.style(2, styled([](kiv_layout::Style& s) {
            s.flex_direction = FlexDirection::Row;
            s.align_items = kiv_layout::ItemAlignment::Baseline;
            s.size = {Length::points(400), Length::points(200)};
        }));
        h.insert(1, 2);
        h.view(3, 2, 10, 60);
        uint32_t parent = 2;
        for (size_t i = 0; i < c.around.size(); ++i) {
            const uint32_t id = 10 + uint32_t(i);
            h.create(id);
            h.style(id, styled(c.around[i]));
            h.insert(parent, id);
            parent = id;
        }
        h.create(20);
        style::Style card = kt::CoreHarness::sized(200, 100);
        card.layout.flex_shrink = 0;
        if (c.grid_card) grid(card.layout);
        h.style(20, card);
        h.insert(parent, 20);
        h.create(21);
        h.style(21, padded_bar(padded));
        h.insert(20, 21);
        h.create(22, Tag::Text);
        h.insert(21, 22);
        h.create_text(23, "words");
        h.insert(22, 23);
        h.view(24, 20, 50, 10);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness changed;
        build(changed, c, false);
        std::map<std::string, std::string> frames;
        note_frames(changed.commit({"Frame"}), frames);
        const std::string around_before = frames["#10"];
        changed.style(21, padded_bar(true));
        changed.core.flush();
        if (c.rigid) {
            EXPECT_EQ(changed.core.layout.queued(), std::vector<uint32_t>{*changed.node(20).layout_node})
                << "the card is laid out again on its own";
        }
        note_frames(changed.commit({"Frame"}), frames);
        EXPECT_NE(frames["#10"], around_before) << "the card's baseline moved down";

        kt::CoreHarness fresh;
        build(fresh, c, true);
        std::map<std::string, std::string> expected;
        note_frames(fresh.commit({"Frame"}), expected);
        EXPECT_EQ(frames, expected);
    }
}

// root > row aligned by baselines > (a group column that grows, a tall box), the group holding a
// long bar of tabs (the first a text) over a content box. The row asks the group for its baseline
// before laying it out, the group asks the bar in turn with other room than the layout gives it; a
// bar sized on both axes is then laid out once for both questions. Whatever the bar's sizing, each
// change ends in the frames a layout made from the start gives, baselines included. With many
// boxes after the tall one the row is long too: it lays its items out side by side and answers
// from what it kept of them, placing the items that did not change without laying them out.
TEST(CoreLayoutFrames, ALongBarAskedForItsBaselineEndsWhereAFreshLayoutPutsIt) {
    using kiv_layout::FlexDirection;
    struct Case {
        const char* name;
        std::function<void(kiv_layout::Style&)> bar;
    };
    const Case cases[] = {
        {"height in points, width stretched", [](kiv_layout::Style& s) { s.size.height = Length::points(28); }},
        {"both sizes in points",
         [](kiv_layout::Style& s) { s.size = {Length::points(300), Length::points(28)}; }},
        {"height from the content", [](kiv_layout::Style&) {}},
        {"height a percentage", [](kiv_layout::Style& s) { s.size.height = Length::percent(0.1f); }},
        {"height in points, wrapping",
         [](kiv_layout::Style& s) {
             s.size.height = Length::points(28);
             s.flex_wrap = kiv_layout::FlexWrap::Wrap;
         }},
        {"width min-content", [](kiv_layout::Style& s) {
             s.size = {Length::min_content(), Length::points(28)};
         }},
    };
    constexpr uint32_t TABS = 80;
    struct State {
        float first_pad = 0;
        float tab_width = 30;
        float tall = 120;
    };
    uint32_t siblings = 0;
    const auto build = [&](kt::CoreHarness& h, const Case& c, const State& st) {
        h.create(2);
        h.style(2, styled([&](kiv_layout::Style& s) {
            s.flex_direction = FlexDirection::Row;
            s.align_items = kiv_layout::ItemAlignment::Baseline;
            s.size = {Length::points(400), Length::points(300)};
        }));
        h.insert(1, 2);
        h.create(3);
        h.style(3, styled([](kiv_layout::Style& s) {
            s.flex_direction = FlexDirection::Column;
            s.flex_grow = 1;
        }));
        h.insert(2, 3);
        h.view(4, 2, 40, st.tall);
        for (uint32_t i = 0; i < siblings; ++i) h.view(600 + i, 2, 2, 10 + float(i % 5));
        h.create(5);
        h.style(5, styled([&](kiv_layout::Style& s) {
            s.flex_direction = FlexDirection::Row;
            s.flex_shrink = 0;
            c.bar(s);
        }));
        h.insert(3, 5);
        h.create(6);
        h.style(6, styled([&](kiv_layout::Style& s) {
            s.flex_shrink = 0;
            s.padding.top = Length::points(st.first_pad);
        }));
        h.insert(5, 6);
        h.create(7, Tag::Text);
        h.insert(6, 7);
        h.create_text(8, "tab");
        h.insert(7, 8);
        for (uint32_t i = 0; i < TABS; ++i) h.view(100 + i, 5, i == 3 ? st.tab_width : 30, 20);
        h.view(9, 3, 50, 40);
    };
    const auto apply = [](kt::CoreHarness& h, const State& st) {
        h.style(6, styled([&](kiv_layout::Style& s) {
            s.flex_shrink = 0;
            s.padding.top = Length::points(st.first_pad);
        }));
        h.style(103, kt::CoreHarness::sized(st.tab_width, 20));
        h.style(4, kt::CoreHarness::sized(40, st.tall));
    };
    // Each step changes one thing from the step before it.
    const State steps[] = {{6, 30, 120}, {6, 55, 120}, {6, 55, 90}, {0, 55, 90}};
    for (const Case& c : cases) {
        for (uint32_t more : {0u, 70u}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(::testing::Message() << more << " boxes after the tall one");
            siblings = more;
            kt::CoreHarness changed;
            build(changed, c, State{});
            std::map<std::string, std::string> frames;
            note_frames(changed.commit({"Frame"}), frames);
            for (const State& st : steps) {
                SCOPED_TRACE(::testing::Message() << "pad " << st.first_pad << " tab " << st.tab_width << " tall " << st.tall);
                apply(changed, st);
                note_frames(changed.commit({"Frame"}), frames);
                kt::CoreHarness fresh;
                build(fresh, c, st);
                std::map<std::string, std::string> expected;
                note_frames(fresh.commit({"Frame"}), expected);
                EXPECT_EQ(frames, expected);
            }
        }
    }
}

// root > column > a long list of panels, all hidden but one that grows to fill the column, each
// holding a box; perhaps a box placed out of flow among them. A performed layout hides the hidden
// panels as it collects the items. Each change (a hidden panel gone before the shown one, another
// panel shown, the box out of flow moved or gone) ends in the frames and the stored layouts, the
// hidden panels' places among their siblings included, that a layout made from the start gives.
TEST(CoreLayoutFrames, ALongListOfHiddenPanelsEndsWhereAFreshLayoutPutsIt) {
    static constexpr uint32_t PANELS = 150;
    static constexpr uint32_t FLOATING = 9000;
    struct State {
        std::vector<uint32_t> panels;  // by number, in order
        uint32_t shown = 0;
        std::optional<size_t> floating_at;  // the out-of-flow box's place among the panels
        float floating_top = 10;
    };
    const auto panel_style = [](bool shown) {
        return styled([shown](kiv_layout::Style& s) {
            if (shown)
                s.flex_grow = 1;
            else
                s.display = kiv_layout::Display::None;
        });
    };
    const auto floating_style = [](float top) {
        return styled([top](kiv_layout::Style& s) {
            s.position = kiv_layout::Position::Absolute;
            s.inset_mut().top = Length::points(top);
            s.size = {Length::points(20), Length::points(20)};
        });
    };
    const auto build = [&](kt::CoreHarness& h, const State& st) {
        h.create(2);
        h.style(2, styled([](kiv_layout::Style& s) {
            s.flex_direction = kiv_layout::FlexDirection::Column;
            s.size = {Length::points(300), Length::points(200)};
        }));
        h.insert(1, 2);
        for (size_t i = 0; i < st.panels.size(); ++i) {
            if (st.floating_at == i) {
                h.create(FLOATING);
                h.style(FLOATING, floating_style(st.floating_top));
                h.insert(2, FLOATING);
            }
            const uint32_t p = st.panels[i];
            h.create(100 + p);
            h.style(100 + p, panel_style(p == st.shown));
            h.insert(2, 100 + p);
            h.view(1000 + p, 100 + p, 40, 10 + float(p % 7));
        }
        if (st.floating_at == st.panels.size()) {
            h.create(FLOATING);
            h.style(FLOATING, floating_style(st.floating_top));
            h.insert(2, FLOATING);
        }
    };
    // Frames, and each node's stored layout as the core keeps it.
    const auto laid = [](kt::CoreHarness& h, const State& st) {
        std::vector<uint32_t> ids{2};
        for (uint32_t p : st.panels) {
            ids.push_back(100 + p);
            ids.push_back(1000 + p);
        }
        if (st.floating_at) ids.push_back(FLOATING);
        std::ostringstream out;
        for (uint32_t id : ids) {
            const kiv_layout::Layout l = h.core.layout.layout(*h.node(id).layout_node);
            out << id << ": " << l.order << " " << l.location.x << "," << l.location.y << " " << l.size.width << "x"
                << l.size.height << "\n";
        }
        return out.str();
    };
    struct Case {
        const char* name;
        std::optional<size_t> floating_at;
    };
    const Case cases[] = {{"every child a panel", std::nullopt}, {"a box out of flow among them", 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State st;
        for (uint32_t p = 0; p < PANELS; ++p) st.panels.push_back(p);
        st.shown = 80;
        st.floating_at = c.floating_at;
        kt::CoreHarness changed;
        build(changed, st);
        std::map<std::string, std::string> frames;
        note_frames(changed.commit({"Frame"}), frames);
        // Each step changes the state one way, in `changed` as an app would and in the state a
        // fresh layout is made of.
        const std::vector<std::pair<const char*, std::function<void(State&)>>> steps = {
            {"a hidden panel before the shown one gone",
             [&](State& s) {
                 changed.must(ops::op::Remove{2, 100 + 10});
                 s.panels.erase(std::find(s.panels.begin(), s.panels.end(), 10u));
                 if (s.floating_at) --*s.floating_at;
             }},
            {"another panel shown",
             [&](State& s) {
                 changed.style(100 + s.shown, panel_style(false));
                 s.shown = 20;
                 changed.style(100 + s.shown, panel_style(true));
             }},
            {"a hidden panel after the shown one gone",
             [&](State& s) {
                 changed.must(ops::op::Remove{2, 100 + 120});
                 s.panels.erase(std::find(s.panels.begin(), s.panels.end(), 120u));
             }},
            {"the box out of flow moved",
             [&](State& s) {
                 if (!s.floating_at) return;
                 s.floating_top = 35;
                 changed.style(FLOATING, floating_style(s.floating_top));
             }},
            {"the first panel gone",
             [&](State& s) {
                 changed.must(ops::op::Remove{2, 100 + s.panels.front()});
                 s.panels.erase(s.panels.begin());
                 if (s.floating_at) --*s.floating_at;
             }},
        };
        for (const auto& [step, apply] : steps) {
            SCOPED_TRACE(step);
            apply(st);
            note_frames(changed.commit({"Frame"}), frames);
            kt::CoreHarness fresh;
            build(fresh, st);
            std::map<std::string, std::string> expected;
            note_frames(fresh.commit({"Frame"}), expected);
            // A removed node's last frame stays in the changed stage's notes only.
            for (auto it = frames.begin(); it != frames.end();)
                it = expected.count(it->first) ? std::next(it) : frames.erase(it);
            EXPECT_EQ(frames, expected);
            EXPECT_EQ(laid(changed, st), laid(fresh, st));
        }
    }
}

// root > holder (its left margin a fraction of a pixel, changed) > row of hidden boxes and boxes of
// fractional widths, each holding a box. A hidden box taken out before the others changes only their
// places among their siblings, not where they lie; the moves of the holder after it (by a fraction,
// by whole pixels) and a hidden box put back end in the frames and stored layouts a layout made from
// the start gives.
TEST(CoreLayoutFrames, BoxesThatOnlyChangedTheirPlaceAmongSiblingsAreFramedAsAFreshLayoutFramesThem) {
    struct State {
        std::vector<uint32_t> boxes;  // by number, in order; even numbers are hidden
        float margin = 0.25f;
    };
    const auto holder_style = [](float margin) {
        return styled([margin](kiv_layout::Style& s) {
            s.flex_direction = kiv_layout::FlexDirection::Row;
            s.margin.left = Length::points(margin);
            s.size = {Length::points(300), Length::points(40)};
        });
    };
    const auto box_style = [](uint32_t b) {
        return styled([b](kiv_layout::Style& s) {
            if (b % 2 == 0) s.display = kiv_layout::Display::None;
            s.size = {Length::points(10.3f + float(b)), Length::points(20)};
            s.flex_shrink = 0;
            s.padding.left = Length::points(0.4f);
        });
    };
    const auto build = [&](kt::CoreHarness& h, const State& st) {
        h.create(2);
        h.style(2, holder_style(st.margin));
        h.insert(1, 2);
        for (uint32_t b : st.boxes) {
            h.create(100 + b);
            h.style(100 + b, box_style(b));
            h.insert(2, 100 + b);
            h.view(1000 + b, 100 + b, 5.5f, 7);
        }
    };
    const auto laid = [](kt::CoreHarness& h, const State& st) {
        std::ostringstream out;
        for (uint32_t b : st.boxes)
            for (uint32_t id : {100 + b, 1000 + b}) {
                const kiv_layout::Layout l = h.core.layout.layout(*h.node(id).layout_node);
                out << id << ": " << l.order << " " << l.location.x << "," << l.location.y << " " << l.size.width
                    << "x" << l.size.height << "\n";
            }
        return out.str();
    };
    State st;
    for (uint32_t b = 0; b < 12; ++b) st.boxes.push_back(b);
    kt::CoreHarness changed;
    build(changed, st);
    std::map<std::string, std::string> frames;
    note_frames(changed.commit({"Frame"}), frames);
    const std::vector<std::pair<const char*, std::function<void(State&)>>> steps = {
        {"the first hidden box gone",
         [&](State& s) {
             changed.must(ops::op::Remove{2, 100});
             s.boxes.erase(s.boxes.begin());
         }},
        {"the holder moved by a fraction of a pixel",
         [&](State& s) {
             s.margin = 0.75f;
             changed.style(2, holder_style(s.margin));
         }},
        {"another hidden box gone between shown ones",
         [&](State& s) {
             changed.must(ops::op::Remove{2, 106});
             s.boxes.erase(std::find(s.boxes.begin(), s.boxes.end(), 6u));
         }},
        {"the holder moved by whole pixels",
         [&](State& s) {
             s.margin = 2.75f;
             changed.style(2, holder_style(s.margin));
         }},
        {"a hidden box put back first",
         [&](State& s) {
             changed.insert(2, 100, 101);
             s.boxes.insert(s.boxes.begin(), 0u);
         }},
        {"the holder moved by a fraction again",
         [&](State& s) {
             s.margin = 3.1f;
             changed.style(2, holder_style(s.margin));
         }},
    };
    for (const auto& [step, apply] : steps) {
        SCOPED_TRACE(step);
        apply(st);
        note_frames(changed.commit({"Frame"}), frames);
        kt::CoreHarness fresh;
        build(fresh, st);
        std::map<std::string, std::string> expected;
        note_frames(fresh.commit({"Frame"}), expected);
        // A box taken out keeps its last frame in the changed stage's notes: sent again only when
        // it differs once the box is back.
        std::map<std::string, std::string> shown;
        for (const auto& [id, frame] : frames)
            if (expected.count(id)) shown[id] = frame;
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(laid(changed, st), laid(fresh, st));
    }
}

TEST(CoreLayoutFailure, ARefusedLayoutIsReportedOnceAndTheCommitGoesOn) {
    kt::CoreHarness h;
    log::Capture capture;
    h.create(2);
    h.style(2, styled([](kiv_layout::Style& s) {
        s.display = kiv_layout::Display::Grid;
        s.grid_template_columns_mut().tracks = {kiv_layout::GridTemplateComponent::repetition(kiv_layout::GridRepeat{
            kiv_layout::RepeatKind::Count, 20000, {kiv_layout::TrackSize::points(1)}, {}})};
    }));
    h.insert(1, 2);
    h.view(3, 2, 1, 1);
    std::string first;
    EXPECT_NO_THROW(first = h.commit());
    EXPECT_NE(first.find("Create #2"), std::string::npos) << "the batch still goes out";
    EXPECT_EQ(first.find("Frame"), std::string::npos) << "no frames from a refused pass";
    auto messages = capture.messages("js");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("layout failed: ", 0), 0u) << messages[0];
    h.commit();
    EXPECT_EQ(capture.messages("js").size(), 1u) << "the same refusal is not reported again";

    h.style(2, kt::CoreHarness::sized(10, 10));
    EXPECT_EQ(h.commit({"Frame"}), "Frame #1 0,0 400x300\nFrame #2 0,0 10x10\nFrame #3 0,0 1x1\n");
}

}  // namespace
}  // namespace kiv_core
