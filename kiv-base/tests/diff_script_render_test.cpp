// The diff view's five render props as a script gives them: script functions fill the folded gaps
// and a patch's header row, the file headers, the annotations, the add-annotation controls and the
// hunk actions with script elements, each called with its value's script form. Values that stay
// the same are not rendered again, whatever new arrays or functions the script passes.

#include "kiv-base/tests/diff_script_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv_base::diff::script_testing {
namespace {

constexpr std::string_view DIFF_RENDER_BUNDLE = R"js(
const OLD = "int main() {\n  int count = 1;\n  print(count);\n  return 0;\n}\n";
const NEW = "int main() {\n  int total = 2;\n  print(total);\n  log(total);\n  return 0;\n}\n";
const lines = (n, at) => Array.from({ length: n }, (_, i) => `line ${i}${i === at ? " changed" : ""}\n`).join("");
const TWO_FILES =
  "diff --git a/src/app.c b/src/app.c\n--- a/src/app.c\n+++ b/src/app.c\n@@ -1,3 +1,3 @@\n int a;\n-int b;\n+int c;\n int d;\n" +
  "diff --git a/old.h b/new.h\nsimilarity index 90%\nrename from old.h\nrename to new.h\n--- a/old.h\n+++ b/new.h\n" +
  "@@ -1,2 +1,2 @@\n #pragma once\n-int x;\n+int y;\n";
const ONE_FILE = "--- a/one.c\n+++ b/one.c\n@@ -1,2 +1,2 @@ int main()\n a\n-b\n+c\n";
let api, folded;
const counted = {};
const rendered = (kind, value, text) => {
  counted[kind] = (counted[kind] || 0) + 1;
  log("render", kind, JSON.stringify(value));
  return label(text);
};
const note = (a) => {
  counted.annotation = (counted.annotation || 0) + 1;
  log("render", "annotation", JSON.stringify(a));
  const v = element("view");
  prop(v, "style", { height: 24, backgroundColor: "#fef3c7" });
  append(v, label(`note ${a.id} on ${a.side} ${a.line}`));
  return v;
};
const separator = (s) => rendered("separator", s, `gap ${s.gap}: ${s.lines}${s.first ? " first" : ""}${s.last ? " last" : ""}`);
const header = (f) =>
  rendered("file", f, `${f.status} ${f.path}${f.oldPath ? " from " + f.oldPath : ""} +${f.added} -${f.deleted}`);
const hunkActions = () => (h) => rendered("hunk", h, `hunk ${h.index} at ${h.newStart}`);
const notes = signal([{ id: "n1", side: "new", line: 1 }, { id: "o2", side: "old", line: 2 }, { id: "gone", side: "old", line: 30 }]);
const actions = signal(hunkActions());
mount(() => page(
  boxed(480, 200, DiffView({ ref: (x) => { folded = x; }, oldValue: lines(40, -1), newValue: lines(40, 20), renderSeparator: separator,
                             onHunkBoundsChange: (e) => log("folded bounds", JSON.stringify(e.hunkBounds.map((h) => h.bounds.origin.y))) })),
  boxed(480, 80, DiffView({ patch: ONE_FILE, renderSeparator: separator })),
  boxed(480, 160, DiffView({ patch: TWO_FILES, renderFileHeader: header })),
  boxed(480, 80, DiffView({ patch: ONE_FILE.replace("@@ int main()", "@@"), renderFileHeader: header })),
  boxed(480, 240, DiffView({
    ref: (x) => { api = x; },
    oldValue: OLD,
    newValue: NEW,
    fontFamily: "DejaVu Sans Mono",
    get annotations() { return notes(); },
    renderAnnotation: note,
    renderAddAnnotation: (r) => rendered("add", r, `+${r.side} ${r.start}-${r.end}`),
    get renderHunkActions() { return actions(); },
  })),
  boxed(480, 100, DiffView({ oldValue: OLD, newValue: NEW, annotations: [{ id: "n1", side: "new", line: 1 }] })),
  button("open", () => { folded.expand(0); log("opened"); }),
  button("select", () => { api.setSelectedLines({ side: "old", start: 1, end: 2 }); log("selected"); }),
  button("same", () => {
    notes.set(notes().map((a) => ({ ...a })));
    actions.set(hunkActions());
    log("same");
  }),
  button("move", () => { notes.set([{ id: "n1", side: "new", line: 3 }, { id: "o2", side: "old", line: 2 }]); log("moved"); }),
  button("count", () => log("counted", JSON.stringify(counted))),
  button("null", () => { notes.set(null); log("nulled"); }),
  button("drop", () => { actions.set(undefined); notes.set(undefined); log("dropped"); }),
));
log("mounted");
)js";

class DiffScriptRender : public ::testing::Test {
protected:
    DiffScript script{DIFF_RENDER_BUNDLE, 480, 1000};

    // The values one kind of placement was rendered with, in the order the rows came.
    std::vector<std::string> rendered(std::string_view kind) const {
        std::vector<std::string> out;
        for (const std::string& l : script.lines_of("render " + std::string(kind) + " "))
            out.push_back(l.substr(8 + kind.size()));
        return out;
    }
    std::vector<std::string> rendered_sorted(std::string_view kind) const {
        auto out = rendered(kind);
        std::sort(out.begin(), out.end());
        return out;
    }
    double y_of(std::string_view text) const {
        const auto v = script.stage.find_text(text);
        return v ? v->frame.y : -1;
    }
};

TEST_F(DiffScriptRender, SeparatorsAndHeaderRowsShowTheScriptsElementsInPlaceOfTheirOwn) {
    ASSERT_TRUE(script.up());
    EXPECT_EQ(rendered_sorted("separator"), (std::vector<std::string>{
                                                R"j({"gap":0,"lines":0,"first":true,"last":false,"header":"int main()"})j",
                                                R"({"gap":0,"lines":17,"first":true,"last":false})",
                                                R"({"gap":1,"lines":16,"first":false,"last":true})",
                                            }));
    const auto gap = script.stage.find_text("gap 0: 17 first");
    ASSERT_TRUE(gap) << script.stage.listing();
    // The script's element fills the row: from the left end, a row high.
    EXPECT_EQ(gap->frame.y, 0);
    EXPECT_EQ(gap->frame.height, 20);
    EXPECT_TRUE(script.stage.find_text("gap 1: 16 last"));
    EXPECT_TRUE(script.stage.find_text("gap 0: 0 first"));
    for (const std::string& t : script.stage.texts()) EXPECT_FALSE(t.starts_with("\u22ef")) << t;
    // A press on the script's row opens nothing; the method does.
    ASSERT_TRUE(script.stage.click_text("gap 0: 17 first"));
    EXPECT_TRUE(script.stage.find_text("gap 0: 17 first"));
    EXPECT_EQ(script.lines_of("folded bounds "), (std::vector<std::string>{"folded bounds [80]"}));
    ASSERT_TRUE(script.stage.click_text("open"));
    ASSERT_TRUE(script.reaches("folded bounds [400]"));
    EXPECT_FALSE(script.stage.find_text("gap 0: 17 first"));
    EXPECT_EQ(views_under(script.stage, 2, 0).front().frame.y, 0);
    EXPECT_EQ(count_text(views_under(script.stage, 2, 0), "line 0"), 2u);
}

TEST_F(DiffScriptRender, FileHeadersShowTheScriptsElementsEvenForOneFile) {
    ASSERT_TRUE(script.up());
    // Without a "diff --git" line the names keep their prefixes.
    EXPECT_EQ(rendered_sorted("file"),
              (std::vector<std::string>{
                  R"({"index":0,"path":"b/one.c","status":"modified","binary":false,"added":1,"deleted":1,"hunks":1,"firstHunk":0,"collapsed":false})",
                  R"({"index":0,"path":"src/app.c","status":"modified","binary":false,"added":1,"deleted":1,"hunks":1,"firstHunk":0,"collapsed":false})",
                  R"({"index":1,"path":"new.h","oldPath":"old.h","status":"renamed","binary":false,"added":1,"deleted":1,"hunks":1,"firstHunk":1,"collapsed":false})",
              }));
    EXPECT_EQ(y_of("modified src/app.c +1 -1"), 280);
    EXPECT_TRUE(script.stage.find_text("renamed new.h from old.h +1 -1"));
    EXPECT_EQ(y_of("modified b/one.c +1 -1"), 440);
    // The view's own headers are not drawn, and a press on the script's header collapses nothing.
    EXPECT_FALSE(script.stage.find_text("src/app.c"));
    EXPECT_FALSE(script.stage.find_text("old.h \u2192 new.h"));
    ASSERT_TRUE(script.stage.click_text("modified src/app.c +1 -1"));
    EXPECT_EQ(rendered("file").size(), 3u);
    EXPECT_TRUE(script.stage.find_text("int c;"));
}

TEST_F(DiffScriptRender, AnnotationsControlsAndHunkActionsHoldTheScriptsElements) {
    ASSERT_TRUE(script.up());
    // Only annotations whose lines are shown are rendered; each takes its side's half and pushes
    // the rows below its line down by its height.
    EXPECT_EQ(rendered("annotation"), (std::vector<std::string>{R"({"id":"n1","side":"new","line":1})",
                                                                R"({"id":"o2","side":"old","line":2})"}));
    const auto n1 = script.stage.find_text("note n1 on new 1");
    const auto o2 = script.stage.find_text("note o2 on old 2");
    ASSERT_TRUE(n1 && o2) << script.stage.listing();
    const double top = 520;
    EXPECT_GE(n1->frame.x, 240);
    EXPECT_LT(o2->frame.x, 240);
    EXPECT_EQ(n1->frame.y, top + 2 * 20);
    EXPECT_EQ(o2->frame.y, top + 3 * 20 + 24);
    EXPECT_EQ(y_of("  print(total);"), top + 2 * 20 + 24);
    EXPECT_EQ(y_of("  return 0;"), top + 4 * 20 + 48);
    // Without a render function the same annotation is neither shown nor given room.
    const auto plain = views_under(script.stage, 2, 760);
    ASSERT_TRUE(first_text(plain, "  print(total);"));
    EXPECT_EQ(first_text(plain, "  print(total);")->frame.y, 760 + 2 * 20);
    // The hunk's actions sit on its first row.
    EXPECT_EQ(rendered("hunk"), (std::vector<std::string>{
                                    R"({"index":0,"oldStart":1,"oldLines":2,"newStart":1,"newLines":3,"file":0})"}));
    EXPECT_EQ(y_of("hunk 0 at 1"), top + 20);
    // No control until lines are selected or hovered: the selection's control sits on its last
    // line, the hovered line's on the other side beside it.
    EXPECT_TRUE(rendered("add").empty());
    ASSERT_TRUE(script.stage.click_text("select"));
    ASSERT_TRUE(script.reaches("selected"));
    EXPECT_EQ(rendered("add"), (std::vector<std::string>{R"({"side":"old","start":1,"end":2})"}));
    const auto selection = script.stage.find_text("+old 1-2");
    ASSERT_TRUE(selection) << script.stage.listing();
    // Each control ends at the right end of its side's gutter (36 points wide).
    EXPECT_EQ(selection->frame.y, top + 2 * 20 + 24);
    EXPECT_NEAR(selection->frame.x + selection->frame.width, 36, 1);
    ASSERT_TRUE(script.stage.mouse_move(250, float(top + 3 * 20 + 48 + 10)));
    ASSERT_TRUE(script.stage.advance(kiv_core::time::Duration::from_millis(16)));
    EXPECT_EQ(rendered("add"), (std::vector<std::string>{R"({"side":"old","start":1,"end":2})",
                                                         R"({"side":"new","start":3,"end":3})"}));
    const auto hover = script.stage.find_text("+new 3-3");
    ASSERT_TRUE(hover) << script.stage.listing();
    EXPECT_EQ(hover->frame.y, top + 3 * 20 + 48);
    EXPECT_NEAR(hover->frame.x + hover->frame.width, 240 + 36, 1);
    // A hovered line inside the selection on its side has the selection's control only.
    ASSERT_TRUE(script.stage.mouse_move(10, float(top + 20 + 10)));
    ASSERT_TRUE(script.stage.advance(kiv_core::time::Duration::from_millis(16)));
    EXPECT_FALSE(script.stage.find_text("+new 3-3"));
    EXPECT_FALSE(script.stage.find_text("+old 1-1"));
    EXPECT_TRUE(script.stage.find_text("+old 1-2"));
    EXPECT_EQ(rendered("add").size(), 2u);
    // Old line 3, past the selection, has its own.
    ASSERT_TRUE(script.stage.mouse_move(10, float(top + 4 * 20 + 48 + 10)));
    ASSERT_TRUE(script.stage.advance(kiv_core::time::Duration::from_millis(16)));
    EXPECT_TRUE(script.stage.find_text("+old 3-3")) << script.stage.listing();
    EXPECT_TRUE(script.stage.find_text("+old 1-2"));
}

TEST_F(DiffScriptRender, EqualValuesAndNewFunctionObjectsRenderNothingAgain) {
    ASSERT_TRUE(script.up());
    ASSERT_TRUE(script.stage.click_text("same"));
    ASSERT_TRUE(script.reaches("same"));
    ASSERT_TRUE(script.stage.settle());
    ASSERT_TRUE(script.stage.click_text("count"));
    ASSERT_TRUE(script.reaches("counted {\"hunk\":1,\"annotation\":2,\"file\":3,\"separator\":3}"));
    // An annotation moved to another line is a new one: it alone is rendered again.
    ASSERT_TRUE(script.stage.click_text("move"));
    ASSERT_TRUE(script.reaches("moved"));
    ASSERT_TRUE(script.stage.settle());
    EXPECT_EQ(rendered("annotation"), (std::vector<std::string>{R"({"id":"n1","side":"new","line":1})",
                                                                R"({"id":"o2","side":"old","line":2})",
                                                                R"({"id":"n1","side":"new","line":3})"}));
    EXPECT_TRUE(script.stage.find_text("note n1 on new 3"));
    EXPECT_FALSE(script.stage.find_text("note n1 on new 1"));
    EXPECT_TRUE(script.stage.find_text("note o2 on old 2"));
    // Null is no array: the annotations stay. Unset, they and the hunk actions go, and the rows
    // close up again.
    ASSERT_TRUE(script.stage.click_text("null"));
    ASSERT_TRUE(script.reaches("nulled"));
    const auto protocol = script.logged("kiv_js::protocol");
    EXPECT_NE(std::find(protocol.begin(), protocol.end(), "DiffView.annotations: expected an array, got null"), protocol.end());
    EXPECT_TRUE(script.stage.find_text("note o2 on old 2"));
    ASSERT_TRUE(script.stage.click_text("drop"));
    ASSERT_TRUE(script.reaches("dropped"));
    ASSERT_TRUE(script.stage.settle());
    EXPECT_FALSE(script.stage.find_text("hunk 0 at 1"));
    EXPECT_FALSE(script.stage.find_text("note o2 on old 2"));
    EXPECT_EQ(y_of("  return 0;"), 520 + 4 * 20);
}

// Forty hunks, each between folded gaps: only the rows near the view are made, so a hunk's actions
// and a gap's separator are rendered when their rows come into view.
constexpr std::string_view DIFF_RENDER_LATER_BUNDLE = R"js(
const lines = (n, changed) => Array.from({ length: n }, (_, i) => `line ${i}${changed.includes(i) ? " changed" : ""}\n`).join("");
let api;
const made = (tag) => (h) => { log("render", tag, h.index); return label(`${tag} hunk ${h.index}`); };
const actions = signal(made("A"));
const separators = signal((s) => label(`A gap ${s.gap}`));
mount(() => page(
  boxed(480, 200, DiffView({
    ref: (x) => { api = x; },
    oldValue: lines(400, []),
    newValue: lines(400, Array.from({ length: 40 }, (_, i) => i * 10 + 5)),
    get renderHunkActions() { return actions(); },
    get renderSeparator() { return separators(); },
  })),
  button("swap", () => { actions.set(made("B")); separators.set((s) => label(`B gap ${s.gap}`)); log("swapped"); }),
  button("far", () => { api.setScrollOffset({ x: 0, y: 100000 }); log("far"); }),
));
log("mounted");
)js";

TEST(DiffScriptRenderLater, ANewFunctionRendersOnlyPlacementsMadeAfterIt) {
    DiffScript script(DIFF_RENDER_LATER_BUNDLE, 480, 260);
    ASSERT_TRUE(script.up());
    const auto first = script.lines_of("render ");
    ASSERT_FALSE(first.empty());
    EXPECT_LT(first.size(), 40u);
    for (const std::string& l : first) EXPECT_TRUE(l.starts_with("render A ")) << l;
    EXPECT_TRUE(script.stage.find_text("A hunk 0"));
    EXPECT_TRUE(script.stage.find_text("A gap 0"));
    EXPECT_FALSE(script.stage.find_text("A hunk 39"));
    // The shown actions and separators keep what the old functions made.
    ASSERT_TRUE(script.stage.click_text("swap"));
    ASSERT_TRUE(script.reaches("swapped"));
    ASSERT_TRUE(script.stage.settle());
    EXPECT_EQ(script.lines_of("render "), first);
    EXPECT_TRUE(script.stage.find_text("A hunk 0"));
    EXPECT_TRUE(script.stage.find_text("A gap 0"));
    // The hunks and separators that come into view are made by the new ones.
    ASSERT_TRUE(script.stage.click_text("far"));
    ASSERT_TRUE(script.reaches("far"));
    ASSERT_TRUE(script.stage.settle());
    const auto later = script.lines_of("render ");
    ASSERT_GT(later.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), later.begin()));
    for (size_t i = first.size(); i < later.size(); ++i) EXPECT_TRUE(later[i].starts_with("render B ")) << later[i];
    EXPECT_EQ(later.back(), "render B 39");
    EXPECT_TRUE(script.stage.find_text("B hunk 39")) << script.stage.listing();
    EXPECT_TRUE(script.stage.find_text("B gap 39")) << script.stage.listing();
}

// Two patches whose first file has two hunks in one and one in the other, on as many unified rows
// with the same counts: the second file's header stays on its row, only its first hunk changes.
constexpr std::string_view DIFF_RENDER_HEADERS_BUNDLE = R"js(
const SECOND = "diff --git a/b.c b/b.c\n--- a/b.c\n+++ b/b.c\n@@ -1,1 +1,1 @@\n-p\n+q\n";
const TWO_HUNKS = "diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,3 +1,3 @@\n-a\n+b\n x\n-c\n+d\n" + SECOND;
const ONE_HUNK = "diff --git a/a.c b/a.c\n--- a/a.c\n+++ b/a.c\n@@ -1,3 +1,3 @@\n x\n-a\n-c\n+b\n+d\n" + SECOND;
const patch = signal(TWO_HUNKS);
mount(() => page(
  boxed(480, 240, DiffView({
    get patch() { return patch(); },
    layout: "unified",
    renderFileHeader: (f) => {
      log("render", f.path, f.firstHunk, f.binary);
      return label(`${f.path} from hunk ${f.firstHunk}`);
    },
  })),
  button("one hunk", () => { patch.set(ONE_HUNK); log("changed"); }),
));
log("mounted");
)js";

TEST(DiffScriptRenderHeaders, AHeaderIsRenderedAgainWhenOnlyItsFirstHunkChanges) {
    DiffScript script(DIFF_RENDER_HEADERS_BUNDLE, 480, 280);
    ASSERT_TRUE(script.up());
    const auto before = script.stage.find_text("b.c from hunk 2");
    ASSERT_TRUE(before) << script.stage.listing();
    ASSERT_TRUE(script.stage.click_text("one hunk"));
    ASSERT_TRUE(script.reaches("changed"));
    ASSERT_TRUE(script.stage.settle());
    const auto after = script.stage.find_text("b.c from hunk 1");
    ASSERT_TRUE(after) << script.stage.listing() << script.console();
    EXPECT_EQ(after->frame.y, before->frame.y);
    EXPECT_FALSE(script.stage.find_text("b.c from hunk 2"));
    EXPECT_TRUE(script.stage.find_text("a.c from hunk 0"));
}

}  // namespace
}  // namespace kiv_base::diff::script_testing
