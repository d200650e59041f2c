#include "kiv-base/tests/rich_editor/rich_editor_stage_support.h"

#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/theme/theme.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/adaptive_color.h"
#include "kiv-core/element/tokens.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/system/clipboard.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/testing/headless_services.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rich_editor_stage {

using kiv_core::element::SharedString;

// A selection as "T3" (a caret), "T1-4" (anchor and head), "N5" (a node), "A" (all) or "G1" (a gap).
std::string selection_form(const kiv_base::rich_editor::state::Selection& s) {
    using Kind = kiv_base::rich_editor::state::Selection::Kind;
    switch (s.kind()) {
        case Kind::Text:
            return "T" + std::to_string(s.anchor()) + (s.anchor() == s.head() ? "" : "-" + std::to_string(s.head()));
        case Kind::Node: return "N" + std::to_string(s.from());
        case Kind::All: return "A";
        case Kind::Custom: break;
    }
    return (s.is_gap_cursor() ? "G" : "C") + std::to_string(s.head());
}

std::string rich_stage_event(const rve::RichEditorEvent& e) {
    using Kind = rve::RichEditorEvent::Kind;
    switch (e.kind) {
        case Kind::Change: return "change";
        case Kind::SelectionChange: {
            const auto& s = e.selection;
            return fmt::format("selection {} {}-{}", s.kind, s.anchor, s.head);
        }
        case Kind::PasteFiles: {
            std::string out = "pasteFiles";
            for (const auto& f : e.paste.files) out += fmt::format(" {} {} {}", f.name, f.mime, f.data.size());
            for (const auto& u : e.paste.uris) out += " " + u;
            return out;
        }
        case Kind::Focus: return "focus";
        case Kind::Blur: return "blur";
    }
    return "?";
}

// The page of an editor made from the props `make_props` gives (called on the engine thread).
WidgetStage::Build RichEditorStagePage::build(std::function<rve::RichEditorProps()> make_props) const {
    auto switch_slot = shown;
    const float w = width, h = height;
    const auto given = classes;
    const auto bubble = bubble_menu;
    return [switch_slot, make_props, w, h, given, bubble](const kiv_base::testing::Notes& notes) -> builder::ElNode {
        const auto on = kiv_core::element::reactive::Signal<bool>::new_(true);
        *switch_slot = on;
        return builder::View()
            .child(kiv_core::element::flow::when([on] { return on.get(); },
                                                 [make_props, notes, w, h, given, bubble] {
                                                     rve::RichEditorProps props = make_props();
                                                     if (given) props.classes = kiv_core::element::prop::Prop<rve::RichEditorClasses>(*given);
                                                     builder::ElNode editor =
                                                         kiv_core::element::component::ComponentElement<rve::RichEditor>(std::move(props))
                                                             .app_class(SharedString(fmt::format("w-[{}px] h-[{}px]", w, h)))
                                                             .on_event(builder::Listener<rve::RichEditorEvent>::of_event(
                                                                 [notes](const rve::RichEditorEvent& e) { notes.add(rich_stage_event(e)); }))
                                                             .into_element();
                                                     if (bubble) {
                                                         builder::ElNode slot;
                                                         slot.kind = builder::kind::Named{"bubbleMenu"};
                                                         slot.children.push_back(bubble());
                                                         editor.children.push_back(std::move(slot));
                                                     }
                                                     return editor;
                                                 }))
            .into_element();
    };
}

// Runs `body` with the controller of the first editor the core shows (found through the method
// object its element registered); on the engine thread. False when no editor shows.
bool with_rv_in(kiv_core::core::Core& core, const std::function<void(const rvc::Rv&)>& body) {
    bool found = false;
    auto entered = core.comps().runtime.enter();
    for (const auto& [id, instance] : core.comps().instances) {
        (void)instance;
        kiv_core::element::reactive::call_api(id, [&](const kiv_core::element::reactive::Value& api) {
            if (found || !api || !api.holds<rve::RichEditorApi>()) return false;
            const std::shared_ptr<const rvc::Rv> rv = api.shared<rve::RichEditorApi>().rv;
            auto [owner, done] = kiv_core::element::reactive::create_root([&] {
                body(*rv);
                return true;
            });
            (void)done;
            owner.dispose();
            found = true;
            return true;
        });
    }
    return found;
}

// Runs `body` on the engine thread with the controller of the stage's editor, then lets the stage
// settle. False when no editor shows.
bool with_rv(kiv_base::testing::UserStage& stage, const std::function<void(const rvc::Rv&)>& body,
                    bool settle) {
    bool found = false;
    stage.on_engine([&](kiv_core::core::Core& core) { found = with_rv_in(core, body); });
    return found && (!settle || stage.settle());
}

bool in_runtime(kiv_base::testing::UserStage& stage, const std::function<void()>& body) {
    return stage.on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        body();
    });
}

kiv_host::headless::HeadlessEditor* field_editor(WidgetStage& stage) {
    auto& window = static_cast<kiv_host::headless::HeadlessWindow&>(stage.app().window());
    for (auto it = window.editors().rbegin(); it != window.editors().rend(); ++it) {
        auto* e = static_cast<kiv_host::headless::HeadlessEditor*>(it->get());
        if (!e->removed()) return e;
    }
    return nullptr;
}

void put_on_clipboard(WidgetStage& stage, const std::string& text, const std::string& html) {
    stage.app().services().clipboard.write(
        {{std::string(kiv_host::system::TEXT_TYPE), std::vector<uint8_t>(text.begin(), text.end())},
         {std::string(kiv_host::system::HTML_TYPE), std::vector<uint8_t>(html.begin(), html.end())}});
}

// The mounted text of every rendered text block in document order, joined by "|" (as it shows:
// marked text and placeholders included, the empty block's zero-width space left out).
std::string doc_text(const std::vector<kiv_base::testing::WidgetView>& views) {
    std::string out;
    bool first = true;
    for (size_t i = 0; i < views.size(); ++i) {
        if (!views[i].test_id || !views[i].test_id->starts_with("rich-text-")) continue;
        std::string text = views[i].text;
        for (size_t k = i + 1; k < views.size() && views[k].depth > views[i].depth; ++k) text += views[k].text;
        std::string clean;
        for (size_t b = 0; b < text.size(); ++b) {
            if (text.compare(b, 3, "\u200b") == 0) {
                b += 2;
                continue;
            }
            clean += text[b];
        }
        if (!first) out += "|";
        out += clean;
        first = false;
    }
    return out;
}
std::string doc_text(const kiv_base::testing::UserStage& stage) { return doc_text(stage.views()); }

// Classes that lay the test schema's blocks out as simple boxes: containers padded 20 points left
// and 10 on top, rules 20 points high.
rve::parts::RichEditorClasses boxed_blocks() {
    rve::RichEditorClasses c;
    c.nodes = rve::parts::ClassTable{{"blockquote", "pl-[20px] pt-[10px]"}, {"bullet_list", "pl-[20px] pt-[10px]"},
                                     {"list_item", "pl-[20px] pt-[10px]"}, {"horizontal_rule", "h-[20px]"}};
    return c;
}

// The controller's selection in the short form.
std::string selection_of(kiv_base::testing::UserStage& stage) {
    std::string out = "(none)";
    with_rv(stage, [&](const rvc::Rv& rv) { out = selection_form(rv.state().selection()); }, false);
    return out;
}

// "focused" or "blurred", then "on" or "off" (the blink's phase).
std::string caret_of(kiv_base::testing::UserStage& stage) {
    std::string out = "(none)";
    with_rv(stage, [&](const rvc::Rv& rv) {
        out = std::string(rv.focused().get_untracked() ? "focused " : "blurred ") + (rv.caret_on().get_untracked() ? "on" : "off");
    }, false);
    return out;
}

bool set_color_token(kiv_base::testing::UserStage& stage, std::string_view name,
                     const kiv_core::element::style::AdaptiveColor& color) {
    return stage.on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto tokens = std::make_shared<kiv_core::element::tokens::Tokens>(*kiv_base::theme::default_tokens());
        tokens->set_color(name, color);
        core.comps().runtime.set_tokens(tokens);
    });
}

}  // namespace rich_editor_stage
