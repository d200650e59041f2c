// The diff view's props as a script gives them: a bundle on the application stage shows one
// `DiffView` per case, each with its own props, and each prop's effect is read from the mounted
// views or from the window's picture; a prop changed and unset later through a getter; the
// warnings for names and values the view refuses, the refused props keeping what they held; and
// the two refusals only a native parent can meet.

#include "kiv-base/tests/diff_script_support.h"

#include "kiv-base/diff/props.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/reactive/runtime.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kiv_base::diff::script_testing {
namespace {

// The texts most cases compare: line 1 changed, line 3 added.
constexpr std::string_view DIFF_PROPS_TEXTS = R"js(
const OLD = "int main() {\n  int count = 1;\n  print(count);\n  return 0;\n}\n";
const NEW = "int main() {\n  int total = 2;\n  print(total);\n  log(total);\n  return 0;\n}\n";
const lines = (n, at, tail) => Array.from({ length: n }, (_, i) => `line ${i}${i === at ? tail : ""}\n`).join("");
const LONG_OLD = lines(40, -1, "");
const LONG_NEW = lines(40, 20, " changed");
const WIDE = "the quick brown fox jumps over the lazy dog and keeps running far away into the hills";
const PATCH =
  "diff --git a/src/app.c b/src/app.c\n--- a/src/app.c\n+++ b/src/app.c\n@@ -1,3 +1,3 @@\n int a;\n-int b;\n+int c;\n int d;\n" +
  "diff --git a/old.h b/new.h\nsimilarity index 90%\nrename from old.h\nrename to new.h\n--- a/old.h\n+++ b/new.h\n" +
  "@@ -1,2 +1,2 @@\n #pragma once\n-int x;\n+int y;\n";
)js";

constexpr float DIFF_PROPS_BOX = 140;
constexpr float DIFF_PROPS_WIDTH = 480;

// One view per case, stacked, each in a box of its own; the stats of each are logged by name.
std::string diff_props_bundle(const std::vector<std::pair<std::string, std::string>>& cases) {
    std::string list;
    for (const auto& [name, props] : cases) list += fmt::format("  [\"{}\", {}],\n", name, props);
    return std::string(DIFF_PROPS_TEXTS) + "const CASES = [\n" + list + "];\n" +
           fmt::format(R"js(
mount(() => page(...CASES.map(([name, p]) => boxed({}, {}, DiffView({{
  oldValue: OLD,
  newValue: NEW,
  fontFamily: "DejaVu Sans Mono",
  onStatsChange: (e) => log("stats", name, JSON.stringify(e.stats)),
  ...p,
}})))));
log("mounted");
)js",
                       DIFF_PROPS_WIDTH, DIFF_PROPS_BOX);
}

// What a case shows: its views (inside its box) and where its box starts.
struct PropsBox {
    std::vector<MountedView> views;
    double top = 0;

    size_t count(std::string_view text) const { return count_text(views, text); }
    std::optional<MountedView> text(std::string_view t) const { return first_text(views, t); }
    std::vector<std::string> starting(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const std::string& t : texts_of(views))
            if (t.starts_with(prefix)) out.push_back(t);
        return out;
    }
    // The change bars: three points wide, one row high.
    size_t bars() const {
        return size_t(std::count_if(views.begin(), views.end(), [](const MountedView& v) {
            return v.kind == kiv_platform_macos::view::ViewKind::View && v.frame.width == 3 && v.frame.height > 0;
        }));
    }
    // Whether any view shows a line number.
    bool numbered() const {
        return std::any_of(views.begin(), views.end(), [](const MountedView& v) {
            return !v.text.empty() && std::all_of(v.text.begin(), v.text.end(), [](char c) { return c >= '0' && c <= '9'; });
        });
    }
};

// Which characters of a shown line carry an inline mark: one letter per character, "x" marked and
// "." not, read from the picture (the marks are the added colour laid over the line's tint).
std::string diff_props_marks(const kiv_host::canvas::Image& image, const MountedView& line) {
    std::string out;
    const double cell = line.frame.width / double(line.text.size());
    for (size_t c = 0; c < line.text.size(); ++c) {
        int marked = 0;
        for (double y = line.frame.y + 3; y < line.frame.y + line.frame.height - 3; y += 1) {
            const uint32_t rgb = colour_at(image, line.frame.x + (double(c) + 0.5) * cell, y);
            const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xff);
            if (g > 180 && g - r > 35) ++marked;
        }
        out += marked >= 3 ? 'x' : '.';
    }
    return out;
}

// Whether the picture shows a coloured (not grey) pixel inside a shown text: syntax colours.
bool diff_props_coloured(const kiv_host::canvas::Image& image, const MountedView& text) {
    for (double y = text.frame.y + 2; y < text.frame.y + text.frame.height - 2; y += 1)
        for (double x = text.frame.x; x < text.frame.x + text.frame.width; x += 1) {
            const uint32_t rgb = colour_at(image, x, y);
            const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xff), b = int(rgb & 0xff);
            if (std::max({r, g, b}) - std::min({r, g, b}) > 60 && std::min({r, g, b}) < 160) return true;
        }
    return false;
}

TEST(DiffScriptProps, EachPropAScriptGivesShowsInTheView) {
    using Check = std::function<void(const PropsBox&, const std::function<PropsBox(std::string_view)>&,
                                     const kiv_host::canvas::Image&, const std::vector<std::string>&)>;
    struct PropCase {
        std::string name;
        std::string props;
        Check check;
    };
    const auto width_of = [](const PropsBox& b, std::string_view t) { return b.text(t) ? b.text(t)->frame.width : -1.0; };
    const auto row_gap = [](const PropsBox& b) {
        const auto one = b.text("1"), two = b.text("2");
        return one && two ? two->frame.y - one->frame.y : -1.0;
    };
    const std::vector<PropCase> cases = {
        // Split, bars, line numbers, tinted lines, 13 points on 20-point rows, no folding of short texts.
        {"defaults", "{}",
         [&](const PropsBox& b, auto&&, const kiv_host::canvas::Image& image, auto&&) {
             EXPECT_EQ(b.count("int main() {"), 2u);
             EXPECT_EQ(b.count("1"), 2u);
             EXPECT_EQ(b.bars(), 5u);
             EXPECT_EQ(b.count("+") + b.count("\u2212"), 0u);
             EXPECT_TRUE(b.starting("\u22ef").empty());
             EXPECT_EQ(row_gap(b), 20.0);
             // The new side's added line is tinted to its far end.
             EXPECT_NE(colour_at(image, DIFF_PROPS_WIDTH - 10, b.top + 3 * 20 + 10), 0xffffffu);
         }},
        {"old and new values", R"({ oldValue: null, newValue: "x\ny\n" })",
         [](const PropsBox& b, auto&&, auto&&, const std::vector<std::string>& stats) {
             EXPECT_EQ(stats, (std::vector<std::string>{R"({"added":2,"deleted":0,"hunks":1})"}));
             EXPECT_EQ(b.count("x"), 1u);
             EXPECT_EQ(b.count("y"), 1u);
         }},
        {"patch", "{ oldValue: undefined, newValue: undefined, patch: PATCH }",
         [](const PropsBox& b, auto&&, auto&&, const std::vector<std::string>& stats) {
             EXPECT_EQ(stats, (std::vector<std::string>{R"({"added":2,"deleted":2,"hunks":2})"}));
             EXPECT_EQ(b.count("src/app.c"), 1u);
             EXPECT_EQ(b.count("old.h \u2192 new.h"), 1u);
             EXPECT_EQ(b.count("int c;"), 1u);
         }},
        {"unified", R"({ layout: "unified" })",
         [](const PropsBox& b, auto&&, auto&&, auto&&) {
             // One column: each unchanged line once, with its old and its new number.
             EXPECT_EQ(b.count("int main() {"), 1u);
             EXPECT_EQ(b.count("  int count = 1;"), 1u);
             EXPECT_EQ(b.count("  int total = 2;"), 1u);
             const auto main = b.text("int main() {");
             ASSERT_TRUE(main);
             size_t ones = 0;
             for (const MountedView& v : b.views) ones += v.text == "1" && std::fabs(v.frame.y - main->frame.y) < 1;
             EXPECT_EQ(ones, 2u);
         }},
        {"classic indicators", R"({ indicators: "classic" })",
         [](const PropsBox& b, auto&&, auto&&, auto&&) {
             EXPECT_EQ(b.count("+"), 3u);
             EXPECT_EQ(b.count("\u2212"), 2u);
             EXPECT_EQ(b.bars(), 0u);
         }},
        {"no indicators", R"({ indicators: "none" })",
         [](const PropsBox& b, auto&&, auto&&, auto&&) {
             EXPECT_EQ(b.count("+") + b.count("\u2212"), 0u);
             EXPECT_EQ(b.bars(), 0u);
         }},
        {"context lines 1", "{ oldValue: LONG_OLD, newValue: LONG_NEW, contextLines: 1 }",
         [](const PropsBox& b, auto&&, auto&&, auto&&) {
             EXPECT_EQ(b.starting("\u22ef"), (std::vector<std::string>{"\u22ef 19", "\u22ef 18"}));
             EXPECT_EQ(b.count("line 19"), 2u);
             EXPECT_EQ(b.count("line 18"), 0u);
         }},
        {"context lines 0", "{ oldValue: LONG_OLD, newValue: LONG_NEW, contextLines: 0 }",
         [](const PropsBox& b, auto&&, auto&&, auto&&) {
             EXPECT_EQ(b.starting("\u22ef"), (std::vector<std::string>{"\u22ef 20", "\u22ef 19"}));
             EXPECT_EQ(b.count("line 19"), 0u);
         }},
        {"context lines by default", "{ oldValue: LONG_OLD, newValue: LONG_NEW }",
         [](const PropsBox& b, auto&&, auto&&, auto&&) {
             EXPECT_EQ(b.starting("\u22ef"), (std::vector<std::string>{"\u22ef 17", "\u22ef 16"}));
         }},
        {"expand all", "{ oldValue: LONG_OLD, newValue: LONG_NEW, expandAll: true }",
         [](const PropsBox& b, auto&&, auto&&, auto&&) {
             EXPECT_TRUE(b.starting("\u22ef").empty());
             EXPECT_EQ(b.count("line 0"), 2u);
         }},
        {"no line numbers", "{ lineNumbers: false }",
         [](const PropsBox& b, const auto& box, auto&&, auto&&) {
             EXPECT_FALSE(b.numbered());
             // The gutter keeps only the bars: the text starts further left.
             const auto here = b.text("int main() {"), plain = box("defaults").text("int main() {");
             ASSERT_TRUE(here && plain);
             EXPECT_LT(here->frame.x, plain->frame.x - 20);
         }},
        {"no background", "{ background: false }",
         [](const PropsBox& b, auto&&, const kiv_host::canvas::Image& image, auto&&) {
             EXPECT_EQ(colour_at(image, DIFF_PROPS_WIDTH - 10, b.top + 3 * 20 + 10), 0xffffffu);
             EXPECT_EQ(b.bars(), 5u);
         }},
        {"font size", "{ fontSize: 26 }",
         [&](const PropsBox& b, const auto& box, auto&&, auto&&) {
             const double plain = width_of(box("defaults"), "int main() {");
             EXPECT_NEAR(width_of(b, "int main() {"), 2 * plain, 2.0);
         }},
        {"font size not positive", "{ fontSize: -4 }",
         [&](const PropsBox& b, const auto& box, auto&&, auto&&) {
             EXPECT_EQ(width_of(b, "int main() {"), width_of(box("defaults"), "int main() {"));
         }},
        {"line height", "{ lineHeight: 30 }", [&](const PropsBox& b, auto&&, auto&&, auto&&) { EXPECT_EQ(row_gap(b), 30.0); }},
        {"line height zero", "{ lineHeight: 0 }", [&](const PropsBox& b, auto&&, auto&&, auto&&) { EXPECT_EQ(row_gap(b), 20.0); }},
        {"font family", R"({ fontFamily: "DejaVu Serif" })",
         [&](const PropsBox& b, const auto& box, auto&&, auto&&) {
             const double mono = width_of(box("defaults"), "  print(count);");
             const double serif = width_of(b, "  print(count);");
             EXPECT_GT(serif, 0);
             EXPECT_GT(std::fabs(serif - mono), 5.0) << serif << " against " << mono;
         }},
        {"soft wrap", R"({ oldValue: "a\n" + WIDE + "\n", newValue: "b\n" + WIDE + "\n", softWrap: true })",
         [](const PropsBox& b, const auto& box, auto&&, auto&&) {
             // Each side shows the long line as four visual lines, and the view grows by them.
             EXPECT_EQ(b.starting("the quick brown fox"), (std::vector<std::string>{"the quick brown fox ", "the quick brown fox "}));
             EXPECT_EQ(b.count("jumps over the lazy dog "), 2u);
             EXPECT_EQ(b.count("away into the hills"), 2u);
             const auto plain = box("no soft wrap");
             EXPECT_EQ(plain.count("jumps over the lazy dog "), 0u);
             const auto whole = plain.text("the quick brown fox jumps over the lazy dog and keeps running far away into the hills");
             ASSERT_TRUE(whole);
             EXPECT_EQ(whole->frame.height, 20.0);
         }},
        {"no soft wrap", R"({ oldValue: "a\n" + WIDE + "\n", newValue: "b\n" + WIDE + "\n" })", [](auto&&, auto&&, auto&&, auto&&) {}},
        {"language", R"({ language: "cpp" })", [](auto&&, auto&&, auto&&, auto&&) {}},
        {"inline wordAlt", R"({ inline: "wordAlt" })", [](auto&&, auto&&, auto&&, auto&&) {}},
        {"inline word", R"({ inline: "word" })", [](auto&&, auto&&, auto&&, auto&&) {}},
        {"inline char", R"({ inline: "char" })", [](auto&&, auto&&, auto&&, auto&&) {}},
        {"inline none", R"({ inline: "none" })", [](auto&&, auto&&, auto&&, auto&&) {}},
    };
    std::vector<std::pair<std::string, std::string>> listed;
    for (const PropCase& c : cases) listed.emplace_back(c.name, c.props);
    DiffScript script(diff_props_bundle(listed), DIFF_PROPS_WIDTH, float(cases.size()) * DIFF_PROPS_BOX);
    ASSERT_TRUE(script.up());
    std::map<std::string, size_t> at;
    for (size_t i = 0; i < cases.size(); ++i) at[cases[i].name] = i;
    const auto box = [&](std::string_view name) {
        PropsBox b;
        b.top = double(at.at(std::string(name))) * DIFF_PROPS_BOX;
        b.views = views_under(script.stage, 2, b.top);
        return b;
    };
    // Highlighting lands from the blocking pool: the keyword of the first line takes its colour.
    const auto language = box("language");
    const auto keyword_line = language.text("int main() {");
    ASSERT_TRUE(keyword_line) << script.stage.listing();
    EXPECT_TRUE(script.settle_until([&] { return diff_props_coloured(*script.stage.screenshot(), *keyword_line); }));
    const auto image = script.stage.screenshot();
    const auto plain_line = box("defaults").text("int main() {");
    ASSERT_TRUE(plain_line);
    EXPECT_FALSE(diff_props_coloured(*image, *plain_line));
    for (const PropCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> stats;
        for (const std::string& l : script.lines_of("stats " + c.name + " ")) stats.push_back(l.substr(7 + c.name.size()));
        c.check(box(c.name), box, *image, stats);
    }
    // The marks of the changed new line in each inline mode.
    const std::vector<std::pair<std::string, std::string>> marks = {
        {"inline wordAlt", "......xxxxx...x."},
        {"inline word", "......xxxxx...x."},
        {"inline char", "......x..xx...x."},
        {"inline none", "................"},
        {"defaults", "......xxxxx...x."},
    };
    for (const auto& [name, expected] : marks) {
        const auto line = box(name).text("  int total = 2;");
        ASSERT_TRUE(line) << name;
        EXPECT_EQ(diff_props_marks(*image, *line), expected) << name;
    }
    // No name or value of these was refused.
    for (const std::string& warning : script.logged("kiv_js::protocol"))
        EXPECT_EQ(warning.find("DiffView"), std::string::npos) << warning;
}

// Every refused name or value: one view each, then a view whose layout follows a getter.
constexpr std::string_view DIFF_REFUSED_BUNDLE = R"js(
const REFUSED = [
  ["lineNumber", 3],
  ["layout", "sideways"],
  ["inline", "Word"],
  ["indicators", 1],
  ["contextLines", -1],
  ["contextLines", 2.5],
  ["expandAll", "yes"],
  ["lineNumbers", 0],
  ["background", "no"],
  ["softWrap", 1],
  ["fontSize", null],
  ["lineHeight", "tall"],
  ["oldValue", 5],
  ["newValue", true],
  ["patch", []],
  ["language", 3],
  ["fontFamily", {}],
  ["renderSeparator", "x"],
  ["renderHunkActions", 1],
  ["renderAnnotation", {}],
  ["renderAddAnnotation", true],
  ["renderFileHeader", "header"],
  ["classes", 3],
  ["classes", { side: "a", gutter: 4 }],
  ["styles", 7],
  ["annotations", {}],
  ["annotations", [{ id: "a", side: "old", line: 1 }, { id: "b", side: "new", line: 0 }, { id: "c", side: "old" }]],
  ["annotations", [{ id: "a", side: "OLD", line: 0 }]],
  ["annotations", [{ id: 4, side: "old", line: 0 }]],
  ["annotations", [{ id: "a", side: "old", line: 1.5 }]],
  ["annotations", Array(10001).fill({ id: "a", side: "old", line: 0 })],
];
const layout = signal("unified");
mount(() => page(
  ...REFUSED.map(([name, value]) => boxed(480, 50, DiffView({ oldValue: "a\nb\n", newValue: "a\nc\n", [name]: value }))),
  boxed(480, 50, DiffView({ oldValue: "a\nb\n", newValue: "a\nc\n", get layout() { return layout(); } })),
  button("refuse", () => { layout.set("diagonal"); log("refused"); }),
  button("unset", () => { layout.set(undefined); log("unset"); }),
));
log("mounted");
)js";

TEST(DiffScriptProps, RefusedNamesAndValuesAreWarnedAndChangeNothing) {
    DiffScript script(DIFF_REFUSED_BUNDLE, 480, 32 * 50 + 60);
    ASSERT_TRUE(script.up());
    const std::vector<std::string> expected = {
        "DiffView: unknown prop `lineNumber`",
        R"(DiffView.layout: expected one of "split" | "unified", got "sideways")",
        R"(DiffView.inline: expected one of "wordAlt" | "word" | "char" | "none", got "Word")",
        R"(DiffView.indicators: expected one of "bars" | "classic" | "none", got 1)",
        "DiffView.contextLines: expected an integer that fits u32, got -1",
        "DiffView.contextLines: expected an integer that fits u32, got 2.5",
        R"(DiffView.expandAll: expected a boolean, got "yes")",
        "DiffView.lineNumbers: expected a boolean, got 0",
        R"(DiffView.background: expected a boolean, got "no")",
        "DiffView.softWrap: expected a boolean, got 1",
        "DiffView.fontSize: expected a number, got null",
        R"(DiffView.lineHeight: expected a number, got "tall")",
        "DiffView.oldValue: expected a string, got 5",
        "DiffView.newValue: expected a string, got true",
        "DiffView.patch: expected a string, got an array",
        "DiffView.language: expected a string, got 3",
        "DiffView.fontFamily: expected a string, got an object",
        R"(DiffView.renderSeparator: expected a function, got "x")",
        "DiffView.renderHunkActions: expected a function, got 1",
        "DiffView.renderAnnotation: expected a function, got an object",
        "DiffView.renderAddAnnotation: expected a function, got true",
        R"(DiffView.renderFileHeader: expected a function, got "header")",
        "DiffView.classes: expected an object, got 3",
        "DiffView.classes: `gutter`: expected a string, got 4",
        "DiffView.styles: expected an object, got 7",
        "DiffView.annotations: expected an array, got an object",
        "DiffView.annotations: [2]: `line` is missing",
        R"(DiffView.annotations: [0]: `side`: expected one of "old" | "new", got "OLD")",
        "DiffView.annotations: [0]: `id`: expected a string, got 4",
        "DiffView.annotations: [0]: `line`: expected an integer that fits u32, got 1.5",
        "DiffView.annotations: expected at most 10000 annotations, got 10001 of them",
    };
    std::vector<std::string> warned;
    for (const std::string& w : script.logged("kiv_js::protocol"))
        if (w.starts_with("DiffView")) warned.push_back(w);
    EXPECT_EQ(warned, expected);
    // Each refused view shows its texts as the defaults do: split and numbered. A refused text is
    // none, so that view shows the other side's text alone.
    for (size_t i = 0; i < 31; ++i) {
        const auto views = views_under(script.stage, 2, double(i) * 50);
        const size_t sides = i == 12 || i == 13 ? 1 : 2;
        EXPECT_EQ(count_text(views, "a"), sides) << i;
        EXPECT_EQ(count_text(views, "2"), sides) << i;
    }
    EXPECT_EQ(count_text(views_under(script.stage, 2, 12 * 50), "c"), 1u);
    EXPECT_EQ(count_text(views_under(script.stage, 2, 13 * 50), "b"), 1u);
    // A getter's value follows the prop; a refused value keeps the one before, unset is the default.
    const double top = 31 * 50;
    EXPECT_EQ(count_text(views_under(script.stage, 2, top), "a"), 1u) << script.stage.listing();
    ASSERT_TRUE(script.stage.click_text("refuse"));
    ASSERT_TRUE(script.reaches("refused"));
    EXPECT_EQ(count_text(views_under(script.stage, 2, top), "a"), 1u);
    const auto protocol = script.logged("kiv_js::protocol");
    EXPECT_EQ(std::count(protocol.begin(), protocol.end(),
                         std::string(R"(DiffView.layout: expected one of "split" | "unified", got "diagonal")")),
              1);
    ASSERT_TRUE(script.stage.click_text("unset"));
    ASSERT_TRUE(script.reaches("unset"));
    EXPECT_EQ(count_text(views_under(script.stage, 2, top), "a"), 2u);
}

// A native parent hands values of the prop's own type; a name the view has none for, or a value of
// another type, is refused with the prop left as it was.
TEST(DiffScriptProps, ANativeParentsRefusedNameAndTypeLeaveThePropsAsTheyWere) {
    namespace reactive = kiv_core::element::reactive;
    using kiv_core::element::call::AnyValue;
    reactive::Runtime rt;
    auto entered = rt.enter();
    auto [owner, props] = reactive::create_root([] { return DiffViewProps::initial(); });
    ASSERT_TRUE(props.set("layout", AnyValue::of(DiffLayout::Unified)));
    for (const char* unknown : {"lineNumber", "LineNumbers", "onChange", "children"}) {
        const auto refused = props.set(unknown, AnyValue::of(true));
        ASSERT_FALSE(refused) << unknown;
        EXPECT_EQ(refused.error().message(), fmt::format("unknown prop `{}`", unknown));
    }
    for (const char* name : {"layout", "contextLines", "annotations", "classes", "renderSeparator", "oldValue"}) {
        const auto refused = props.set(name, AnyValue::of(std::string("unified")));
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message(), fmt::format("`{}`: a value of another type", name));
    }
    EXPECT_EQ(props.layout.get_untracked(), DiffLayout::Unified);
    EXPECT_EQ(props.context_lines.get_untracked(), 3u);
    owner.dispose();
}

}  // namespace
}  // namespace kiv_base::diff::script_testing
