// What a diff view on the widget stage compares as its content props change: every file of a patch
// in the language the engine's table finds for it, whether the patch is compared at once or on the
// blocking pool; the view's own language from the first file that has a name; and texts past the
// bytes a text may hold, shown as nothing rather than cut.

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/diff_stage_support.h"

#include "kiv-base/editor/language/language.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/log/log.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::diff::testing {
namespace {

using controller::Dv;
using controller::StateCell;
using Strings = std::vector<std::string>;

// One file's hunk of `lines` changed lines: enough of them put the patch over the pool's bounds.
std::string dv_content_file(std::string_view header, size_t lines) {
    std::string out = fmt::format("{}@@ -1,{} +1,{} @@\n", header, lines, lines);
    for (size_t i = 0; i < lines; ++i) out += fmt::format("-def f{}(): pass\n", i);
    for (size_t i = 0; i < lines; ++i) out += fmt::format("+def g{}(): pass\n", i);
    return out;
}

// The language a host adds to the engine's table: files ending ".fancy" highlight as Python.
editor::Languages dv_content_fancy() {
    auto fancy = std::make_shared<editor::LanguageConfig>();
    fancy->name = "Fancy";
    fancy->syntax = "py";
    fancy->extensions = {"fancy"};
    editor::Languages table;
    table.added_languages = {fancy};
    return table;
}

void dv_content_register() { kiv_core::element::ambient::global<editor::Languages>().set(dv_content_fancy()); }

const editor::Syntax DV_CONTENT_PYTHON{editor::Syntax::Grammar{"py"}};

TEST(DiffViewContent, ALanguageTheEnginesTableAddsAppliesToEveryFileCompared) {
    struct Case {
        const char* name;
        size_t lines;
        bool added_before;
    };
    // 6,000 changed lines a side put the patch on the pool; 3 leave it on the engine thread.
    const Case cases[] = {
        {"at once, added before", 3, true},
        {"at once, added after", 3, false},
        {"on the pool, added before", 6000, true},
        {"on the pool, added after", 6000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvPage page;
        page.patch = SharedString(dv_content_file("--- a/src/a.fancy\n+++ b/src/a.fancy\n", c.lines) +
                                  dv_content_file("--- a/notes.txt\n+++ b/notes.txt\n", 2));
        if (c.added_before) page.adjust = [](DiffViewProps&) { dv_content_register(); };
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(dv_until(stage, [](const Dv& dv) {
            StateCell::Read st(*dv.state);
            return st->files.sections().size() == 2;
        }));
        if (!c.added_before) {
            ASSERT_TRUE(stage.change(dv_content_register));
        }
        // Each file's segments take their own language; "notes.txt" stays plain.
        const auto fancy_segments = [](const Dv& dv) {
            StateCell::Read st(*dv.state);
            bool all = st->old.segments.size() == 2 && st->new_.segments.size() == 2;
            for (const auto* side : {&st->old, &st->new_}) {
                if (side->segments.size() != 2) continue;
                all = all && side->segments[0].syntax == DV_CONTENT_PYTHON &&
                      side->segments[1].syntax == editor::Syntax{};
            }
            return all;
        };
        EXPECT_TRUE(dv_until(stage, fancy_segments));
        // The rows of "a.fancy" are highlighted in it.
        EXPECT_TRUE(dv_until(stage, [](const Dv& dv) {
            StateCell::Write st(*dv.state);
            for (size_t r = 0; r < std::min<size_t>(st->rows.size(), 8); ++r) {
                const auto cells = st->cells(r, DiffInline::None);
                if (!cells) continue;
                for (const controller::Span& span : cells->second.spans)
                    if (span.token) return true;
            }
            return false;
        }));
    }
}

TEST(DiffViewContent, APatchsLanguageIsTheFirstNamedFilesUnlessOneIsGiven) {
    struct Case {
        const char* name;
        size_t lines;
        const char* first;
        std::optional<const char*> language;
        editor::Syntax syntax;
    };
    const char* const unnamed = "--- /dev/null\n+++ /dev/null\n";
    const char* const named = "--- a/lib/first.rs\n+++ b/lib/first.rs\n";
    const Case cases[] = {
        {"at once, the first file unnamed", 3, unnamed, std::nullopt, DV_CONTENT_PYTHON},
        {"on the pool, the first file unnamed", 6000, unnamed, std::nullopt, DV_CONTENT_PYTHON},
        {"on the pool, the first file named", 6000, named, std::nullopt, editor::Syntax{editor::Syntax::Grammar{"rs"}}},
        {"on the pool, a language given", 6000, unnamed, "go", editor::Syntax{editor::Syntax::Grammar{"go"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvPage page;
        page.patch = SharedString(dv_content_file(c.first, 1) + dv_content_file("--- a/b.py\n+++ b/b.py\n", c.lines));
        if (c.language)
            page.adjust = [language = *c.language](DiffViewProps& p) {
                p.language = kiv_core::element::prop::Prop<Text>(SharedString(language));
            };
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(dv_until(stage, [](const Dv& dv) {
            StateCell::Read st(*dv.state);
            return st->files.sections().size() == 2;
        }));
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            StateCell::Read st(*dv.state);
            EXPECT_EQ(st->files.sections()[0].path.empty(), c.first == unnamed) << c.name;
            EXPECT_TRUE(st->syntax == c.syntax) << c.name;
        }));
    }
}

TEST(DiffViewContent, ATextPastItsBoundShowsNothingAndAWarningSaysWhy) {
    for (const bool old_side : {true, false}) {
        SCOPED_TRACE(old_side ? "oldValue" : "newValue");
        DvPage page;
        page.old_text = SharedString("a\nb\n");
        page.new_text = SharedString("a\nc\n");
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        kiv_core::log::Capture capture;
        stage.clear_notes();
        auto huge = std::make_shared<SharedString>(std::string(controller::MAX_TEXT_BYTES + 1, 'x'));
        ASSERT_TRUE(stage.change([&] {
            const Signals& s = page.signals->value();
            (old_side ? s.old_value : s.new_value).set(*huge);
        }));
        EXPECT_EQ(capture.messages("kiv_base::diff::controller"),
                  (Strings{fmt::format("DiffView: `{}` holds at most 268435456 bytes (this one has 268435457): neither "
                                       "text is shown",
                                       old_side ? "oldValue" : "newValue")}));
        EXPECT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":0,"deleted":0,"hunks":0}})"}));
        ASSERT_TRUE(with_dv(stage, [](const Dv& dv) {
            EXPECT_EQ(dv.rows_height(), 0.0f);
            StateCell::Read st(*dv.state);
            EXPECT_EQ(st->old.text.size() + st->new_.text.size(), 0u);
        }));
        // Texts that fit are compared again.
        huge.reset();
        stage.clear_notes();
        ASSERT_TRUE(stage.change([&] {
            const Signals& s = page.signals->value();
            (old_side ? s.old_value : s.new_value).set(SharedString("a\nd\n"));
        }));
        EXPECT_EQ(notes_of(stage, "statsChange"), (Strings{R"(statsChange {"stats":{"added":1,"deleted":1,"hunks":1}})"}));
    }
}

// Each text given past the bound is named once, both in one warning when both are: the effect
// reading them again (here for a patch set beside them) warns no more, and a new text past the
// bound warns again.
TEST(DiffViewContent, TextsPastTheBoundAreNamedInOneWarningOncePerTextGiven) {
    struct Case {
        bool old_over;
        bool new_over;
        std::string warning;
    };
    const std::string shown = "neither text is shown";
    const std::vector<Case> cases = {
        {true, false, "DiffView: `oldValue` holds at most 268435456 bytes (this one has 268435457): " + shown},
        {false, true, "DiffView: `newValue` holds at most 268435456 bytes (this one has 268435458): " + shown},
        {true, true,
         "DiffView: `oldValue` and `newValue` hold at most 268435456 bytes each (these have 268435457 and "
         "268435458): " +
             shown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        DvPage page;
        page.old_text = SharedString("a\nb\n");
        page.new_text = SharedString("a\nc\n");
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        kiv_core::log::Capture capture;
        std::optional<SharedString> old_huge, new_huge;
        if (c.old_over) old_huge = SharedString(std::string(controller::MAX_TEXT_BYTES + 1, 'x'));
        if (c.new_over) new_huge = SharedString(std::string(controller::MAX_TEXT_BYTES + 2, 'y'));
        ASSERT_TRUE(stage.change([&] {
            const Signals& s = page.signals->value();
            if (old_huge) s.old_value.set(*old_huge);
            if (new_huge) s.new_value.set(*new_huge);
        }));
        EXPECT_EQ(capture.messages("kiv_base::diff::controller"), (Strings{c.warning}));
        ASSERT_TRUE(stage.change([&] { page.signals->value().patch.set(SharedString("--- a/x\n+++ b/x\n")); }));
        EXPECT_EQ(capture.messages("kiv_base::diff::controller"), (Strings{c.warning}));
        // Another text past the bound is a new one to warn of, alone: the other was warned of.
        const bool old_side = c.old_over;
        ASSERT_TRUE(stage.change([&] {
            const Signals& s = page.signals->value();
            std::optional<SharedString>& huge = old_side ? old_huge : new_huge;
            huge = SharedString(std::string(huge->size(), 'z'));
            (old_side ? s.old_value : s.new_value).set(*huge);
        }));
        EXPECT_EQ(capture.messages("kiv_base::diff::controller"), (Strings{c.warning, cases[old_side ? 0 : 1].warning}));
    }
}

// Accepting the first hunk puts both long lines in the old text, reverting the second puts them
// both in the new one: one byte past the bound either way, while each text alone holds about half
// of it. Either action is refused with a warning and leaves both texts, and the diff, as they were.
TEST(DiffViewContent, AReviewActionGrowingATextPastItsBoundChangesNothing) {
    const size_t bound = controller::MAX_TEXT_BYTES;
    const size_t new_line = (bound - 3) / 2, old_line = bound - 3 - new_line;
    // Each text is built once and copied into the prop, its building bytes gone at once.
    const auto text = [](std::string_view head, size_t line, char c, std::string_view tail) {
        std::string out;
        out.reserve(head.size() + line + tail.size());
        out.append(head).append(line, c).append(tail);
        return SharedString(out);
    };
    DvPage page;
    page.old_text = text("x\nm\n", old_line, 'o', "\n");
    page.new_text = text("", new_line, 'n', "\nm\ny\n");
    const size_t old_size = page.old_text->size(), new_size = page.new_text->size();
    WidgetStage stage(page.build(), {.width = 512, .height = 182});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(dv_until(stage, [](const Dv& dv) {
        StateCell::Read st(*dv.state);
        return st->model.hunks.size() == 2;
    }));
    struct Case {
        const char* method;
        uint32_t hunk;
        const char* text;
    };
    for (const Case& c : {Case{"acceptHunk", 0, "oldValue"}, Case{"revertHunk", 1, "newValue"}}) {
        SCOPED_TRACE(c.method);
        kiv_core::log::Capture capture;
        stage.clear_notes();
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            if (c.hunk == 0)
                dv.accept_hunk(0);
            else
                dv.revert_hunk(1);
        }));
        EXPECT_EQ(capture.messages("kiv_base::diff::controller"),
                  (Strings{fmt::format("DiffView.{}: change {} would make `{}` 268435457 bytes, past the 268435456 a "
                                       "text may hold: both texts stay as they were",
                                       c.method, c.hunk, c.text)}));
        EXPECT_TRUE(stage.notes().empty());
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            StateCell::Read st(*dv.state);
            EXPECT_EQ(st->old.text.size(), old_size);
            EXPECT_EQ(st->new_.text.size(), new_size);
            EXPECT_EQ(st->model.hunks.size(), 2u);
        }));
    }
}

// A language the engine's table adds after a large content landed applies to it without the
// content being read again: the shown texts are still the very bytes read before (a content read
// again on the pool comes back in fresh ones), and only the languages change.
TEST(DiffViewContent, ALanguageAddedAfterALargeContentLandedReadsNothingAgain) {
    struct Case {
        const char* name;
        bool patch;
    };
    for (const Case& c : {Case{"a patch", true}, Case{"two texts in a named language", false}}) {
        SCOPED_TRACE(c.name);
        DvPage page;
        if (c.patch) {
            page.patch = SharedString(dv_content_file("--- a/src/a.fancy\n+++ b/src/a.fancy\n", 6000) +
                                      dv_content_file("--- a/notes.txt\n+++ b/notes.txt\n", 2));
        } else {
            std::string old_text, new_text;
            for (size_t i = 0; i < 12'000; ++i) {
                old_text += fmt::format("def f{}(): pass\n", i);
                new_text += fmt::format("def {}{}(): pass\n", i % 100 ? 'f' : 'g', i);
            }
            page.old_text = SharedString(std::move(old_text));
            page.new_text = SharedString(std::move(new_text));
            page.adjust = [](DiffViewProps& p) { p.language = kiv_core::element::prop::Prop<Text>(SharedString("a.fancy")); };
        }
        WidgetStage stage(page.build(), {.width = 512, .height = 182});
        ASSERT_TRUE(stage.started());
        ASSERT_TRUE(dv_until(stage, [](const Dv& dv) {
            StateCell::Read st(*dv.state);
            return !st->model.hunks.empty();
        }));
        const auto shown_bytes = [&] {
            std::pair<uintptr_t, uintptr_t> at;
            EXPECT_TRUE(with_dv(stage, [&](const Dv& dv) {
                StateCell::Read st(*dv.state);
                at = {reinterpret_cast<uintptr_t>(st->old.text.view().data()),
                      reinterpret_cast<uintptr_t>(st->new_.text.view().data())};
            }));
            return at;
        };
        const auto before = shown_bytes();
        ASSERT_TRUE(with_dv(stage, [&](const Dv& dv) {
            StateCell::Read st(*dv.state);
            EXPECT_TRUE(st->syntax == editor::Syntax{});
            for (const auto* side : {&st->old, &st->new_})
                for (const files::Segment& s : side->segments) EXPECT_TRUE(s.syntax == editor::Syntax{});
        }));
        stage.clear_notes();
        ASSERT_TRUE(stage.change(dv_content_register));
        EXPECT_TRUE(dv_until(stage, [&](const Dv& dv) {
            StateCell::Read st(*dv.state);
            if (!c.patch) return st->syntax == DV_CONTENT_PYTHON;
            return st->syntax == DV_CONTENT_PYTHON && st->old.segments.size() == 2 &&
                   st->old.segments[0].syntax == DV_CONTENT_PYTHON && st->new_.segments[0].syntax == DV_CONTENT_PYTHON &&
                   st->old.segments[1].syntax == editor::Syntax{};
        }));
        // Highlighted in it, from the same bytes, and nothing reported anew.
        EXPECT_TRUE(dv_until(stage, [](const Dv& dv) {
            StateCell::Write st(*dv.state);
            for (size_t r = 0; r < std::min<size_t>(st->rows.size(), 8); ++r)
                if (const auto cells = st->cells(r, DiffInline::None))
                    for (const controller::Span& span : cells->second.spans)
                        if (span.token) return true;
            return false;
        }));
        EXPECT_EQ(shown_bytes(), before);
        EXPECT_TRUE(notes_of(stage, "statsChange").empty());
    }
}

}  // namespace
}  // namespace kiv_base::diff::testing
