// The rich-text view at large sizes. Formatting cleared over 100,000 blocks in one transaction of
// 100,000 steps reports every replaced range once, where it lay before and lies after, each checked
// against the range mapped on its own through every other step. A keystroke typed through the host
// into the middle of 25,000 and of 100,000 paragraphs on the widget stage changes one block row:
// every other row keeps its key and its very node.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/session.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-core/element/json.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace rich_model_test {

namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rve = kiv_base::rich_editor::view;
namespace rvs = kiv_base::rich_editor::view::session;
namespace rvc = kiv_base::rich_editor::view::controller;
using kiv_base::testing::WidgetStage;
using kiv_core::element::prop::Prop;
using rich_editor_stage::RichEditorStagePage;

TEST(RichViewBounds, FormattingClearedOverAHundredThousandBlocks) {
    constexpr size_t kBlocks = 100'000;
    const NodeType heading = rich_schema().node_type("heading").value();
    const Node block =
        heading.create(std::nullopt, Fragment::from(rich_schema().text("a heading", {})), {}).value();
    auto made =
        rich_schema().node("doc", std::nullopt, Fragment::from(std::vector<Node>(kBlocks, block)), {});
    ASSERT_TRUE(made.ok()) << made.error().text();
    const Node d = made.value();
    auto created =
        rst::EditorState::create(rst::EditorStateConfig{rich_schema(), d, std::nullopt, std::nullopt, {}});
    ASSERT_TRUE(created.ok());
    rst::EditorState state = created.value();
    rst::Transaction tr = state.tr();
    ASSERT_TRUE(
        tr.set_block_type(0, d.content_size(), rich_schema().node_type("paragraph").value(), std::nullopt));
    ASSERT_EQ(tr.steps().size(), kBlocks);
    // Each step replaces both ends of one block: where each range lay and where its replacement
    // lies, mapped on its own through the steps before and after it.
    const auto maps = tr.mapping().maps();      // a copy: the transaction goes to the session
    std::vector<std::array<size_t, 5>> ranges;  // step, old from, old to, new from, new to
    for (size_t j = 0; j < maps.size(); ++j)
        maps[j].for_each([&](size_t os, size_t oe, size_t ns, size_t ne) {
            if (oe > os) ranges.push_back({j, os, oe, ns, ne});
        });
    ASSERT_EQ(ranges.size(), 2 * kBlocks);
    const auto alone = [&](const std::array<size_t, 5>& r) {
        size_t from = r[1], to = r[2], new_from = r[3], new_to = r[4];
        for (size_t k = r[0]; k-- > 0;) {
            from = maps[k].invert().map(from, 1);
            to = maps[k].invert().map(to, -1);
        }
        for (size_t k = r[0] + 1; k < maps.size(); ++k) {
            new_from = maps[k].map(new_from, -1);
            new_to = maps[k].map(new_to, 1);
        }
        return fmt::format(R"({{"from":{},"to":{},"newFrom":{},"newTo":{}}})", from, to, new_from, new_to);
    };
    auto session = rvs::EditorSession::make(state);
    std::vector<std::string> deleted;
    session.on(rvs::SessionEventKind::Delete, [&](const rvs::SessionEvent& e) {
        deleted.push_back(kiv_core::element::json_text(e.payload));
    });
    ASSERT_TRUE(session.dispatch(std::move(tr)));
    ASSERT_EQ(deleted.size(), ranges.size());
    for (size_t i : {size_t(0), size_t(1), ranges.size() / 2, ranges.size() / 2 + 1, ranges.size() - 2,
                     ranges.size() - 1})
        EXPECT_EQ(deleted[i], alone(ranges[i])) << i;
    // The block b ends are 11 b and 11 b + 10: every block keeps its size.
    EXPECT_EQ(deleted[2 * 54321 + 1], R"({"from":597541,"to":597542,"newFrom":597541,"newTo":597542})");
    EXPECT_EQ(session.state().doc().child(kBlocks - 1).type().name(), "paragraph");
}

kiv_core::element::Json bounds_doc(size_t blocks) {
    using kiv_core::element::Json;
    Json content = Json::array();
    for (size_t i = 0; i < blocks; ++i)
        content.push_back(Json{
            {"type", "paragraph"},
            {"content", Json::array({Json{{"type", "text"}, {"text", "paragraph " + std::to_string(i)}}})}});
    return Json{{"type", "doc"}, {"content", std::move(content)}};
}

// The document's top rows: key and node.
std::vector<std::pair<uint64_t, Node>> bounds_rows(WidgetStage& stage) {
    std::vector<std::pair<uint64_t, Node>> out;
    rich_editor_stage::with_rv(
        stage,
        [&](const rvc::Rv& rv) {
            for (const auto& row : rv.tree().children(0)) out.emplace_back(row.key, row.node);
        },
        false);
    return out;
}

TEST(RichViewBounds, AKeystrokeInALongDocumentChangesOneRow) {
    for (size_t blocks : {size_t(25'000), size_t(100'000)}) {
        SCOPED_TRACE(blocks);
        RichEditorStagePage page;
        const auto content = bounds_doc(blocks);
        WidgetStage stage(page.build([content] {
            rve::RichEditorProps props = rve::RichEditorProps::initial();
            props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(content));
            props.auto_focus = Prop<bool>(true);
            return props;
        }));
        ASSERT_TRUE(stage.started());
        const size_t middle = blocks / 2;
        // The caret at the end of the middle paragraph, then a character typed by the host.
        ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rvc::Rv& rv) {
            const Node& doc = rv.state().doc();
            const size_t end = doc.content().offset_of(middle) + doc.child(middle).node_size() - 1;
            rv.select_range(end, end);
        }));
        const auto before = bounds_rows(stage);
        ASSERT_EQ(before.size(), blocks);
        ASSERT_TRUE(stage.type("!"));
        const auto after = bounds_rows(stage);
        ASSERT_EQ(after.size(), blocks);
        size_t new_nodes = 0, new_keys = 0;
        for (size_t i = 0; i < blocks; ++i) {
            new_keys += after[i].first != before[i].first;
            new_nodes += !after[i].second.same(before[i].second);
        }
        EXPECT_EQ(new_keys, 0u);
        EXPECT_EQ(new_nodes, 1u);
        EXPECT_EQ(after[middle].second.text_content(), "paragraph " + std::to_string(middle) + "!");
    }
}


// Documents near the model's depth limit of 512 render on the engine thread: lists nested 254 deep
// (list and item: two levels each) and tables nested 169 deep (table, row and cell), around one
// paragraph. The document holds the paragraph, and the rendered text shows it.
TEST(RichViewBounds, NestedListsAndTablesAtTheDepthLimitRender) {
    const Schema& schema = kiv_base::rich_editor::extensions::starter::schema();
    const auto node = [&](const char* type, std::vector<Node> children) {
        return schema.node(type, std::nullopt, Fragment::from(std::move(children)), {}).value();
    };
    const Node paragraph = node("paragraph", {schema.text("deep", {})});
    const struct {
        const char* name;
        std::vector<const char*> wrap;  // innermost first
        size_t times;
    } rows[] = {{"lists", {"listItem", "bulletList"}, 254}, {"tables", {"tableCell", "tableRow", "table"}, 169}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Node inner = paragraph;
        for (size_t i = 0; i < row.times; ++i)
            for (const char* type : row.wrap) {
                // An item holds a paragraph first: every level but the innermost gets one.
                if (std::string_view(type) == "listItem" && i > 0) inner = node(type, {node("paragraph", {}), inner});
                else inner = node(type, {inner});
            }
        const Node d = node("doc", {inner});
        size_t depth = 0;
        for (const Node* at = &d; at->child_count() > 0; at = &at->child(at->child_count() - 1)) ++depth;
        EXPECT_GE(depth, 500u);
        EXPECT_LE(depth, kiv_base::rich_editor::model::kNodeMaxDepth);
        rst::EditorStateConfig config{schema, d, std::nullopt, std::nullopt, {}};
        const rvs::EditorSession session = rvs::EditorSession::make(rst::EditorState::create(config).value());
        RichEditorStagePage page;
        WidgetStage stage(page.build([session] {
            rve::RichEditorProps props = rve::RichEditorProps::initial();
            props.editor = Prop<rve::RichEditorSessionProp>(rve::RichEditorSessionProp(session));
            return props;
        }));
        ASSERT_TRUE(stage.started());
        EXPECT_TRUE(rich_editor_stage::doc_text(stage).ends_with("deep")) << rich_editor_stage::doc_text(stage).size();
    }
}

// A 10 MB paste of text lines goes in as one transaction: one change told, every line a paragraph.
TEST(RichViewBounds, ATenMegabytePasteIsOneTransaction) {
    RichEditorStagePage page;
    const kiv_core::element::Json content = {{"type", "doc"}, {"content", {kiv_core::element::Json{{"type", "paragraph"}}}}};
    WidgetStage stage(page.build([content] {
        rve::RichEditorProps props = rve::RichEditorProps::initial();
        props.content = Prop<rve::RichEditorJson>(rve::RichEditorJson(content));
        props.auto_focus = Prop<bool>(true);
        return props;
    }));
    ASSERT_TRUE(stage.started());
    const std::string line = "a line of pasted text, a hundred bytes long with its line break, as many as fit in ten MB..........\n";
    ASSERT_EQ(line.size(), 100u);
    kiv_core::ops::PasteEvent paste;
    for (size_t i = 0; i < 100'000; ++i) paste.text += line;
    ASSERT_EQ(paste.text.size(), size_t(10'000'000));
    stage.clear_notes();
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [&](const rvc::Rv& rv) { rv.paste(paste); }));
    const auto blocks = [&] {
        size_t n = 0;
        rich_editor_stage::with_rv(stage, [&](const rvc::Rv& rv) { n = rv.state().doc().child_count(); }, false);
        return n;
    };
    EXPECT_GE(blocks(), 100'000u);
    EXPECT_LE(blocks(), 100'001u);
    const auto notes = stage.notes();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "change"), 1);
    // One step of the history takes it all back.
    ASSERT_TRUE(stage.key(kiv_host::window::key::Z, kiv_host::window::modifier::CONTROL));
    EXPECT_EQ(blocks(), 1u);
}

}  // namespace

}  // namespace rich_model_test
