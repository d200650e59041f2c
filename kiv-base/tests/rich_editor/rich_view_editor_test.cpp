// The rich editor on the widget stage and its rendering. On the stage (real driver on its engine
// thread, headless host, pinned fonts): host key events edit and move through the rendered
// document and report change and selectionChange in order; the input method's marked text shows
// underlined with no caret and reaches the document once (nothing when cancelled, once when focus
// goes mid-composition); pastes of text, HTML and files, into a read-only editor too; one click on
// a task box toggles it once; new classes restyle without rebuilding; pictures of styled blocks,
// lists, a placeholder, the caret and a selection; the controller's caret movements (characters,
// words, the document, a gap cursor beside a rule, leaving an exitable mark). Without a stage:
// inline pieces and runs, ordered labels, size attributes, link destinations, marker tokens, part
// names and lookups.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/parts.h"
#include "kiv-base/rich_editor/view/render.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-base/tests/rich_editor/rich_stage_support.h"
#include "kiv-core/element/json.h"
#include "kiv-core/log/log.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

namespace rich_model_test {

namespace {

namespace render = kiv_base::rich_editor::view::render;
namespace rparts = kiv_base::rich_editor::view::parts;
namespace rst = kiv_base::rich_editor::state;
using GeoRun = kiv_base::rich_editor::view::geometry::Run;

Attrs rich_render_attrs(std::initializer_list<std::pair<std::string, Json>> entries) {
    Attrs out;
    for (const auto& [k, v] : entries) out.set(k, v);
    return out;
}

std::vector<std::string> rich_render_texts(const render::Inline& in) {
    std::vector<std::string> out;
    for (const render::Piece& p : in.pieces) {
        switch (p.kind) {
            case render::Piece::Kind::Text: {
                std::string t = p.text;
                for (const auto& c : p.classes) t += "." + c;
                out.push_back(t);
                break;
            }
            case render::Piece::Kind::Atom: out.push_back("<atom " + (p.has_text ? p.text : std::string("-")) + ">"); break;
            case render::Piece::Kind::Widget: out.push_back("<widget " + p.widget_class.value_or("-") + ">"); break;
            case render::Piece::Kind::Composition: out.push_back("<marked " + p.text + ">"); break;
            case render::Piece::Kind::Empty: out.push_back("<empty>"); break;
        }
    }
    return out;
}

TEST(RichEditorRender, InlinePiecesAndRuns) {
    const RichDoc text = doc({p({"abcdefghij"})});
    const Node& block = text.node.child(0);
    struct Row {
        const char* name;
        std::vector<rst::Decoration> decorations;
        std::optional<render::CompositionAt> composition;
        std::vector<std::string> pieces;
        std::vector<GeoRun> runs;
    };
    const auto cls = [](std::string c) { return rich_render_attrs({{"class", Json(std::move(c))}}); };
    std::vector<Row> rows = {
        {"plain", {}, std::nullopt, {"abcdefghij"}, {{0, 10, 0, 10, 0}}},
        {"an inline decoration [3, 7)", {rst::Decoration::inline_(4, 8, cls("hl"))}, std::nullopt,
         {"abc", "defg.hl", "hij"}, {{0, 3, 0, 3, 0}, {3, 4, 3, 4, 0}, {7, 3, 7, 3, 0}}},
        {"a decoration over all cuts nothing", {rst::Decoration::inline_(1, 11, cls("all"))}, std::nullopt,
         {"abcdefghij.all"}, {{0, 10, 0, 10, 0}}},
        {"a class that is no string gives none", {rst::Decoration::inline_(1, 3, rich_render_attrs({{"class", Json(5)}}))},
         std::nullopt, {"ab", "cdefghij"}, {{0, 2, 0, 2, 0}, {2, 8, 2, 8, 0}}},
        {"a widget and the marked text at one place: the widget first",
         {rst::Decoration::widget(3, "w", 0, cls("pin"))}, render::CompositionAt{3, std::string("ni")},
         {"ab", "<widget pin>", "<marked ni>", "cdefghij"},
         {{0, 2, 0, 2, 0}, {2, 0, 2, 1, 0}, {2, 0, 3, 2, 2147483647}, {2, 8, 5, 8, 0}}},
        {"two widgets at one place by side, then by order",
         {rst::Decoration::widget(2, "b", 1, cls("b")), rst::Decoration::widget(2, "a", -1, cls("a")),
          rst::Decoration::widget(2, "c", 1, cls("c"))},
         std::nullopt, {"a", "<widget a>", "<widget b>", "<widget c>", "bcdefghij"},
         {{0, 1, 0, 1, 0}, {1, 0, 1, 1, -1}, {1, 0, 2, 1, 1}, {1, 0, 3, 1, 1}, {1, 9, 4, 9, 0}}},
        {"a widget at the very end", {rst::Decoration::widget(11, "end", 0)}, std::nullopt, {"abcdefghij", "<widget ->"},
         {{0, 10, 0, 10, 0}, {10, 0, 10, 1, 0}}},
        {"node decorations style blocks, not text", {rst::Decoration::node(0, 12, cls("n"))}, std::nullopt, {"abcdefghij"},
         {{0, 10, 0, 10, 0}}},
    };
    for (const Row& row : rows) {
        const render::Inline in = render::inline_of(block, 1, row.decorations, row.composition, nullptr);
        EXPECT_EQ(rich_render_texts(in), row.pieces) << row.name;
        EXPECT_EQ(in.runs, row.runs) << row.name;
        EXPECT_EQ(in.size, 10u) << row.name;
    }
}

TEST(RichEditorRender, EmptyBlocksSurrogatesAndAtoms) {
    const RichDoc empty = doc({p({})});
    const render::Inline none = render::inline_of(empty.node.child(0), 1, {}, std::nullopt, nullptr);
    EXPECT_EQ(rich_render_texts(none), (std::vector<std::string>{"<empty>"}));
    EXPECT_EQ(none.runs, (std::vector<GeoRun>{{0, 0, 0, 1, -1}}));
    EXPECT_EQ(none.text_len, 1u);
    // The marked text in an empty block replaces the filler.
    const render::Inline marked = render::inline_of(empty.node.child(0), 1, {}, render::CompositionAt{1, std::string("x")}, nullptr);
    EXPECT_EQ(rich_render_texts(marked), (std::vector<std::string>{"<marked x>"}));
    EXPECT_EQ(marked.text_len, 1u);
    // A cut inside a surrogate pair writes U+FFFD on both sides.
    const RichDoc pair = doc({p({"a\U0001F600b"})});
    const render::Inline cut = render::inline_of(pair.node.child(0), 1, {rst::Decoration::inline_(3, 5, {})}, std::nullopt, nullptr);
    EXPECT_EQ(rich_render_texts(cut), (std::vector<std::string>{"a\uFFFD", "\uFFFDb"}));
    EXPECT_EQ(cut.text_len, 4u);
    // An atom without a text rendering covers its node size.
    const RichDoc atom = doc({p({"x", img("a.png"), "y"})});
    const render::Inline with_atom = render::inline_of(atom.node.child(0), 1, {}, std::nullopt, nullptr);
    EXPECT_EQ(rich_render_texts(with_atom), (std::vector<std::string>{"x", "<atom ->", "y"}));
    EXPECT_EQ(with_atom.runs, (std::vector<GeoRun>{{0, 1, 0, 1, 0}, {1, 1, 1, 1, 0}, {2, 1, 2, 1, 0}}));
}

// Random blocks, decorations and marked text: the runs are contiguous in the string and in the
// document, and no text is lost.
TEST(RichEditorRender, InlineRunsCoverTheBlockWithoutLoss) {
    uint32_t seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    const char* alphabet[] = {"a", "b", "\u00e9", "\U0001F600", " "};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int len = 1 + int(next() % 12);
        for (int i = 0; i < len; ++i) text += alphabet[next() % 5];
        const RichDoc d = doc({p({RichPart(text.c_str())})});
        const Node& block = d.node.child(0);
        const size_t size = block.content_size();
        std::vector<rst::Decoration> decorations;
        for (int i = 0; i < int(next() % 4); ++i) {
            const size_t a = 1 + next() % (size + 1), b = 1 + next() % (size + 1);
            if (next() % 2) decorations.push_back(rst::Decoration::inline_(std::min(a, b), std::max(a, b), {}));
            else decorations.push_back(rst::Decoration::widget(a, "w", int32_t(next() % 3) - 1));
        }
        std::optional<render::CompositionAt> composition;
        if (next() % 3 == 0) composition = render::CompositionAt{1 + next() % (size + 1), std::string("m")};
        const render::Inline in = render::inline_of(block, 1, decorations, composition, nullptr);
        ASSERT_EQ(in.runs.size(), in.pieces.size());
        uint32_t o = 0;
        size_t doc_at = 0;
        std::string joined;
        for (size_t i = 0; i < in.runs.size(); ++i) {
            EXPECT_EQ(in.runs[i].text_start, o) << text;
            o += in.runs[i].text_len;
            EXPECT_EQ(in.runs[i].doc_start, doc_at) << text;
            doc_at += in.runs[i].doc_len;
            if (in.pieces[i].kind == render::Piece::Kind::Text) joined += in.pieces[i].text;
        }
        EXPECT_EQ(doc_at, size) << text;
        EXPECT_EQ(in.text_len, std::max<uint32_t>(o, 1)) << text;
        // Cuts inside a pair write U+FFFD for each half; without such cuts the text is whole.
        if (joined.find("\uFFFD") == std::string::npos) {
            EXPECT_EQ(joined, text);
        }
    }
}

TEST(RichEditorRender, OrderedLabels) {
    struct Row {
        uint32_t level;
        int64_t n;
        std::string label;
    };
    const std::vector<Row> rows = {
        {0, 1, "1"},     {0, 0, "0"},        {1, -3, "-3"},      {1, 1, "a"},        {1, 26, "z"},   {1, 27, "aa"},
        {1, 52, "az"},   {1, 53, "ba"},      {1, 702, "zz"},     {1, 703, "aaa"},    {2, 4, "iv"},   {2, 1994, "mcmxciv"},
        {2, 4000, "mmmm"}, {3, 5, "5"},      {4, 2, "b"},        {5, 3, "iii"},      {2, 0, "0"},
        // 64 letters: 64,000 is still Roman; past 64 letters the label is written in decimal.
        {2, 64000, std::string(64, 'm')},    {2, 64001, "64001"}, {2, 63999, "63999"},
        {2, 9223372036854775807, "9223372036854775807"},
        {1, 9223372036854775807, "crpxnlskvljfhg"},
    };
    for (const Row& r : rows) EXPECT_EQ(render::ordered_label(r.level, r.n), r.label) << r.level << " " << r.n;
}

TEST(RichEditorRender, SizeAttributesAreFiniteAndNotNegative) {
    struct Row {
        Json value;
        std::optional<float> size;
    };
    const std::vector<Row> rows = {
        {Json(120), 120.0f}, {Json(12.5), 12.5f}, {Json("80"), 80.0f},    {Json("80.25"), 80.25f},
        {Json("inf"), std::nullopt}, {Json("nan"), std::nullopt}, {Json("-4"), std::nullopt}, {Json(-4), std::nullopt},
        {Json("1e999"), std::nullopt}, {Json("12px"), std::nullopt}, {Json(""), std::nullopt}, {Json(true), std::nullopt},
        {Json(1e300), std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(render::size_attr(&r.value), r.size) << r.value.dump();
    EXPECT_EQ(render::size_attr(nullptr), std::nullopt);
}

TEST(RichEditorRender, LinkDestinationsAndMarkerTokens) {
    const Schema schema = kiv_base::rich_editor::extensions::starter::schema();
    const auto link = [&](Json href, std::optional<Json> title) {
        Attrs attrs;
        attrs.set("href", std::move(href));
        if (title) attrs.set("title", *title);
        return schema.mark("link", attrs).value();
    };
    auto found = render::link_destination({link(Json("https://a.example"), Json("A"))});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first.view(), "https://a.example");
    EXPECT_EQ(found->second->view(), "A");
    EXPECT_FALSE(render::link_destination({link(Json("   "), std::nullopt)}));
    auto untitled = render::link_destination({link(Json("x"), Json(""))});
    ASSERT_TRUE(untitled);
    EXPECT_FALSE(untitled->second);
    EXPECT_EQ(render::marker_tokens("mb-2 text-lg md:text-center leading-7 bg-red-500 dark:font-bold italic pt-1 text-left"),
              (std::vector<std::string>{"text-lg", "leading-7", "dark:font-bold", "italic", "pt-1"}));
}

TEST(RichEditorRender, PartNamesAndLookups) {
    const Attrs attrs = rich_render_attrs({{"checked", Json(true)}, {"level", Json(2)}, {"list", Json::array()},
                                                  {"textAlign", Json("center")}, {"x", Json(nullptr)}});
    EXPECT_EQ(rparts::part_names("p", attrs),
              (std::vector<std::string>{"p", "p[checked=true]", "p[level=2]", "p[textAlign=center]"}));
    rparts::ClassTable nodes{{"paragraph", "mb-2"}, {"paragraph[textAlign=center]", "text-center"}};
    EXPECT_EQ(rparts::lookup(nodes, "paragraph", rich_render_attrs({{"textAlign", Json("center")}})),
              (std::vector<std::string>{"mb-2", "text-center"}));
    EXPECT_EQ(rparts::lookup(nodes, "paragraph", {}), (std::vector<std::string>{"mb-2"}));
    EXPECT_TRUE(rparts::lookup(std::nullopt, "paragraph", {}).empty());
    rparts::RichEditorClasses classes;
    classes.entries[size_t(rparts::Part::SelectionHandleStart)] = kiv_core::element::SharedString("start");
    EXPECT_EQ(rparts::parts_class(classes, {rparts::Part::SelectionHandle, rparts::Part::SelectionHandleStart})->view(), "start");
    EXPECT_FALSE(rparts::parts_class(classes, {rparts::Part::Caret}));
    EXPECT_FALSE(rparts::join({}));
    EXPECT_EQ(rparts::part_key(rparts::Part::GapCursor), "gapCursor");
    EXPECT_EQ(rparts::FIELD_ORDER[5], rparts::Part::GapCursor);
}

}  // namespace

}  // namespace rich_model_test

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rvs = kiv_base::rich_editor::view::session;
namespace rvm = kiv_base::rich_editor::view::controller;
using kiv_base::testing::WidgetStage;
using rich_editor_stage::RichEditorStagePage;
using kiv_core::element::prop::Prop;
using kiv_base::rich_editor::view::RichEditorProps;
namespace rcv = kiv_base::rich_editor::view::controller;

rvs::EditorSession rich_view_caret_session(const Schema& schema, const Node& d, rst::Selection selection) {
    rst::EditorStateConfig config{schema, d, std::nullopt, std::nullopt, {}};
    config.selection(std::move(selection));
    return rvs::EditorSession::make(rst::EditorState::create(config).value());
}

std::function<RichEditorProps()> rich_view_caret_props(rvs::EditorSession session) {
    return [session] {
        RichEditorProps props = RichEditorProps::initial();
        props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
        return props;
    };
}

std::string rich_view_caret_form(const rst::Selection& s) {
    switch (s.kind()) {
        case rst::Selection::Kind::Text:
            return "T" + std::to_string(s.anchor()) + (s.anchor() == s.head() ? "" : "-" + std::to_string(s.head()));
        case rst::Selection::Kind::Node: return "N" + std::to_string(s.from());
        case rst::Selection::Kind::All: return "A";
        case rst::Selection::Kind::Custom: break;
    }
    return (s.is_gap_cursor() ? "G" : "C") + std::to_string(s.head());
}

}  // namespace

TEST(RichEditorCaret, MovesByCharacterWordAndDocument) {
    const RichDoc d = doc({p({"<a>ab, cd"}), p({"ef"})});
    rvs::EditorSession session = rich_view_caret_session(rich_schema(), d.node, rst::TextSelection::create(d.node, d.tag("a")));
    RichEditorStagePage page;
    WidgetStage stage(page.build(rich_view_caret_props(session)));
    ASSERT_TRUE(stage.started());
    using U = rvm::MoveUnit;
    struct Row {
        rvm::Movement m;
        const char* want;
    } rows[] = {
        {{1, U::Char, false}, "T2"},
        {{1, U::Word, false}, "T3"},      // the end of "ab"
        {{1, U::Word, true}, "T3-7"},     // over the comma and space to the end of "cd"
        {{-1, U::Char, false}, "T3"},     // a range collapses to its start
        {{1, U::Word, true}, "T3-7"},
        {{1, U::Char, false}, "T7"},      // and to its end
        {{1, U::Char, false}, "T9"},      // out of the paragraph into the next
        {{1, U::Document, false}, "T11"},
        {{-1, U::Document, true}, "T11-1"},
    };
    for (const Row& row : rows) {
        bool taken = false;
        ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rcv::Rv& rv) { taken = rv.move_caret(row.m); }));
        EXPECT_TRUE(taken);
        EXPECT_EQ(rich_view_caret_form(session.state().selection()), row.want);
    }
    // At the document's start a backward step changes nothing; a line move follows the laid-out lines.
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rcv::Rv& rv) { rv.select_range(1, 1); }));
    bool taken = true, line = true;
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rcv::Rv& rv) {
        taken = rv.move_caret({-1, U::Char, false});
        line = rv.move_caret({1, U::Line, false});
    }));
    EXPECT_FALSE(taken);
    EXPECT_TRUE(line);
    EXPECT_EQ(rich_view_caret_form(session.state().selection()), "T9");
}

TEST(RichEditorCaret, GapCursorAfterANodeSelectedRule) {
    const RichDoc d = doc({p({"ab"}), hr()});
    rvs::EditorSession session = rich_view_caret_session(rich_schema(), d.node, rst::NodeSelection::create(d.node, 4));
    RichEditorStagePage page;
    WidgetStage stage(page.build(rich_view_caret_props(session)));
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rcv::Rv& rv) { rv.move_caret({1, rvm::MoveUnit::Char, false}); }));
    EXPECT_EQ(rich_view_caret_form(session.state().selection()), "G5");
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rcv::Rv& rv) { rv.move_caret({-1, rvm::MoveUnit::Char, false}); }));
    EXPECT_EQ(rich_view_caret_form(session.state().selection()), "N4");
}

TEST(RichEditorCaret, ExitMarkLeavesTheCaretAndDropsTheMark) {
    SchemaSpec spec = rich_test_spec();
    for (auto& [name, mark] : spec.marks)
        if (name == "code") mark.exitable = true;
    const Schema schema = Schema::create(std::move(spec)).value();
    const Mark code_mark = schema.mark("code", std::nullopt).value();
    const Node para = schema.node("paragraph", std::nullopt, Fragment::from(schema.text("f()", {code_mark})), {}).value();
    const Node d = schema.node("doc", std::nullopt, Fragment::from(para), {}).value();
    rvs::EditorSession session = rich_view_caret_session(schema, d, rst::TextSelection::create(d, 4));
    RichEditorStagePage page;
    WidgetStage stage(page.build(rich_view_caret_props(session)));
    ASSERT_TRUE(stage.started());
    bool left = false, again = true;
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rcv::Rv& rv) { left = rv.exit_mark(session.state()); }));
    EXPECT_TRUE(left);
    ASSERT_TRUE(session.state().stored_marks());
    EXPECT_TRUE(session.state().stored_marks()->empty());
    EXPECT_EQ(rich_view_caret_form(session.state().selection()), "T4");
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rcv::Rv& rv) { again = rv.exit_mark(session.state()); }));
    EXPECT_FALSE(again);  // the stored marks hold no exitable mark any more
}

}  // namespace rich_model_test

namespace rich_editor_stage_test {

namespace {

namespace rve = kiv_base::rich_editor::view;
namespace rvc = kiv_base::rich_editor::view::controller;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using kiv_core::element::SharedString;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;


TEST(RichEditorStage, HostKeysEditTheRenderedDocument) {
    RichStage s(rich_stage_doc({rich_stage_para({rich_stage_text("ab")}), rich_stage_para({rich_stage_text("cd")})}));
    ASSERT_TRUE(s.stage->started());
    ASSERT_EQ(s.text(), "ab|cd");
    ASSERT_EQ(s.selection(), "T1");
    struct Row {
        const char* name;
        uint16_t key_code;
        uint32_t modifiers;
        const char* typed;
        std::string text;
        std::string selection;
    };
    const std::vector<Row> rows = {
        {"typing", 0, 0, "x", "xab|cd", "T2"},
        {"Enter splits", key::RETURN, 0, nullptr, "x|ab|cd", "T4"},
        {"Backspace at a block's start joins", key::DELETE, 0, nullptr, "xab|cd", "T2"},
        {"right arrow", key::RIGHT, 0, nullptr, "xab|cd", "T3"},
        {"shift extends", key::RIGHT, mod::SHIFT, nullptr, "xab|cd", "T3-4"},
        {"an arrow collapses", key::LEFT, 0, nullptr, "xab|cd", "T3"},
        {"line end", key::END, 0, nullptr, "xab|cd", "T4"},
        {"Delete at a block's end joins", key::FORWARD_DELETE, 0, nullptr, "xabcd", "T4"},
        {"down past the last line: the document's end", key::DOWN, 0, nullptr, "xabcd", "T6"},
        {"word back", key::LEFT, mod::CONTROL, nullptr, "xabcd", "T1"},
        {"shift and line end extend", key::END, mod::SHIFT, nullptr, "xabcd", "T1-6"},
        {"typing over the selection", 0, 0, "q", "q", "T2"},
        {"bold on", key::B, mod::CONTROL, nullptr, "q", "T2"},
        {"typing bold", 0, 0, "r", "qr", "T3"},
        // The history groups edits made close together: one undo takes back all since the split.
        {"undo", key::Z, mod::CONTROL, nullptr, "xab|cd", "T4"},
    };
    for (const Row& row : rows) {
        if (row.typed) ASSERT_TRUE(s.stage->type(row.typed)) << row.name;
        else ASSERT_TRUE(s.stage->key(row.key_code, row.modifiers)) << row.name;
        EXPECT_EQ(s.text(), row.text) << row.name;
        EXPECT_EQ(s.selection(), row.selection) << row.name;
        if (std::string_view(row.name) == "typing bold") {
            // The starter's Ctrl+B stored the mark at the caret: what is typed next is bold, what was there is not.
            std::string marked;
            ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
                const auto& block = rv.state().doc().child(0);
                for (size_t i = 0; i < block.child_count(); ++i) {
                    marked += block.child(i).text();
                    for (const auto& m : block.child(i).marks()) marked += "[" + m.type().name() + "]";
                }
            }));
            EXPECT_EQ(marked, "qr[bold]");
        }
    }
}

TEST(RichEditorStage, EventsComeChangeFirstAndOnlyWhenSomethingChanged) {
    RichStage s(rich_stage_doc({rich_stage_para({rich_stage_text("ab")})}));
    ASSERT_TRUE(s.stage->started());
    (void)s.notes();
    ASSERT_TRUE(s.stage->type("x"));
    EXPECT_EQ(s.notes(), (RichLines{"change", "selection text 2-2"}));
    ASSERT_TRUE(s.stage->key(key::RIGHT));
    EXPECT_EQ(s.notes(), (RichLines{"selection text 3-3"}));
    // Nothing changes: nothing is told.
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { rv.select_range(3, 3); }));
    EXPECT_EQ(s.notes(), RichLines{});
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { (void)rv.sink_ref().blur(); }));
    EXPECT_EQ(s.notes(), (RichLines{"blur"}));
}

TEST(RichEditorStage, MarkedTextShowsUnderlinedAndReachesTheDocumentOnce) {
    RichStage s(rich_stage_doc({rich_stage_para({rich_stage_text("ab")})}),
                [](rve::RichEditorProps& p) { p.placeholder = Prop<rve::RichEditorText>(SharedString("Write")); });
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.stage->key(key::END));
    ASSERT_EQ(s.count("rich-caret"), 1u);
    auto* editor = s.editor();
    ASSERT_NE(editor, nullptr);
    (void)s.notes();
    editor->compose(u"n");
    editor->compose(u"ni");
    s.stage->app().settle();
    EXPECT_EQ(s.text(), "abni");  // shown in its block, not in the document
    EXPECT_EQ(s.count("rich-caret"), 0u);  // no caret while composing
    EXPECT_TRUE(rich_stage_match(*s.stage, "rich_editor_composition"));
    std::string doc_text;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) { doc_text = rv.state().doc().text_between(0, rv.state().doc().content_size()); }));
    EXPECT_EQ(doc_text, "ab");
    EXPECT_EQ(s.notes(), RichLines{});
    editor->type(u"\u4f60");
    s.stage->app().settle();
    EXPECT_EQ(s.text(), "ab\u4f60");
    EXPECT_EQ(s.notes(), (RichLines{"change", "selection text 4-4"}));
    EXPECT_EQ(s.count("rich-caret"), 1u);
    // A composition cancelled: nothing changes.
    editor->compose(u"x");
    editor->compose(u"");
    s.stage->app().settle();
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { rv.composition_changed("", false); }));
    EXPECT_EQ(s.text(), "ab\u4f60");
    EXPECT_EQ(s.notes(), RichLines{});
}

// Focus going while the input method composes ends the composition: its text arrives once and
// typing afterwards is plain again.
TEST(RichEditorStage, BlurEndsAnOpenComposition) {
    RichStage s(rich_stage_doc({rich_stage_para({rich_stage_text("ab")})}));
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) {
        rv.composition_changed("k", true);
        rv.sink_changed("k");
    }));
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { rv.focus_changed(false); }));
    EXPECT_EQ(s.text(), "kab");
    bool composing = true;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
        composing = rv.sink().composing || rv.session().composing() || rv.composition().get_untracked().has_value();
    }));
    EXPECT_FALSE(composing);
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { (void)rv.sink_ref().focus(); }));
    ASSERT_TRUE(s.stage->type("z"));
    EXPECT_EQ(s.text(), "kzab");
}

TEST(RichEditorStage, PastesOfTextAndFiles) {
    for (const bool editable : {true, false}) {
        RichStage s(rich_stage_doc({rich_stage_para({rich_stage_text("ab")})}),
                    [editable](rve::RichEditorProps& p) { p.editable = Prop<bool>(editable); });
        ASSERT_TRUE(s.stage->started());
        auto* editor = s.editor();
        ASSERT_NE(editor, nullptr);
        const std::string text = "one\ntwo";
        s.stage->app().services().clipboard.write(
            {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(text.begin(), text.end())}});
        editor->paste(u"");
        s.stage->app().settle();
        EXPECT_EQ(s.text(), editable ? "one|twoab" : "ab") << editable;
        (void)s.notes();
        // A picture on the clipboard: reported, not inserted.
        kiv_core::ops::PasteEvent files;
        files.files.push_back(kiv_core::ops::PastedFile{"a.png", "image/png", {1, 2, 3}});
        ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) { rv.paste(files); }));
        EXPECT_EQ(s.notes(), editable ? RichLines{"pasteFiles a.png image/png 3"} : RichLines{}) << editable;
        EXPECT_EQ(s.text(), editable ? "one|twoab" : "ab") << editable;
        // The same from the system: a picture on the clipboard pasted into the input, then a list of
        // files (a local one, one on another host): the files are reported, nothing inserted.
        const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0};
        s.stage->app().services().clipboard.write({{"image/png", png}});
        editor->paste(u"");
        s.stage->app().settle();
        EXPECT_EQ(s.notes(), editable ? RichLines{"pasteFiles image.png image/png 12"} : RichLines{}) << editable;
        const std::string list = "file:///tmp/a%20b.txt\r\nfile://far/x.txt\r\n";
        s.stage->app().services().clipboard.write(
            {{std::string(kiv_host::system::URI_LIST_TYPE), std::vector<uint8_t>(list.begin(), list.end())},
             {std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>{'n', 'o'}}});
        editor->paste(u"");
        s.stage->app().settle();
        EXPECT_EQ(s.notes(), editable ? RichLines{"pasteFiles /tmp/a b.txt"} : RichLines{}) << editable;
        EXPECT_EQ(s.text(), editable ? "one|twoab" : "ab") << editable;
    }
}

// HTML past the reader's 16 MB is not read: the paste says so and inserts the clipboard's text.
TEST(RichEditorStage, HtmlPastedPastItsBoundWarnsAndPastesTheText) {
    RichStage s(rich_stage_doc({rich_stage_para({rich_stage_text("ab")})}));
    ASSERT_TRUE(s.stage->started());
    auto* editor = s.editor();
    ASSERT_NE(editor, nullptr);
    kiv_core::log::Capture log;
    std::string html = "<p>";
    html.append(size_t(17) << 20, 'h');
    html += "</p>";
    const std::string text = "plain";
    s.stage->app().services().clipboard.write(
        {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(text.begin(), text.end())},
         {std::string(kiv_host::system::HTML_TYPE), std::vector<uint8_t>(html.begin(), html.end())}});
    editor->paste(u"");
    s.stage->app().settle();
    EXPECT_EQ(s.text(), "plainab");
    bool warned = false;
    for (const auto& line : log.lines())
        warned = warned || (line.level == kiv_core::log::Level::Warn &&
                            line.message.find("the pasted HTML was not read (HTML too large: " + std::to_string(html.size()) +
                                              " bytes, at most 16777216 are read)") != std::string::npos);
    EXPECT_TRUE(warned);
}

TEST(RichEditorStage, HtmlPastesBecomeBlocksButStayTextInCode) {
    RichStage s(rich_stage_doc({rich_stage_para({rich_stage_text("ab")}), Json{{"type", "codeBlock"}, {"content", {rich_stage_text("c")}}}}));
    ASSERT_TRUE(s.stage->started());
    kiv_core::ops::PasteEvent html;
    html.html = "<p>x</p><p>y</p>";
    html.text = "x\ny";
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
        rv.select_range(1, 1);
        rv.paste(html);
    }));
    // The starter's trailing paragraph follows the code block.
    EXPECT_EQ(s.text(), "x|yab|c|");
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
        const auto& d = rv.state().doc();
        size_t at = 0, in_code = 0;
        for (size_t i = 0; i < d.child_count(); ++i) {
            if (d.child(i).type().name() == "codeBlock") in_code = at + d.child(i).node_size() - 1;
            at += d.child(i).node_size();
        }
        rv.select_range(in_code, in_code);
        rv.paste(html);
    }));
    EXPECT_EQ(s.text(), "x|yab|cx\ny|");
}

// A pasted anchor becomes a link only for an address a link may take; the text of each is kept.
TEST(RichEditorStage, PastedAnchorsLinkOnlyTheAddressesALinkMayTake) {
    RichStage s(rich_stage_doc({rich_stage_para({rich_stage_text("ab")})}));
    ASSERT_TRUE(s.stage->started());
    auto* editor = s.editor();
    ASSERT_NE(editor, nullptr);
    const std::string html = R"(<a href="https://a.b">x</a> <a href="file:///etc/passwd">y</a> <a href="ftp://c">z</a>)";
    const std::string text = "x y z";
    s.stage->app().services().clipboard.write(
        {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(text.begin(), text.end())},
         {std::string(kiv_host::system::HTML_TYPE), std::vector<uint8_t>(html.begin(), html.end())}});
    editor->paste(u"");
    s.stage->app().settle();
    EXPECT_EQ(s.text(), "x y zab");
    std::vector<std::string> runs;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
        const Json para = rv.state().doc().to_json()["content"][0];
        for (const Json& run : para["content"]) {
            std::string href;
            if (run.contains("marks"))
                for (const Json& mark : run["marks"])
                    if (mark["type"] == "link") href = mark["attrs"]["href"].get<std::string>();
            runs.push_back(run["text"].get<std::string>() + (href.empty() ? "" : " -> " + href));
        }
    }));
    EXPECT_EQ(runs, (RichLines{"x -> https://a.b", " y ", "z -> ftp://c", "ab"}));
}

TEST(RichEditorStage, OneClickOnATaskBoxTogglesItOnce) {
    const Json task = Json{{"type", "taskList"},
                           {"content", {Json{{"type", "taskItem"}, {"attrs", {{"checked", false}}}, {"content", {rich_stage_para({rich_stage_text("todo")})}}}}}};
    RichStage s(rich_stage_doc({task}), [](rve::RichEditorProps& p) {
        rve::RichEditorClasses classes;
        classes.entries[size_t(rve::parts::Part::TaskCheckbox)] = SharedString("w-[16px] h-[16px] mr-[6px]");
        p.classes = Prop<rve::RichEditorClasses>(classes);
    });
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(s.stage->view("rich-task-box"));
    const auto checked = [&] {
        bool out = false;
        rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
            const auto* attr = rv.state().doc().child(0).child(0).attrs().get("checked");
            out = attr && attr->is_boolean() && attr->get<bool>();
        }, false);
        return out;
    };
    const std::string before = s.selection();
    ASSERT_TRUE(s.stage->click("rich-task-box"));
    EXPECT_TRUE(checked());
    EXPECT_EQ(s.selection(), before);  // the box took the press: the caret stayed
    ASSERT_TRUE(s.stage->click("rich-task-box"));
    EXPECT_FALSE(checked());
}

TEST(RichEditorStage, PicturesOfStyledBlocks) {
    const Json content = rich_stage_doc({
        Json{{"type", "heading"}, {"attrs", {{"level", 1}}}, {"content", {rich_stage_text("Title")}}},
        rich_stage_para({rich_stage_text("plain "), rich_stage_text("bold", {"bold"}), rich_stage_text(" and "),
                         rich_stage_text("italic", {"italic"})}),
        Json{{"type", "bulletList"},
             {"content", {Json{{"type", "listItem"}, {"content", {rich_stage_para({rich_stage_text("one")})}}},
                          Json{{"type", "listItem"}, {"content", {rich_stage_para({rich_stage_text("two")})}}}}}},
        Json{{"type", "orderedList"},
             {"content", {Json{{"type", "listItem"}, {"content", {rich_stage_para({rich_stage_text("first")})}}}}}},
        rich_stage_para({}),
    });
    RichStage s(content, [](rve::RichEditorProps& p) {
        rve::RichEditorClasses classes;
        classes.nodes = rve::parts::ClassTable{{"heading[level=1]", "text-[22px] font-bold"},
                                               {"bulletList", "pl-[28px]"}, {"orderedList", "pl-[28px]"}};
        classes.marks = rve::parts::ClassTable{{"bold", "font-bold"}, {"italic", "italic"}};
        classes.entries[size_t(rve::parts::Part::Content)] = SharedString("p-[6px]");
        p.classes = Prop<rve::RichEditorClasses>(classes);
        p.placeholders = Prop<rve::RichEditorTexts>(rve::RichEditorTexts(std::map<std::string, std::string>{{"paragraph", "Type here"}}));
        p.show_only_current = Prop<bool>(false);
    }, 300, 220);
    ASSERT_TRUE(s.stage->started());
    // The empty paragraph shows its placeholder.
    EXPECT_EQ(s.text(), "Title|plain bold and italic|one|two|first|Type here");
    EXPECT_EQ(s.count("rich-marker"), 3u);
    // The caret blinks by opacity; the picture waits for a visible phase of it only as far as the
    // settle goes (the reference was made the same way).
    EXPECT_TRUE(rich_stage_match(*s.stage, "rich_editor_blocks"));
    // A selection over two blocks.
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) { rv.select_range(3, 14); }));
    EXPECT_GE(s.count("rich-selection"), 2u);
    EXPECT_TRUE(rich_stage_match(*s.stage, "rich_editor_selection"));
}

// A long document builds its first blocks and stands the rest in by a guessed height (no text
// view of theirs is mounted); the wheel
// brings later blocks near the view, which builds them, and the caret's block is built at once
// wherever the caret goes (Ctrl+End), so typing there shows.
TEST(RichEditorStage, ALongDocumentBuildsTheBlocksNearTheViewAndTheCaret) {
    constexpr int blocks = 400;
    std::vector<Json> content;
    for (int i = 0; i < blocks; ++i) content.push_back(rich_stage_para({rich_stage_text("line " + std::to_string(i))}));
    RichStage s(rich_stage_doc(content));
    ASSERT_TRUE(s.stage->started());
    const auto built = [&](int i) {
        const std::string want = "line " + std::to_string(i);
        const std::string all = "|" + s.text() + "|";
        return all.find("|" + want + "|") != std::string::npos;
    };
    const auto text_blocks = [&] {
        size_t n = 0;
        for (const auto& v : s.stage->views())
            if (v.test_id && v.test_id->starts_with("rich-text-")) ++n;
        return n;
    };
    EXPECT_TRUE(built(0));
    EXPECT_FALSE(built(200));
    EXPECT_FALSE(built(blocks - 1));
    const size_t at_start = text_blocks();
    EXPECT_LT(at_start, size_t(blocks / 4));

    // Wheel steps down until block 120 shows; those passed on the way stay built.
    for (int step = 0; step < 400 && !built(120); ++step) ASSERT_TRUE(s.stage->app().wheel(150, 100, 0, -40));
    EXPECT_TRUE(built(120));
    EXPECT_TRUE(built(60));
    EXPECT_FALSE(built(blocks - 1));
    EXPECT_GT(text_blocks(), at_start);

    ASSERT_TRUE(s.stage->key(kiv_host::window::key::END, kiv_host::window::modifier::CONTROL));
    EXPECT_TRUE(built(blocks - 1));
    ASSERT_TRUE(s.stage->type("!"));
    const std::string text = s.text();
    EXPECT_TRUE(text.ends_with("|line " + std::to_string(blocks - 1) + "!")) << text.substr(text.size() - 40);
    // Blocks a paste makes before the caret stand in, in the view: the engine asks for them.
    kiv_core::ops::PasteEvent html;
    html.html = "<p>p1</p><p>p2</p><p>p3</p>";
    html.text = "p1\np2\np3";
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) { rv.paste(html); }));
    const std::string pasted = s.text();
    EXPECT_TRUE(pasted.ends_with("|line " + std::to_string(blocks - 1) + "!p1|p2|p3")) << pasted.substr(pasted.size() - 40);
    // The frames the geometry holds for the caret's block put the caret inside the view.
    const auto caret = s.stage->view("rich-caret");
    const auto scroll = s.stage->view("rich-scroll");
    ASSERT_TRUE(caret && scroll);
    EXPECT_GE(caret->frame.y, scroll->frame.y);
    EXPECT_LE(caret->frame.y + caret->frame.height, scroll->frame.y + scroll->frame.height + 1);
}

// Stand-in rows the wheel brings near the view take their blocks in place: each row shown holds
// the one text of its own block, in the document's order.
TEST(RichEditorStage, StandInRowsBroughtNearTheViewHoldTheirBlocks) {
    constexpr int blocks = 200;
    std::vector<Json> content;
    for (int i = 0; i < blocks; ++i) content.push_back(rich_stage_para({rich_stage_text("line " + std::to_string(i))}));
    RichStage s(rich_stage_doc(content));
    ASSERT_TRUE(s.stage->started());
    // The texts each shown stand-in row holds: the text views after it in the listing, deeper than it.
    const auto rows = [&] {
        std::vector<std::vector<std::string>> out;
        const auto views = s.stage->views();
        for (auto at = views.begin(); at != views.end(); ++at) {
            if (!at->test_id || !at->test_id->starts_with("rich-standing-")) continue;
            auto& texts = out.emplace_back();
            for (auto it = at + 1; it != views.end() && it->depth > at->depth; ++it)
                if (!it->text.empty()) texts.push_back(it->text);
        }
        return out;
    };
    std::vector<std::vector<std::string>> shown;
    for (int step = 0; step < 400 && shown.size() < 3; ++step) {
        ASSERT_TRUE(s.stage->app().wheel(150, 100, 0, -40));
        shown = rows();
    }
    ASSERT_GE(shown.size(), 3u);
    int last = -1;
    for (const auto& texts : shown) {
        ASSERT_EQ(texts.size(), 1u);
        ASSERT_TRUE(texts[0].starts_with("line ")) << texts[0];
        const int line = std::stoi(texts[0].substr(5));
        EXPECT_GE(line, 1);
        EXPECT_GT(line, last);
        last = line;
    }
}

// An Enter far down a long document makes its blocks beside the caret's, in the view: they are
// built at once, none standing in (a stand-in the engine asks for at once would be laid out and
// mounted twice), whichever side of the caret's block the new one lies.
TEST(RichEditorStage, BlocksAnEnterMakesBesideTheCaretAreBuiltAtOnce) {
    constexpr int blocks = 200;
    std::vector<Json> content;
    for (int i = 0; i < blocks; ++i) {
        const std::string text = "line " + std::to_string(i);
        content.push_back(i % 2 == 0 ? Json{{"type", "heading"}, {"attrs", {{"level", 2}}}, {"content", {rich_stage_text(text)}}}
                                     : rich_stage_para({rich_stage_text(text)}));
    }
    RichStage s(rich_stage_doc(content));
    ASSERT_TRUE(s.stage->started());
    // The text views mounted, each with whether a stand-in row holds it.
    const auto texts = [&] {
        std::map<std::string, bool> out;
        const auto views = s.stage->views();
        for (size_t i = 0; i < views.size(); ++i) {
            if (!views[i].test_id || !views[i].test_id->starts_with("rich-text-")) continue;
            bool standing = false;
            int depth = views[i].depth;
            for (size_t j = i; j-- > 0 && !standing;)
                if (views[j].depth < depth) {
                    depth = views[j].depth;
                    standing = views[j].test_id && views[j].test_id->starts_with("rich-standing-");
                }
            out[*views[i].test_id] = standing;
        }
        return out;
    };
    struct Case {
        int block;
        bool at_end;  // the caret at the block's end, else at its start
        const char* want;
    };
    // A heading split at its start leaves an empty block before the caret's; a paragraph split at
    // its end makes the caret's block after it (the first Enter moved "line 121" to block 122).
    const Case cases[] = {{100, false, "line 99||line 100|line 101"}, {122, true, "line 121||line 122"}};
    for (const Case& c : cases) {
        size_t at = 0;
        ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
            const auto& doc = rv.state().doc();
            for (int i = 0; i < c.block; ++i) at += doc.child(size_t(i)).node_size();
            const size_t caret = at + 1 + (c.at_end ? doc.child(size_t(c.block)).content_size() : 0);
            rv.select_range(uint32_t(caret), uint32_t(caret));
        }));
        const std::map<std::string, bool> before = texts();
        ASSERT_TRUE(s.stage->key(kiv_host::window::key::RETURN));
        EXPECT_NE(("|" + s.text() + "|").find("|" + std::string(c.want) + "|"), std::string::npos) << c.block;
        size_t made = 0;
        for (const auto& [id, standing] : texts()) {
            if (before.count(id)) continue;
            ++made;
            EXPECT_FALSE(standing) << c.block << ": " << id;
        }
        EXPECT_GE(made, 1u) << c.block;
    }
}

// A long paste stands in far from the view by runs of blocks. The wheel brings the pasted rows
// into view in order, each holding the one text of its own block; the column and every block's
// frame come out as a fresh open of the same document, scrolled the same way, gives them.
TEST(RichEditorStage, APastedLongTextComesIntoViewInOrderAndLaysOutAsAFreshOpenDoes) {
    constexpr int lines = 300;
    kiv_core::ops::PasteEvent paste;
    for (int i = 0; i < lines; ++i) paste.text += "line " + std::to_string(i) + "\n";
    RichStage s(rich_stage_doc({rich_stage_para({})}));
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) { rv.paste(paste); }));
    Json pasted;
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) { pasted = rv.state().doc().to_json(); }, false));
    // Only the rows near the view and the caret are built.
    size_t built = 0;
    for (const auto& v : s.stage->views())
        if (v.test_id && v.test_id->starts_with("rich-text-")) ++built;
    EXPECT_LT(built, size_t(lines / 2));

    // The same document opened afresh, its caret taken to the end as the paste left it.
    RichStage f(pasted);
    ASSERT_TRUE(f.stage->started());
    ASSERT_TRUE(f.stage->key(key::END, mod::CONTROL));

    // Every block's frame by its place in the document, and the column's height.
    struct Laid {
        std::vector<std::pair<float, float>> frames;
        double column = 0;
    };
    const auto laid = [](RichStage& st) {
        Laid out;
        rich_editor_stage::with_rv(*st.stage, [&](const rvc::Rv& rv) {
            for (const auto& b : rv.tree().children(0)) {
                const auto found = rv.geometry().frames.find(b.key);
                out.frames.emplace_back(found == rv.geometry().frames.end() ? -1.0f : found->second.frame.y,
                                        found == rv.geometry().frames.end() ? -1.0f : found->second.frame.height);
            }
        }, false);
        if (const auto column = st.stage->view("rich-blocks")) out.column = column->frame.height;
        return out;
    };
    // (A block far from anything shown has reported no frame yet: -1.)
    const auto same = [&](const char* when, bool all_reported) {
        const Laid a = laid(s), b = laid(f);
        ASSERT_EQ(a.frames.size(), b.frames.size()) << when;
        for (size_t i = 0; i < a.frames.size(); ++i) {
            if (all_reported) {
                ASSERT_GE(a.frames[i].second, 0.0f) << when << ": block " << i << " reported no frame";
            }
            ASSERT_EQ(a.frames[i], b.frames[i]) << when << ": block " << i;
        }
        // The column is its blocks' heights, each block not yet reported standing in by its guess
        // (one line of 24 points).
        double column = 0;
        for (const auto& [y, height] : a.frames) column += height < 0 ? 24.0 : double(height);
        EXPECT_EQ(a.column, column) << when;
        EXPECT_EQ(a.column, b.column) << when;
    };
    same("after the paste", false);

    // The lines shown inside the scroll view, top to bottom.
    const auto shown = [](RichStage& st) {
        std::vector<int> out;
        const auto scroll = st.stage->view("rich-scroll");
        if (!scroll) return out;
        for (const auto& v : st.stage->views()) {
            if (!v.text.starts_with("line ")) continue;
            if (v.frame.y + v.frame.height <= scroll->frame.y || v.frame.y >= scroll->frame.y + scroll->frame.height) continue;
            out.push_back(std::stoi(v.text.substr(5)));
        }
        return out;
    };
    ASSERT_TRUE(s.stage->key(key::HOME, mod::CONTROL));
    ASSERT_TRUE(f.stage->key(key::HOME, mod::CONTROL));
    std::vector<bool> seen(lines, false);
    for (int step = 0; step < 2000 && !seen[lines - 1]; ++step) {
        if (step > 0) {
            ASSERT_TRUE(s.stage->app().wheel(150, 100, 0, -40));
            ASSERT_TRUE(f.stage->app().wheel(150, 100, 0, -40));
        }
        const std::vector<int> rows = shown(s);
        ASSERT_FALSE(rows.empty()) << "step " << step;
        for (size_t k = 0; k < rows.size(); ++k) {
            ASSERT_EQ(rows[k], rows[0] + int(k)) << "step " << step;
            ASSERT_LT(rows[k], lines);
            seen[size_t(rows[k])] = true;
        }
        ASSERT_EQ(rows, shown(f)) << "step " << step;
    }
    for (int i = 0; i < lines; ++i) EXPECT_TRUE(seen[size_t(i)]) << "line " << i << " never came into view";
    same("after scrolling through", true);
}

TEST(RichEditorStage, NewClassesRestyleWithoutRebuilding) {
    RichStage s(rich_stage_doc({rich_stage_para({rich_stage_text("ab")})}));
    ASSERT_TRUE(s.stage->started());
    const auto before = s.stage->view("rich-content");
    ASSERT_TRUE(before);
    uint32_t text_id = 0;
    float text_x = 0;
    for (const auto& v : s.stage->views())
        if (v.test_id && v.test_id->starts_with("rich-text-")) text_id = v.id, text_x = float(v.frame.x);
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [](const rvc::Rv& rv) {
        rve::RichEditorClasses classes;
        classes.entries[size_t(rve::parts::Part::Content)] = SharedString("p-[20px]");
        auto cell = rv.props().classes;
        cell.set(kiv_core::element::reactive::Reactive<rve::RichEditorClasses>(classes));
    }));
    const auto after = s.stage->view("rich-content");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, before->id);
    uint32_t text_after = 0;
    float x_after = 0;
    for (const auto& v : s.stage->views())
        if (v.test_id && v.test_id->starts_with("rich-text-")) text_after = v.id, x_after = float(v.frame.x);
    EXPECT_EQ(text_after, text_id);  // the same mounted text, moved by the new padding
    EXPECT_FLOAT_EQ(x_after, text_x + 20);
}

}  // namespace


// Blocks a deletion brings up among the first ones were standing in: they stay so until the
// engine asks for them, as blocks first seen there would not.
TEST(RichEditorStage, StandInsMovedUpByAnEditAreNotBuiltAtOnce) {
    std::vector<Json> content;
    for (int i = 0; i < 300; ++i)
        content.push_back(rich_stage_para({rich_stage_text(std::string(size_t((i * 37) % 200 + 1), 'a') + " " + std::to_string(i))}));
    RichStage s(rich_stage_doc(content));
    ASSERT_TRUE(s.stage->started());
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
        const auto& top = rv.tree().children(0);
        auto tr = rv.state().tr();
        tr.delete_range(top[1].pos, top[40].pos);
        rv.dispatch(std::move(tr));
    }));
    size_t built_far = 0;
    for (const auto& v : s.stage->views())
        if (v.test_id && v.test_id->starts_with("rich-text-") && std::stoi(std::string(v.test_id->substr(10))) > 60) ++built_far;
    EXPECT_EQ(built_far, 0u);
}

// A standing block keeps the height it was first guessed at: an edit far below the view grows
// its text but not the column.
TEST(RichEditorStage, AnEditFarBelowTheViewLeavesTheColumnHeight) {
    std::vector<Json> content;
    for (int i = 0; i < 300; ++i) content.push_back(rich_stage_para({rich_stage_text("line " + std::to_string(i))}));
    RichStage s(rich_stage_doc(content));
    ASSERT_TRUE(s.stage->started());
    const auto column = [&] {
        const auto c = s.stage->view("rich-blocks");
        return c ? double(c->frame.height) : -1.0;
    };
    const double before = column();
    ASSERT_TRUE(rich_editor_stage::with_rv(*s.stage, [&](const rvc::Rv& rv) {
        const auto& top = rv.tree().children(0);
        auto tr = rv.state().tr();
        tr.insert_text(std::string(2000, 'b'), top[200].pos + 2);
        rv.dispatch(std::move(tr));
    }));
    ASSERT_TRUE(s.stage->app().wheel(150, 100, 0, 0));
    EXPECT_EQ(column(), before);
}

}  // namespace rich_editor_stage_test
