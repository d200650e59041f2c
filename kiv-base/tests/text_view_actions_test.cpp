// What an application adds to a text view, on the widget stage: the table actions it renders above
// each table (in the graphical and the character-cell form, the table still drawn below them), the
// Markdown plugins that show custom nodes before the render callback does, and the code block's
// copy button, whose icon crosses over from the copy glyph to a check on the engine's manual clock
// and back 1.6 s after the press.

#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/extension.h"
#include "kiv-base/text_view/view.h"

#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/time/time.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_base::text_view::view {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::Notes;
using kiv_base::testing::WidgetStage;
using kiv_core::time::Duration;
using kiv_base::text_view::document::Block;
using kiv_base::text_view::document::Document;
using kiv_base::text_view::document::Inline;
using Names = std::vector<std::string>;

Document actions_doc(const std::string& json) {
    auto read = document::from_json(kiv_core::element::Json::parse(json));
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error());
    return read ? *read : Document{};
}

std::optional<kiv_base::testing::WidgetView> actions_text(const WidgetStage& stage, std::string_view text) {
    for (const auto& v : stage.views())
        if (v.text == text && !v.hidden) return v;
    return std::nullopt;
}

void actions_terminal_idiom(WidgetStage& stage) {
    ASSERT_TRUE(stage.app().on_engine([](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        environment.idiom = kiv_core::platform::Idiom::Terminal;
        core.comps().runtime.set_environment(environment);
    }));
}

// A text view shown once `shown` turns true, so that an idiom set before shows in its first build.
struct ActionsPage {
    std::shared_ptr<std::optional<reactive::Signal<bool>>> shown = std::make_shared<std::optional<reactive::Signal<bool>>>();
    std::function<TextViewProps(const Notes&)> props;

    WidgetStage::Build build() const {
        return [shown = shown, props = props](const Notes& notes) {
            *shown = reactive::Signal<bool>::new_(false);
            const auto on = **shown;
            return builder::View()
                .w(360)
                .bg([] { return kiv_base::theme::current()->background; })
                .child(kiv_core::element::flow::when(on, [props, notes] {
                    return component::ComponentElement<TextView>(props(notes))
                        .on_event(builder::Listener<TextViewEvent>::of_event([notes](const TextViewEvent& e) {
                            if (e.kind == TextViewEvent::Kind::CodeBlockAction)
                                notes.add(fmt::format("codeBlockAction {}", e.action.id.view()));
                        }))
                        .into_element();
                }))
                .into_element();
        };
    }
    bool show(WidgetStage& stage) const {
        const auto on = **shown;
        return stage.change([on] { on.set(true); });
    }
};

const std::string ACTIONS_TABLE = R"({"blocks":[{"type":"table","align":["left","right"],
    "head":[{"content":[{"type":"text","text":"Name"}]},{"content":[{"type":"text","text":"Size"}]}],
    "rows":[[{"content":[{"type":"text","text":"alpha"}]},{"content":[{"type":"text","text":"12"}]}]]}]})";

TEST(TextViewTableActions, TheRenderedActionsShowAboveTheTableInBothForms) {
    for (const bool cells : {false, true}) {
        SCOPED_TRACE(cells ? "character cells" : "graphical");
        ActionsPage page;
        page.props = [](const Notes& notes) {
            auto props = TextViewProps::initial();
            props.document = Prop<std::optional<Document>>(std::optional<Document>(actions_doc(ACTIONS_TABLE)));
            props.render_table_actions = Prop<TableRenderer>(TableRenderer(
                render::Renderer<document::RenderValue<Table>>::of([notes](const document::RenderValue<Table>& table) {
                    // The action copies what the application wants of the table: here its head.
                    std::string head;
                    for (const auto& cell : table.value().head) document::inline_text(cell.content, head += "|");
                    return builder::View()
                        .on_press([notes, head] { notes.add("copy table " + head); })
                        .child(builder::Text(SharedString("Copy table")).into_element())
                        .into_element();
                })));
            return props;
        };
        WidgetStage stage(page.build(), {.width = 400, .height = 200});
        ASSERT_TRUE(stage.started());
        if (cells) actions_terminal_idiom(stage);
        ASSERT_TRUE(page.show(stage));
        const auto action = actions_text(stage, "Copy table"), head = actions_text(stage, "Name"),
                   body = actions_text(stage, "alpha");
        ASSERT_TRUE(action && head && body) << stage.listing();
        EXPECT_LE(action->frame.y + action->frame.height, head->frame.y + 0.01) << "the actions come first";
        EXPECT_GT(body->frame.y, head->frame.y) << "the table is still drawn";
        const float x = float(action->frame.x + 4), y = float(action->frame.y + action->frame.height / 2);
        ASSERT_TRUE(stage.press(x, y) && stage.release(x, y));
        EXPECT_EQ(stage.notes(), Names{"copy table |Name|Size"});
        if (cells) {
            const auto views = stage.views();
            EXPECT_TRUE(std::any_of(views.begin(), views.end(), [](const auto& v) { return v.text.starts_with("┌"); }))
                << "drawn with rules\n" << stage.listing();
        }
    }
}

// Shows "badge" nodes; "callout" ones too, but "badge" never reaches it.
class BadgePlugin final : public extension::MarkdownPlugin {
public:
    explicit BadgePlugin(std::vector<std::string> names, std::string mark) : m_names(std::move(names)), m_mark(std::move(mark)) {}
    void configure(kiv_markdown::Constructs&) const override {}
    std::optional<ElNode> render(const CustomNode& node) const override {
        if (std::find(m_names.begin(), m_names.end(), node.name) == m_names.end()) return std::nullopt;
        return builder::Text(SharedString(fmt::format("{} {}: {}", m_mark, node.name, node.text))).into_element();
    }

private:
    std::vector<std::string> m_names;
    std::string m_mark;
};

TEST(TextViewPlugins, PluginsShowCustomNodesInTheirOrderBeforeTheRenderCallback) {
    auto custom = [](std::string name, std::string text) {
        CustomNode node(std::move(name));
        node.text = std::move(text);
        return node;
    };
    Document doc;
    doc.blocks.push_back(Block(custom("badge", "block")));
    doc.blocks.push_back(Block(custom("callout", "block")));
    doc.blocks.push_back(Block(custom("other", "block")));
    doc.blocks.push_back(Block(Block::Paragraph{{Inline(Inline::Text{"Inline "}), Inline(custom("badge", "inline")),
                                                 Inline(Inline::Text{" and "}), Inline(custom("other", "inline"))}}));
    WidgetStage stage(
        [doc](const Notes&) {
            reactive::provide_context(extension::MarkdownPlugins{
                std::make_shared<const BadgePlugin>(Names{"badge"}, "first"),
                std::make_shared<const BadgePlugin>(Names{"badge", "callout"}, "second")});
            auto props = TextViewProps::initial();
            props.document = Prop<std::optional<Document>>(std::optional<Document>(doc));
            props.render_custom = Prop<CustomRenderer>(CustomRenderer(render::Renderer<document::RenderValue<CustomNode>>::of(
                [](const document::RenderValue<CustomNode>& node) {
                    return builder::Text(SharedString("callback " + node.value().name)).into_element();
                })));
            return builder::View().w(360).child(component::ComponentElement<TextView>(std::move(props)).into_element()).into_element();
        },
        {.width = 400, .height = 240});
    ASSERT_TRUE(stage.started());
    std::string shown;
    for (const auto& v : stage.views()) {
        if (v.text.empty()) continue;
        shown += v.text + "\n";
        EXPECT_NE(v.text, "block") << "no node fell back to its plain text";
    }
    for (const char* text : {"first badge: block", "second callout: block", "callback other", "first badge: inline"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    EXPECT_EQ(shown.find("second badge"), std::string::npos) << "the first plugin that shows a node wins";
}

// The copy button of one code block, hovered; one display frame a settle, so that the animation
// stands where the clock has brought it.
struct CopyStage {
    ActionsPage page;
    std::unique_ptr<WidgetStage> stage;
    float x = 0, y = 0;

    CopyStage() {
        page.props = [](const Notes&) {
            auto props = TextViewProps::initial();
            props.document = Prop<std::optional<Document>>(
                std::optional<Document>(actions_doc(R"({"blocks":[{"type":"codeBlock","code":"let a = 1;"}]})")));
            props.code_block_actions = Prop<CodeActions>(CodeActions{TextViewCodeAction{SharedString("copy"), std::nullopt}});
            return props;
        };
        stage = std::make_unique<WidgetStage>(page.build(), kiv_base::testing::WidgetStageOptions{.width = 400, .height = 90, .max_frames = 1});
    }
    bool ready() {
        if (!stage->started() || !page.show(*stage)) return false;
        for (const auto& v : stage->views())
            if (v.access.label && v.access.label->view() == "copy") {
                x = float(v.frame.x + v.frame.width / 2);
                y = float(v.frame.y + v.frame.height / 2);
            }
        if (x == 0) return false;
        stage->hover(x, y);
        // The action row fades in over 150 ms.
        return advance(300);
    }
    void press() {
        stage->press(x, y);
        stage->release(x, y);
    }
    bool advance(int64_t ms) {
        stage->app().advance(Duration::from_millis(ms));
        return stage->app().settle_between_frames();
    }
};

bool same_picture(const std::shared_ptr<kiv_host::canvas::Image>& a, const std::shared_ptr<kiv_host::canvas::Image>& b) {
    return kiv_host::testing::images_match(*a, *b, {.channel = 2, .pixel_share = 0.0005});
}

TEST(TextViewCopyAction, TheIconCrossesOverToACheckAndBackAfterTheDelay) {
    CopyStage s;
    ASSERT_TRUE(s.ready()) << s.stage->listing();
    WidgetStage& stage = *s.stage;
    const auto idle = stage.screenshot();
    EXPECT_TRUE(stage.matches("text_view_copy_idle"));
    s.press();
    EXPECT_EQ(stage.notes(), Names{"codeBlockAction copy"});
    auto bytes = stage.app().services().clipboard.read(kiv_host::system::TEXT_TYPE);
    EXPECT_EQ(bytes ? std::string(bytes->begin(), bytes->end()) : "", "let a = 1;");
    // Part of the way: both glyphs show, the check growing.
    ASSERT_TRUE(s.advance(50));
    EXPECT_TRUE(stage.matches("text_view_copy_crossing", {.channel = 8, .pixel_share = 0.002}));
    const auto crossing = stage.screenshot();
    ASSERT_TRUE(s.advance(450));
    const auto check = stage.screenshot();
    EXPECT_TRUE(stage.matches("text_view_copy_check"));
    EXPECT_FALSE(same_picture(check, idle));
    EXPECT_FALSE(same_picture(check, crossing));
    // Still the check just before 1.6 s; on the way back 100 ms into the revert; the copy glyph once
    // the 180 ms have run.
    ASSERT_TRUE(s.advance(1000));
    EXPECT_TRUE(same_picture(stage.screenshot(), check)) << "1.5 s after the press";
    ASSERT_TRUE(s.advance(200));
    const auto back = stage.screenshot();
    EXPECT_FALSE(same_picture(back, check)) << "1.7 s after the press";
    EXPECT_FALSE(same_picture(back, idle));
    ASSERT_TRUE(s.advance(200));
    EXPECT_TRUE(same_picture(stage.screenshot(), idle)) << "1.9 s after the press";
}

TEST(TextViewCopyAction, ASecondPressDoesNotPutOffTheFirstPressesRevert) {
    CopyStage s;
    ASSERT_TRUE(s.ready()) << s.stage->listing();
    WidgetStage& stage = *s.stage;
    const auto idle = stage.screenshot();
    s.press();
    ASSERT_TRUE(s.advance(500));
    const auto check = stage.screenshot();
    ASSERT_TRUE(s.advance(500));
    s.press();
    ASSERT_TRUE(s.advance(500));
    EXPECT_TRUE(same_picture(stage.screenshot(), check)) << "1.5 s after the first press, the check shows";
    ASSERT_TRUE(s.advance(400));
    EXPECT_TRUE(same_picture(stage.screenshot(), idle)) << "the first press's revert ran at 1.6 s";
    ASSERT_TRUE(s.advance(1000));
    EXPECT_TRUE(same_picture(stage.screenshot(), idle)) << "the second press's revert finds it back";
    EXPECT_EQ(stage.notes(), (Names{"codeBlockAction copy", "codeBlockAction copy"}));
}

}  // namespace
}  // namespace kiv_base::text_view::view
