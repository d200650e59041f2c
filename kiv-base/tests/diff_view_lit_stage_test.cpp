// A patch of many files scrolled through on the widget stage (the real driver on its engine
// thread, the headless host): the files' highlighters are kept only near what is shown, so their
// number stays bounded however far the view goes, and a file shown again is coloured as it was
// the first time.

#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/diff_stage_support.h"

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/state.h"
#include "kiv-host/canvas/image.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base::diff::testing {
namespace {

constexpr int LIT_FILES = 5000;

// Files of six lines a side, in Python, each with one line changed.
std::string lit_patch() {
    std::string patch;
    for (int f = 0; f < LIT_FILES; ++f) {
        const std::string name = fmt::format("pkg/m{}.py", f);
        patch += fmt::format("--- a/{0}\n+++ b/{0}\n@@ -1,6 +1,6 @@\n def f{1}(x):\n-    return x + 1\n"
                             "+    return x + {1}\n     y = 'text'\n     # a comment\n     if y:\n         pass\n",
                             name, f);
    }
    return patch;
}

// The highlighters the two sides hold.
size_t lit_count(const controller::Dv& dv) {
    controller::StateCell::Read st(*dv.state);
    size_t n = 0;
    for (const controller::Side* side : {&st->old, &st->new_})
        for (const files::Segment& s : side->segments) n += s.highlighter.has_value();
    return n;
}

// Whether the first file's lines have their tokens on both sides.
bool lit_first_highlighted(const controller::Dv& dv) {
    controller::StateCell::Read st(*dv.state);
    for (const controller::Side* side : {&st->old, &st->new_})
        for (size_t line = 0; line < 6; ++line)
            if (files::tokens(side->segments, line).empty()) return false;
    return true;
}

// The first file's tokens, line by line, old side then new.
std::vector<syntax::TokenSpans> lit_first_tokens(const controller::Dv& dv) {
    controller::StateCell::Read st(*dv.state);
    std::vector<syntax::TokenSpans> out;
    for (const controller::Side* side : {&st->old, &st->new_})
        for (size_t line = 0; line < 6; ++line) out.push_back(files::tokens(side->segments, line));
    return out;
}

// The pixels of two pictures that differ by more than one step of a channel. Scrolled far and
// back, the edges of the word marks may fall a step apart (their place is kept in floats); a
// colour lost or changed differs by far more.
int lit_differing(const kiv_host::canvas::Image& a, const kiv_host::canvas::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int differing = 0;
    for (int y = 0; y < int(a.height()); ++y)
        for (int x = 0; x < int(a.width()); ++x) {
            const uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = int((p >> shift) & 0xff) - int((q >> shift) & 0xff);
                if (d > 1 || d < -1) {
                    ++differing;
                    break;
                }
            }
        }
    return differing;
}

TEST(DiffViewLitOnStage, ScrollingThroughManyFilesKeepsFewHighlightersAndAFileShownAgainLooksTheSame) {
    DvPage page;
    page.patch = SharedString(lit_patch());
    page.width = 480;
    page.height = 300;
    WidgetStage stage(page.build(), {.width = 512, .height = 332});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(dv_until(stage, lit_first_highlighted));
    std::vector<syntax::TokenSpans> tokens_before;
    ASSERT_TRUE(with_dv(stage, [&](const controller::Dv& dv) { tokens_before = lit_first_tokens(dv); }));
    const auto first = stage.screenshot();

    // Down through every file in long wheel steps, then back to the top.
    size_t most = 0, steps = 0;
    float offset = 0, last_offset = -1;
    while (offset != last_offset && steps < 400) {
        last_offset = offset;
        ASSERT_TRUE(stage.app().wheel(240, 150, 0, -4000));
        ASSERT_TRUE(with_dv(stage, [&](const controller::Dv& dv) {
            most = std::max(most, lit_count(dv));
            offset = dv.scroll_y.get_untracked();
        }));
        ++steps;
    }
    ASSERT_GT(steps, 20u);
    ASSERT_TRUE(with_dv(stage, [&](const controller::Dv& dv) {
        // The last file's rows are shown: every file went by, and the first one has let its
        // highlighters go.
        controller::StateCell::Read st(*dv.state);
        EXPECT_TRUE(st->new_.segments.back().highlighter.has_value());
        EXPECT_FALSE(st->new_.segments.front().highlighter.has_value());
    }));
    // Each side keeps the files shown and a few dozen around them, not the thousands shown.
    EXPECT_LE(most, 2 * (files::KEPT_LIT + 16));
    EXPECT_GT(most, 0u);

    for (int step = 0; step < 400 && offset > 0; ++step) {
        ASSERT_TRUE(stage.app().wheel(240, 150, 0, 1'000'000));
        ASSERT_TRUE(with_dv(stage, [&](const controller::Dv& dv) { offset = dv.scroll_y.get_untracked(); }));
    }
    ASSERT_EQ(offset, 0.0f);
    ASSERT_TRUE(dv_until(stage, lit_first_highlighted));
    ASSERT_TRUE(with_dv(stage, [&](const controller::Dv& dv) { EXPECT_EQ(lit_first_tokens(dv), tokens_before); }));
    EXPECT_EQ(lit_differing(*first, *stage.screenshot()), 0);
}

}  // namespace
}  // namespace kiv_base::diff::testing
