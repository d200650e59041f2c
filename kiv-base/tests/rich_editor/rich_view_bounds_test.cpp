// The rich-text view at large sizes. Formatting cleared over 100,000 blocks in one transaction of
// 100,000 steps reports every replaced range once, where it lay before and lies after, each checked
// against the range mapped on its own through every other step. A keystroke typed through the host
// into the middle of 25,000 and of 100,000 paragraphs on the widget stage changes one block row:
// every other row keeps its key and its very node.

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/session.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"
#include "kiv-core/element/json.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>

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

}  // namespace

}  // namespace rich_model_test
