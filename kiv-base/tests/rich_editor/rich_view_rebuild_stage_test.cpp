// What a typed character changes of a document's mounted views on the widget stage: the edited
// paragraph's text, and nothing else (no view made, none gone, none moved).

#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"

#include "kiv-host/window/keys.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace rich_view_rebuild_stage_test {

namespace {

using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using rich_editor_stage::RichEditorStagePage;
namespace rve = kiv_base::rich_editor::view;

// Forty paragraphs "line 0" … "line 39", the caret after "li" of line 5.
WidgetStage::Build rebuild_page() {
    Json content = Json::array();
    for (int i = 0; i < 40; ++i)
        content.push_back(Json{{"type", "paragraph"},
                               {"content", Json::array({Json{{"type", "text"}, {"text", "line " + std::to_string(i)}}})}});
    const Json doc{{"type", "doc"}, {"content", std::move(content)}};
    RichEditorStagePage page;
    page.width = 400;
    page.height = 2000;
    return page.build([doc] {
        rve::RichEditorProps props = rve::RichEditorProps::initial();
        props.content = kiv_core::element::prop::Prop<rve::RichEditorJson>(rve::RichEditorJson(doc));
        props.auto_focus = kiv_core::element::prop::Prop<bool>(true);
        return props;
    });
}

// The caret after the first two letters of line 5: each paragraph "line N" takes its text's length
// plus two positions.
uint32_t rebuild_caret() {
    uint32_t pos = 0;
    for (int i = 0; i < 5; ++i) pos += uint32_t(std::string("line " + std::to_string(i)).size()) + 2;
    return pos + 1 + 2;
}

struct Mounted {
    std::map<uint32_t, kiv_base::testing::WidgetView> by_id;
    explicit Mounted(const std::vector<kiv_base::testing::WidgetView>& views) {
        for (const auto& v : views) by_id.emplace(v.id, v);
    }
};

TEST(RichViewRebuildStage, ATypedCharacterChangesOnlyItsParagraphsText) {
    WidgetStage stage(rebuild_page(), {.width = 420, .height = 2020});
    ASSERT_TRUE(stage.started());
    ASSERT_TRUE(rich_editor_stage::with_rv(stage, [](const rve::controller::Rv& rv) {
        rv.select_range(rebuild_caret(), rebuild_caret());
    }));
    const Mounted before(stage.views());
    ASSERT_TRUE(stage.type("x"));
    const Mounted after(stage.views());
    // The same views, each where it was; one text changed, the edited paragraph's.
    std::vector<std::string> changed;
    for (const auto& [id, v] : before.by_id) {
        const auto kept = after.by_id.find(id);
        ASSERT_NE(kept, after.by_id.end()) << "a view went: " << v.text;
        if (kept->second.text != v.text) changed.push_back(v.text + " -> " + kept->second.text);
        if (!v.text.empty()) {
            EXPECT_EQ(kept->second.frame.y, v.frame.y) << v.text;
        }
    }
    for (const auto& [id, v] : after.by_id) EXPECT_TRUE(before.by_id.count(id)) << "a view came: " << v.text;
    EXPECT_EQ(changed, (std::vector<std::string>{"line 5 -> lixne 5"}));
}

}  // namespace

}  // namespace rich_view_rebuild_stage_test
