// The code editor at more of its bounds on the widget stage (the real driver on its engine thread,
// the headless host, the hidden input a native editor): an edit typed into a 100 MB text reports
// "change" with a snapshot that shares the text, the string made only when a listener asks; input
// reports with malformed UTF-8 enter the text with each malformed stretch as U+FFFD; the editor
// font's line height is the prop's on a desktop and one measured character cell in the terminal idiom.

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/testing/editor_page.h"
#include "kiv-base/testing/widget_stage.h"

#include "kiv-core/element/ambient.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kiv_base::editor::testing {
namespace {

using kiv_base::testing::WidgetStage;
using kiv_core::element::prop::Prop;

// The bytes the process's heap holds, in every arena and in mapped blocks.
size_t ed_heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

TEST(EdBoundsMore, AnEditOfAHundredMegabyteTextReportsChangeWithoutCopyingIt) {
    constexpr size_t LINE = 100;
    constexpr size_t LINES = (size_t(100) << 20) / LINE + 1;
    std::string text;
    text.reserve(LINES * LINE);
    for (size_t i = 0; i < LINES; ++i) text.append(LINE - 1, 'x').push_back('\n');
    const size_t size = text.size();
    ASSERT_GE(size, size_t(100) << 20);
    EdPage page;
    page.props = [&text](EditorProps& p) {
        p.default_value = Prop<EditorText>(EditorText(kiv_core::element::SharedString(std::move(text))));
        p.auto_focus = Prop<bool>(true);
    };
    WidgetStage stage(page.build(), {.width = 420, .height = 220});
    ASSERT_TRUE(ed_ready(stage, page));
    stage.clear_notes();
    const size_t before = ed_heap_in_use();
    ASSERT_TRUE(stage.type("q"));
    const size_t after = ed_heap_in_use();
    // The page's listener reads only the snapshot's length; the report keeps the snapshot.
    EXPECT_EQ(ed_notes(stage, "change"), (std::vector<std::string>{fmt::format("change ({} bytes)", size + 1)}));
    EXPECT_LT(after, before + size / 4) << "the report holds a copy of the text";
    ed_with(stage, page, [&](const Ed& ed) {
        ed.reports.read([&](const controller::Reports& r) {
            ASSERT_TRUE(r.text);
            EXPECT_EQ(r.text->len(), size + 1);
            EXPECT_EQ(r.text->slice(0, 3), "qxx");
            // The snapshot is the buffer's own rope, not a copy of it.
            const rope::Sums* shown = ed.with_state([](const State& st) { return &st.buffer.rope().sums(); });
            EXPECT_EQ(&r.text->rope().sums(), shown);
            // A listener that asks for the value gets the whole string, made for it.
            EditorEvent e(EditorEvent::Kind::Change);
            e.text = r.text;
            const std::string value = e.value();
            EXPECT_EQ(value.size(), size + 1);
            EXPECT_EQ(value.substr(size - 1), "x\n");
        });
    });
}

TEST(EdBoundsMore, MalformedInputReportsEnterTheTextAsReplacementCharacters) {
    struct EdMalformedRow {
        std::vector<std::string> reports;
        std::string shown;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const EdMalformedRow rows[] = {
        {{"a\xFF"}, "a" + fffd + "|4-4"},
        {{"\xED\xA0\x80x"}, fffd + fffd + fffd + "x|10-10"},
        {{"\xF4\x90\x80\x80"}, fffd + fffd + fffd + fffd + "|12-12"},
        // A lead byte cut short, then the whole character: diffed against the mended text.
        {{"a\xC3", "a\xC3\xA9"}, "a\xC3\xA9|3-3"},
        {{"ab", "a\x80" "b"}, "a" + fffd + "b|5-5"},
    };
    for (const EdMalformedRow& row : rows) {
        EdPage page;
        page.props = [](EditorProps& p) { p.auto_focus = Prop<bool>(true); };
        WidgetStage stage(page.build(), {.width = 420, .height = 220});
        ASSERT_TRUE(ed_ready(stage, page));
        for (const std::string& r : row.reports) ed_with(stage, page, [&](const Ed& ed) { ed.sink_changed(r); });
        EXPECT_EQ(ed_shown(stage, page), row.shown) << row.reports.back();
    }
}

TEST(EdBoundsMore, TheLineHeightIsThePropsOnADesktopAndOneMeasuredCellInTheTerminalIdiom) {
    struct EdFontRow {
        std::optional<kiv_core::platform::Idiom> idiom;
        bool cell;
    };
    const EdFontRow rows[] = {{std::nullopt, false}, {kiv_core::platform::Idiom::Terminal, true}};
    for (const EdFontRow& row : rows) {
        EdPage page;
        page.props = [](EditorProps& p) {
            p.default_value = Prop<EditorText>(EditorText(kiv_core::element::SharedString("ab\ncd")));
            p.line_height = Prop<kiv_core::geometry::Points>(kiv_core::geometry::Points(40));
            p.auto_focus = Prop<bool>(true);
        };
        WidgetStage stage(page.build(), {.width = 420, .height = 220, .idiom = row.idiom});
        ASSERT_TRUE(ed_ready(stage, page));
        ed_with(stage, page, [&](const Ed& ed) {
            ed.with_state([&](const State& st) {
                EXPECT_EQ(st.font.size, 13.0f) << row.cell;
                if (!row.cell) {
                    EXPECT_EQ(st.font.line_height, 40.0f);
                    return;
                }
                const auto m = kiv_core::element::ambient::text_metrics(st.font.css(), "0");
                ASSERT_GT(m.ascent + m.descent, 0.0f);
                EXPECT_EQ(st.font.line_height, m.ascent + m.descent);
                EXPECT_LT(st.font.line_height, 40.0f);
            });
        });
    }
}

}  // namespace
}  // namespace kiv_base::editor::testing
