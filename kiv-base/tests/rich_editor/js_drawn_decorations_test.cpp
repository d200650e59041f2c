// A script plugin's decorations from a transaction that carries the set its records make beside
// their meta, as `setDecorations` writes one: the carried set is taken as it is only when the
// transaction leaves the document it was made for; over any other document the records are read
// from the meta again, so what they draw fits the document they are drawn on.

#include "kiv-base/rich_editor/extensions/starter/starter.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-base/rich_editor/js/decorations.h"
#include "kiv-base/rich_editor/js/plugins.h"
#include "kiv-base/rich_editor/state/decoration.h"
#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/tests/rich_editor/js_values_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

namespace js = kiv_base::rich_editor::js;
namespace rst = kiv_base::rich_editor::state;
using rich_js_values::Json;

TEST(RichJsDrawnDecorations, TheCarriedSetIsTakenOnlyOverTheDocumentItWasMadeFor) {
    const auto& schema = kiv_base::rich_editor::extensions::starter::schema();
    const js::plugins::RichEditorPlugin plugin("marks");
    auto doc = js::commands::doc_of(schema, Json::parse(R"([{"type":"paragraph","content":[{"type":"text","text":"hello world"}]}])"));
    ASSERT_TRUE(doc);
    rst::EditorStateConfig config{schema, doc.value(), std::nullopt, std::nullopt, {}};
    config.plugins({plugin.plugin()});
    const rst::EditorState state = rst::EditorState::create(config).value();

    // "hell" and "world", written as `setDecorations` writes them: the set made from the records
    // over the state's document, carried beside the records' meta.
    std::vector<js::RichDecoration> records(2);
    records[0].from = 1;
    records[0].to = 5;
    records[0].attrs = std::make_shared<const Json>(Json::object({{"class", "hl"}}));
    records[1].from = 7;
    records[1].to = 12;
    const auto set = std::make_shared<const rst::DecorationSet>(rst::DecorationSet::create(state.doc(), js::drawn_decorations(records)));
    ASSERT_EQ(set->decorations().size(), 2u);
    const auto carrying = [&] {
        rst::Transaction tr = state.tr();
        tr.set_meta_any("marks", std::make_shared<const js::DrawnDecorations>(js::DrawnDecorations{state.doc(), set}));
        tr.set_meta("marks", js::decorations_json(records).value());
        return tr;
    };
    const auto drawn = [&](rst::Transaction tr) {
        const rst::EditorState next = state.apply(std::move(tr)).value();
        return next.plugins().front()->decorations(next).value();
    };

    // Over the same document the carried set itself is drawn.
    const rst::DecorationSet same = drawn(carrying());
    ASSERT_EQ(same.decorations().size(), 2u);
    EXPECT_EQ(same.decorations().data(), set->decorations().data());

    // With "world" deleted by a step, the document is no longer the one the set was made for: the
    // records are read again over it, and the one that now ends past the document is not drawn.
    rst::Transaction shorter = carrying();
    ASSERT_TRUE(shorter.delete_range(7, 12));
    const rst::DecorationSet read = drawn(std::move(shorter));
    ASSERT_EQ(read.decorations().size(), 1u);
    EXPECT_EQ(read.decorations()[0].from(), 1u);
    EXPECT_EQ(read.decorations()[0].to(), 5u);
}

}  // namespace
