// The diff view's styled parts as a script restyles them: "classes" and "styles" given through
// getters reach each of the twenty parts (a margin, padding or size seen in the mounted frames, a
// colour seen in the window's picture), a new value restyles the elements in place, a refused one
// keeps the last, a bad declaration is dropped with a warning, and unset props leave no trace.

#include "kiv-base/tests/diff_script_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::diff::script_testing {
namespace {

constexpr std::string_view DIFF_PARTS_BUNDLE = R"js(
const OLD = "int main() {\n  int count = 1;\n  print(count);\n  return 0;\n}\n";
const NEW = "int main() {\n  int total = 2;\n  print(total);\n  log(total);\n  return 0;\n}\n";
const lines = (n, at) => Array.from({ length: n }, (_, i) => `line ${i}${i === at ? " changed" : ""}\n`).join("");
const PATCH =
  "diff --git a/src/app.c b/src/app.c\n--- a/src/app.c\n+++ b/src/app.c\n@@ -1,3 +1,3 @@\n int a;\n-int b;\n+int c;\n int d;\n" +
  "diff --git a/notes.txt b/notes.txt\n--- a/notes.txt\n+++ b/notes.txt\n@@ -1,1 +1,2 @@\n one\n+two\n";
const LOOKS = {
  every: {
    classes: { lineNumber: "ml-[20px]", lineNumberAdded: "mt-[6px]", content: "ml-[4px]", addAnnotation: "pr-[10px]",
               indicatorAdded: "ml-[16px]", unknownPart: 5 },
    styles: {
      side: { paddingLeft: 6 }, gutter: { backgroundColor: "#0000ff" }, line: { backgroundColor: "#0000ff" },
      lineDeleted: { backgroundColor: "#ff0000" }, filler: { backgroundColor: "#00ff00" },
      wordAdded: { backgroundColor: "#ffff00" }, wordDeleted: { backgroundColor: "#ff00ff" }, indicatorDeleted: { width: 6 },
      separator: { paddingLeft: 40 }, hunkActions: { paddingRight: 30 }, lineSelected: { backgroundColor: "#00ffff" },
      annotation: { marginLeft: 50 }, fileHeader: { paddingLeft: 30 }, lineNumberDeleted: null,
    },
  },
  other: { classes: { lineNumber: "ml-[12px]" }, styles: { line: { backgroundColor: "#00ff00" } } },
  again: { classes: { lineNumber: "ml-[12px]" }, styles: { line: { backgroundColor: "#00ff00" } } },
  refused: { classes: { lineNumber: "ml-[2px]", gutter: 4 }, styles: 7 },
  odd: { classes: undefined, styles: { line: { backgroundColor: "nonsense" }, lineDeleted: { backgroundColor: "#ff0000" } } },
  none: { classes: undefined, styles: undefined },
};
let api;
const look = signal(LOOKS.every);
// Both props follow the look through getters (a spread would read them once).
const parts = (props) => Object.defineProperties(props, {
  classes: { get: () => look().classes, enumerable: true },
  styles: { get: () => look().styles, enumerable: true },
});
mount(() => page(
  boxed(480, 200, DiffView(parts({
    ref: (x) => { api = x; },
    oldValue: OLD,
    newValue: NEW,
    fontFamily: "DejaVu Sans Mono",
    annotations: [{ id: "n", side: "old", line: 0 }],
    renderAnnotation: () => {
      const v = element("view");
      prop(v, "style", { height: 20 });
      append(v, label("note"));
      return v;
    },
    renderAddAnnotation: () => label("add"),
    renderHunkActions: () => label("act"),
  }))),
  boxed(480, 120, DiffView(parts({ oldValue: lines(40, -1), newValue: lines(40, 20), indicators: "classic",
                                   fontFamily: "DejaVu Sans Mono" }))),
  boxed(480, 120, DiffView(parts({ patch: PATCH, fontFamily: "DejaVu Sans Mono" }))),
  ...Object.keys(LOOKS).map((name) => button(name, () => { look.set(LOOKS[name]); log("look", name); })),
  button("select", () => { api.setSelectedLines({ side: "new", start: 4, end: 4 }); log("selected"); }),
));
log("mounted");
)js";

// Whether some pixel of a rectangle of the picture has exactly the colour `rgb`.
bool diff_parts_shows(const kiv_host::canvas::Image& image, const MountedView& where, uint32_t rgb) {
    for (double y = where.frame.y; y < where.frame.y + where.frame.height; y += 1)
        for (double x = where.frame.x; x < where.frame.x + where.frame.width; x += 1)
            if (colour_at(image, x, y) == rgb) return true;
    return false;
}

class DiffScriptParts : public ::testing::Test {
protected:
    DiffScript script{DIFF_PARTS_BUNDLE, 480, 600};

    // Up, with the patch's C file highlighted: its highlight is worked out on the blocking pool
    // and lands when it is done, which a settle does not wait for. Its first line's text shows a
    // token's colour (its red and green apart, as neither the plain text nor the line's blue is).
    ::testing::AssertionResult up_highlighted() {
        if (auto up = script.up(); !up) return up;
        const bool landed = script.settle_until([&] {
            const auto line = first_text(views_under(script.stage, 2, 320), "int a;");
            if (!line) return false;
            const auto image = script.stage.screenshot();
            for (double y = line->frame.y; y < line->frame.y + line->frame.height; y += 0.5)
                for (double x = line->frame.x; x < line->frame.x + line->frame.width; x += 0.5) {
                    const uint32_t c = colour_at(*image, x, y);
                    if (std::abs(int((c >> 16) & 0xff) - int((c >> 8) & 0xff)) > 30) return true;
                }
            return false;
        });
        if (!landed) return ::testing::AssertionFailure() << "no highlight\n" << script.stage.listing();
        return ::testing::AssertionSuccess();
    }

    std::optional<MountedView> shown(std::string_view text) const { return script.stage.find_text(text); }
    ::testing::AssertionResult press(const std::string& button, const std::string& line) {
        if (!script.stage.click_text(button)) return ::testing::AssertionFailure() << "no button " << button;
        auto reached = script.reaches(line);
        if (!reached) return reached;
        script.stage.settle();
        return ::testing::AssertionSuccess();
    }
};

TEST_F(DiffScriptParts, EachPartTakesItsClassesAndStyles) {
    ASSERT_TRUE(script.up());
    ASSERT_TRUE(press("select", "selected"));
    const auto first = views_under(script.stage, 2, 0);
    const auto classic = views_under(script.stage, 2, 200);
    const auto files = views_under(script.stage, 2, 320);
    const auto image = script.stage.screenshot();
    // The annotation below old line 0 takes a row; every row after the first is 20 points lower.
    // side: padding 6 moves the gutters; lineNumber: margin 20 (not 8) places every number;
    // lineNumberAdded joins a top margin to it, so added numbers sit lower.
    struct Place {
        std::string text;
        double x, y;
    };
    const std::vector<Place> places = {
        {"1", 6 + 20, 0},            // the old side's context number
        {"int main() {", 54, 0},     // content: margin 4 after the 36-point gutter and the 8-point inset
        {"  log(total);", 241 + 6 + 36 + 4 + 8, 80},
        {"note", 50, 20},            // annotation: margin 50
        {"act", 480 - 8 - 30 - 24, 40},  // hunkActions: padding 30 inside its right inset
        {"add", 240 + 36 - 10 - 24, 100},  // addAnnotation: padding 10 before the gutter's end
    };
    for (const Place& p : places) {
        const auto v = first_text(first, p.text);
        ASSERT_TRUE(v) << p.text << "\n" << script.stage.listing();
        EXPECT_EQ(v->frame.x, p.x) << p.text;
        EXPECT_EQ(v->frame.y, p.y) << p.text;
    }
    // Numbers 2 and 3 are deleted old lines and added new lines on rows 1 and 2, 4 an added new
    // line on row 3.
    size_t numbers = 0;
    for (const MountedView& v : first) {
        const bool old_side = v.frame.x < 240;
        if (v.text != "2" && v.text != "3" && (old_side || v.text != "4")) continue;
        ++numbers;
        const double row_top = (std::stoi(v.text) - 1) * 20.0 + 20;
        if (old_side) EXPECT_EQ(v.frame.y, row_top) << "old " << v.text;
        else EXPECT_GT(v.frame.y, row_top) << "new " << v.text;
        EXPECT_EQ(v.frame.x, old_side ? 6 + 20 : 241 + 6 + 20) << v.text;
    }
    EXPECT_EQ(numbers, 5u);
    // indicatorDeleted: the deleted lines' bars are 6 points wide, the added lines' stay 3.
    size_t wide = 0, narrow = 0;
    for (const MountedView& v : first) {
        if (v.kind != kiv_platform_macos::view::ViewKind::View || v.frame.height != 20) continue;
        wide += v.frame.width == 6;
        narrow += v.frame.width == 3;
    }
    EXPECT_EQ(wide, 2u);
    EXPECT_EQ(narrow, 3u);
    // indicatorAdded: the "+" sign moves by its margin; indicatorDeleted sizes the "−" sign.
    const auto plus = first_text(classic, "+"), minus = first_text(classic, "\u2212");
    ASSERT_TRUE(plus && minus) << script.stage.listing();
    EXPECT_EQ(minus->frame.width, 6);
    EXPECT_EQ(plus->frame.x, 241 + 6 + 20 + 17 + 16);
    // separator and fileHeader: their padding places their labels.
    const auto separator = first_text(classic, "\u22ef 17");
    ASSERT_TRUE(separator);
    EXPECT_EQ(separator->frame.x, 40);
    const auto chevron = first_text(files, "\u25be");
    ASSERT_TRUE(chevron) << script.stage.listing();
    EXPECT_EQ(chevron->frame.x, 30);
    // The colours: gutter, line, lineDeleted, filler, line on an added line, wordAdded,
    // wordDeleted and lineSelected.
    const auto at = [&](double x, double y) { return colour_at(*image, x, y); };
    EXPECT_EQ(at(10, 10), 0x0000ffu);
    EXPECT_EQ(at(200, 10), 0x0000ffu);
    EXPECT_EQ(at(200, 50), 0xff0000u);
    EXPECT_EQ(at(200, 90), 0x00ff00u);
    EXPECT_EQ(at(470, 90), 0x0000ffu);
    EXPECT_EQ(at(470, 110), 0x00ffffu);
    const auto added = first_text(first, "  int total = 2;"), deleted = first_text(first, "  int count = 1;");
    ASSERT_TRUE(added && deleted);
    EXPECT_TRUE(diff_parts_shows(*image, *added, 0xffff00));
    EXPECT_FALSE(diff_parts_shows(*image, *added, 0xff00ff));
    EXPECT_TRUE(diff_parts_shows(*image, *deleted, 0xff00ff));
    EXPECT_FALSE(diff_parts_shows(*image, *deleted, 0xffff00));
    // A field that names no part is not read.
    for (const std::string& w : script.logged("kiv_js::protocol")) EXPECT_EQ(w.find("DiffView"), std::string::npos) << w;
}

TEST_F(DiffScriptParts, NewValuesRestyleInPlaceRefusedOnesKeepTheLastAndUnsetOnesLeaveNoTrace) {
    // Highlighted first: a highlight landing later would mount a batch of its own.
    ASSERT_TRUE(up_highlighted());
    const auto number = [&] { return first_text(views_under(script.stage, 2, 0), "1"); };
    const auto before = number();
    ASSERT_TRUE(before);
    // Another look: the parts it does not name lose their classes and styles; the elements stay.
    ASSERT_TRUE(press("other", "look other"));
    auto now = number();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->id, before->id);
    EXPECT_EQ(now->frame.x, 12);
    auto image = script.stage.screenshot();
    EXPECT_EQ(colour_at(*image, 200, 10), 0x00ff00u);
    EXPECT_EQ(colour_at(*image, 200, 50), 0x00ff00u);
    EXPECT_NE(colour_at(*image, 10, 10), 0x0000ffu);
    // The same look in new objects: nothing to restyle, so nothing is mounted.
    const uint64_t batches = script.stage.batches();
    ASSERT_TRUE(press("again", "look again"));
    EXPECT_EQ(script.stage.batches(), batches);
    // Refused values: the last look stays in force, field before the bad one included.
    ASSERT_TRUE(press("refused", "look refused"));
    const auto protocol = script.logged("kiv_js::protocol");
    for (const char* warning : {"DiffView.classes: `gutter`: expected a string, got 4", "DiffView.styles: expected an object, got 7"})
        EXPECT_NE(std::find(protocol.begin(), protocol.end(), warning), protocol.end()) << warning;
    now = number();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->frame.x, 12);
    image = script.stage.screenshot();
    EXPECT_EQ(colour_at(*image, 200, 10), 0x00ff00u);
    // A declaration its property cannot take is dropped with a warning; the rest of the value holds.
    ASSERT_TRUE(press("odd", "look odd"));
    const auto style_warnings = script.logged("kiv_core::element::json_host");
    EXPECT_TRUE(std::any_of(style_warnings.begin(), style_warnings.end(), [](const std::string& w) {
        return w.starts_with("invalid value for style `backgroundColor`");
    })) << ::testing::PrintToString(style_warnings);
    image = script.stage.screenshot();
    EXPECT_EQ(colour_at(*image, 200, 10), 0xffffffu);
    EXPECT_EQ(colour_at(*image, 200, 50), 0xff0000u);
    now = number();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->frame.x, 8);
    // Neither prop set: every part as the view draws it.
    ASSERT_TRUE(press("none", "look none"));
    now = number();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->id, before->id);
    EXPECT_EQ(now->frame.x, 8);
    image = script.stage.screenshot();
    EXPECT_EQ(colour_at(*image, 200, 10), 0xffffffu);
    EXPECT_NE(colour_at(*image, 200, 50), 0xff0000u);
    const auto act = first_text(views_under(script.stage, 2, 0), "act");
    ASSERT_TRUE(act);
    EXPECT_EQ(act->frame.x + act->frame.width, 480 - 8);
}

}  // namespace
}  // namespace kiv_base::diff::script_testing
