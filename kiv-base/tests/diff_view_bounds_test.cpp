// The diff view at its bounds on the widget stage: a line of megabytes drawn cut with a muted mark
// but kept whole wherever its text leaves the view, patches that do not read (malformed, or past
// the bytes a patch may hold) warning why and showing nothing, and the review actions that wait
// for a change on the pool, which past their bound are dropped with a warning.

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/diff_stage_support.h"

#include "kiv-base/diff/patch.h"
#include "kiv-base/theme/theme.h"
#include "kiv-core/log/log.h"
#include "kiv-core/text/attributed.h"
#include "kiv-platform-macos/mount/mounter.h"
#include "kiv-platform-macos/surface/surface.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::diff::testing {
namespace {

using controller::Dv;
using controller::StateCell;
using Strings = std::vector<std::string>;

// A text as a JSON string's body: the texts here hold only letters and line ends.
std::string dv_bounds_json(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 64);
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The drawn text of every mounted text view that holds a long run of `c`.
std::vector<std::shared_ptr<const kiv_core::text::AttributedText>> dv_bounds_long_texts(WidgetStage& stage, char c) {
    std::vector<std::shared_ptr<const kiv_core::text::AttributedText>> out;
    const std::string run(1000, c);
    for (const auto& [id, view] : stage.app().surface().mount().views()) {
        if (!view || !view->state().text || !view->state().text->text) continue;
        const auto& text = view->state().text->text;
        if (text->text.find(run) != std::string::npos) out.push_back(text);
    }
    return out;
}

TEST(DiffViewBounds, ATenMegabyteLineHasNoMarksIsDrawnCutAndLeavesTheViewWhole) {
    // A changed line of 10 MiB paired with one a byte longer, and a short changed pair below it
    // that does get its marks.
    const std::string long_line(10u << 20, 'a');
    const std::string old_text = "x\n" + long_line + "\nc1\nc2\nshort one\n";
    const std::string new_text = "x\n" + long_line + "b\nc1\nc2\nshort two\n";
    struct Case {
        const char* method;
        std::string old_after;
        std::string new_after;
    };
    const Case cases[] = {
        {"acceptHunk", "x\n" + long_line + "b\nc1\nc2\nshort one\n", new_text},
        {"revertHunk", old_text, "x\n" + long_line + "\nc1\nc2\nshort two\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        DvPage page;
        page.old_text = SharedString(old_text);
        page.new_text = SharedString(new_text);
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(dv_until(stage, [](const Dv& dv) {
            StateCell::Read st(*dv.state);
            return st->model.hunks.size() == 2;
        }));
        ASSERT_TRUE(stage.app().settle());

        // Both long lines are drawn cut at 64 KiB, then a muted "…"; nothing of them is marked,
        // while the short pair is.
        const auto muted = theme::Theme::standard()->muted_foreground.packed(false);
        const auto drawn = dv_bounds_long_texts(stage, 'a');
        ASSERT_EQ(drawn.size(), 2u) << stage.listing();
        for (const auto& text : drawn) {
            const std::string& t = text->text;
            ASSERT_TRUE(t.ends_with("\u2026")) << t.size();
            EXPECT_EQ(t.size(), controller::DRAWN_BYTES + std::string_view("\u2026").size());
            // Span offsets count UTF-16 units: the mark is the last one.
            const kiv_core::text::TextSpan* mark = text->span_at(text->len_utf16() - 1);
            const kiv_core::text::TextSpan* line = text->span_at(0);
            ASSERT_TRUE(mark && line);
            EXPECT_EQ(mark->start, uint32_t(controller::DRAWN_BYTES));
            EXPECT_EQ(mark->style.color, muted);
            EXPECT_NE(line->style.color, muted);
            for (const kiv_core::text::TextSpan& s : text->spans) EXPECT_FALSE(s.style.background) << s.start;
        }
        bool short_marked = false;
        for (const auto& [id, view] : stage.app().surface().mount().views()) {
            if (!view || !view->state().text || !view->state().text->text) continue;
            const auto& text = *view->state().text->text;
            if (text.text.rfind("short ", 0) != 0) continue;
            for (const kiv_core::text::TextSpan& s : text.spans) short_marked |= s.style.background.has_value();
        }
        EXPECT_TRUE(short_marked) << stage.listing();

        // The selected text holds the lines whole.
        size_t old_selected = 0, new_selected = 0;
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            dv.set_selected_lines(DiffLineRange{DiffSide::Old, 1, 1});
            old_selected = dv.selected_text().size();
            dv.set_selected_lines(DiffLineRange{DiffSide::New, 1, 1});
            new_selected = dv.selected_text().size();
        }));
        EXPECT_EQ(old_selected, long_line.size());
        EXPECT_EQ(new_selected, long_line.size() + 1);

        // Accepting or reverting the long pair gives back texts with the lines whole.
        stage.clear_notes();
        const bool accept = std::string_view(c.method) == "acceptHunk";
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            if (accept)
                dv.accept_hunk(0);
            else
                dv.revert_hunk(0);
        }));
        ASSERT_TRUE(dv_until(stage, [&](const Dv&) { return !notes_of(stage, "change").empty(); }));
        const Strings changes = notes_of(stage, "change");
        ASSERT_EQ(changes.size(), 1u);
        const std::string expected = R"(change {"change":{"oldValue":")" + dv_bounds_json(c.old_after) +
                                     R"(","newValue":")" + dv_bounds_json(c.new_after) + R"("}})";
        EXPECT_EQ(changes[0].size(), expected.size());
        EXPECT_TRUE(changes[0] == expected);
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            StateCell::Read st(*dv.state);
            EXPECT_EQ(st->old.text.size(), c.old_after.size());
            EXPECT_EQ(st->new_.text.size(), c.new_after.size());
        }));
    }
}

// A patch that does not read, whether read at once, on the pool, or refused for its size before
// any line is read: the warning gives the reader's message (with the line it stopped at), the
// view shows nothing and reports no changes at all.
TEST(DiffViewBounds, APatchThatDoesNotReadWarnsWhyAndShowsNothing) {
    std::string long_bad = "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,20001 +1,20001 @@\n";
    for (size_t i = 0; i < 20'000; ++i) long_bad += " line\n";
    long_bad += "*z\n";
    struct Case {
        const char* name;
        std::string patch;
        std::string warning;
    };
    const std::string prefix = "DiffView: the patch is not a unified diff: ";
    const std::vector<Case> cases = {
        {"at once", "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-a\n",
         prefix + "line 4: the hunk \"@@ -1,2 +1,2 @@\" ends early"},
        {"on the pool", std::move(long_bad), prefix + "line 20005: unexpected \"*z\" in a hunk"},
        {"past its bytes", std::string(patch::MAX_PATCH_BYTES + 1, 'x'), prefix + "a patch holds at most 268435456 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvPage page;
        page.patch = SharedString("--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n");
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        ASSERT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":1,"deleted":1,"hunks":1}})"}));
        kiv_core::log::Capture capture;
        stage.clear_notes();
        {
            const SharedString given(c.patch);
            ASSERT_TRUE(stage.change([&] { page.signals->value().patch.set(given); }));
        }
        ASSERT_TRUE(dv_until(stage, [&](const Dv&) { return !notes_of(stage, "statsChange").empty(); }));
        EXPECT_EQ(capture.messages("kiv_base::diff::files"), (Strings{c.warning}));
        EXPECT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":0,"deleted":0,"hunks":0}})"}));
        ASSERT_TRUE(with_dv(stage, [](const Dv& dv) {
            EXPECT_EQ(dv.rows_height(), 0.0f);
            StateCell::Read st(*dv.state);
            EXPECT_TRUE(st->model.hunks.empty());
            EXPECT_EQ(st->old.text.size() + st->new_.text.size(), 0u);
        }));
        // The same patch made good is shown again.
        stage.clear_notes();
        ASSERT_TRUE(stage.change(
            [&] { page.signals->value().patch.set(SharedString("--- a/x\n+++ b/x\n@@ -1 +1,2 @@\n a\n+b\n")); }));
        EXPECT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":1,"deleted":0,"hunks":1}})"}));
    }
}

// Review actions called while a large change is on the pool wait for it and run in order once it
// lands: up to the bound every one of them runs (each out-of-range hunk warns as it runs), and the
// one past it is dropped at once with a warning.
TEST(DiffViewBounds, ReviewActionsWaitingForAChangeRunUpToTheirBoundAndTheRestAreDropped) {
    // Two changed lines around 300 KB of equal ones: large enough for every change to be made on the pool.
    std::string filler;
    for (size_t i = 0; i < 3000; ++i) filler += fmt::format("{:0>99}\n", i);
    const std::string old_text = "a\n" + filler + "b\n";
    const std::string new_text = "A\n" + filler + "B\n";
    DvPage page;
    page.old_text = SharedString(old_text);
    page.new_text = SharedString(new_text);
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(dv_until(stage, [](const Dv& dv) {
        StateCell::Read st(*dv.state);
        return st->model.hunks.size() == 2;
    }));
    kiv_core::log::Capture capture;
    stage.clear_notes();
    ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
        // The first goes to the pool; the second waits and, run on what the first leaves, accepts
        // the other hunk, on the pool again; the rest wait for that one in turn.
        dv.accept_hunk(0);
        dv.accept_hunk(0);
        for (size_t i = 1; i < controller::MAX_WAITING_ACTIONS; ++i) dv.revert_hunk(7);
        // The queue is full now.
        dv.revert_hunk(8);
    }));
    ASSERT_TRUE(dv_until(stage, [&](const Dv& dv) {
        return notes_of(stage, "change").size() == 2 && dv.cells->waiting_actions.empty() && !dv.cells->change_pending;
    }));
    const Strings changes = notes_of(stage, "change");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[1] == R"(change {"change":{"oldValue":")" + dv_bounds_json(new_text) + R"(","newValue":")" +
                                  dv_bounds_json(new_text) + R"("}})");
    const Strings logged = capture.messages("kiv_base::diff::controller");
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0], "DiffView.revertHunk: 4096 actions already wait for a change to be compared: hunk 8 is left "
                         "as it is");
    const Strings ran(logged.begin() + 1, logged.end());
    EXPECT_EQ(ran, Strings(controller::MAX_WAITING_ACTIONS - 1, "DiffView.revertHunk: change 7 out of range (the diff has 0)"));
}

}  // namespace
}  // namespace kiv_base::diff::testing
