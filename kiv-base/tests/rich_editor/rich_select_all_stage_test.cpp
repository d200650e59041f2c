// Select All in the rich editor as a user meets it on the widget stage: the system's select-all
// chord as a host key (Ctrl+A on Linux, Command-A through a macOS environment) and the host's Edit
// menu each select the whole document once; typing then replaces it.
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"
#include "kiv-base/tests/rich_editor/rich_model_support.h"

#include "kiv-core/platform/os.h"
#include "kiv-host/menu/menu.h"
#include "kiv-host/window/event.h"
#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rich_model_test {
namespace {

namespace rst = kiv_base::rich_editor::state;
namespace rvs = kiv_base::rich_editor::view::session;
namespace key = kiv_host::window::key;
namespace mod = kiv_host::window::modifier;
using kiv_base::rich_editor::view::RichEditorProps;
using kiv_base::testing::WidgetStage;
using kiv_core::element::prop::Prop;
using kiv_core::platform::OsKind;
using rich_editor_stage::RichEditorStagePage;

std::vector<std::string> rich_select_all_selections(const WidgetStage& stage) {
    std::vector<std::string> out;
    for (const auto& n : stage.notes())
        if (n.starts_with("selection ")) out.push_back(n);
    return out;
}

TEST(RichSelectAllOnStage, TheSystemsChordAndTheEditMenuSelectTheWholeDocumentOnce) {
    enum class Way { Chord, Menu };
    struct Case {
        const char* name;
        std::optional<OsKind> os;
        Way way;
    } cases[] = {
        {"Ctrl+A on Linux", std::nullopt, Way::Chord},
        {"the Edit menu on Linux", std::nullopt, Way::Menu},
        {"Command-A on macOS", OsKind::Macos, Way::Chord},
        {"the Edit menu on macOS", OsKind::Macos, Way::Menu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichDoc d = doc({p({"one<a>"}), p({"two"})});
        rst::EditorStateConfig config{rich_schema(), d.node, std::nullopt, std::nullopt, {}};
        config.selection(rst::TextSelection::create(d.node, d.tags.at("a"), d.tags.at("a")));
        const rvs::EditorSession session = rvs::EditorSession::make(rst::EditorState::create(config).value(), rvs::NodeViews::make());
        RichEditorStagePage page;
        WidgetStage stage(page.build([session] {
                              RichEditorProps props = RichEditorProps::initial();
                              props.editor = Prop<std::optional<rvs::EditorSession>>(std::optional<rvs::EditorSession>(session));
                              props.auto_focus = Prop<bool>(true);
                              return props;
                          }),
                          {.width = 340, .height = 340, .os = c.os});
        ASSERT_TRUE(stage.started());
        ASSERT_EQ(rich_editor_stage::caret_of(stage).rfind("focused", 0), 0u);
        ASSERT_EQ(rich_editor_stage::selection_of(stage), "T4");
        stage.clear_notes();
        if (c.way == Way::Chord) {
            ASSERT_TRUE(stage.key(key::A, c.os == OsKind::Macos ? mod::COMMAND : mod::CONTROL));
        } else {
            ASSERT_TRUE(stage.app().services().menus.choose_action(kiv_host::menu::StandardAction::SelectAll));
            ASSERT_TRUE(stage.app().settle());
        }
        EXPECT_EQ(rich_editor_stage::selection_of(stage), "A");
        EXPECT_EQ(rich_select_all_selections(stage).size(), 1u);
        // The document still has the keys: typing replaces all of it.
        ASSERT_TRUE(stage.type("x"));
        EXPECT_EQ(rich_editor_stage::doc_text(stage), "x");
    }
}

}  // namespace
}  // namespace rich_model_test
