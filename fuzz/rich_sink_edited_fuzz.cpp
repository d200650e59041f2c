// The rich editor's native input fed sequences of any values on the widget stage: each value is
// compared with what the input held and becomes Backspace and Enter presses and insertions (a long
// value one insertion); compositions start, change and end between, key presses come between. No
// value stops the editor: the document stays valid for its schema and valid UTF-8, the selection
// inside it, and the input holds valid text.
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/text/unicode.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rve = kiv_base::rich_editor::view;
namespace rvc = kiv_base::rich_editor::view::controller;
namespace builder = kiv_core::element::builder;
namespace reactive = kiv_core::element::reactive;
using kiv_base::testing::WidgetStage;

namespace {

// Runs `body` on the engine thread with the controller of the stage's editor; false without one.
bool rich_sink_with(WidgetStage& stage, const std::function<void(const rvc::Rv&)>& body) {
    bool found = false;
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances) {
            (void)instance;
            reactive::call_api(id, [&](const reactive::Value& api) {
                if (found || !api || !api.holds<rve::RichEditorApi>()) return false;
                const std::shared_ptr<const rvc::Rv> rv = api.shared<rve::RichEditorApi>().rv;
                auto [owner, done] = reactive::create_root([&] {
                    body(*rv);
                    return true;
                });
                (void)done;
                owner.dispose();
                found = true;
                return true;
            });
        }
    });
    return found && stage.app().settle();
}

}  // namespace

// Steps are split by 0x1E; the first byte of a step says what it is, the rest is its text:
// 'c' a composition running with that marked text, 'e' the composition ending, 's' the input's
// change listener with the text, 'k' Backspace, 'n' Enter, 'l' ArrowLeft, 'r' ArrowRight pressed
// in the input; anything else (the whole step) a new value of the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string_view> steps;
    for (size_t from = 0; from <= input.size();) {
        const size_t at = input.find('\x1e', from);
        const size_t end = at == std::string_view::npos ? input.size() : at;
        steps.push_back(input.substr(from, end - from));
        from = end + 1;
    }
    if (steps.size() > 128) return 0;

    WidgetStage stage(
        [](const kiv_base::testing::Notes&) -> builder::ElNode {
            rve::RichEditorProps props = rve::RichEditorProps::initial();
            props.auto_focus = kiv_core::element::prop::Prop<bool>(true);
            props.content = kiv_core::element::prop::Prop<rve::RichEditorJson>(rve::RichEditorJson(kiv_core::element::Json::parse(
                R"({"type": "doc", "content": [{"type": "paragraph", "content": [{"type": "text", "text": "ab"}]},
                    {"type": "bulletList", "content": [{"type": "listItem", "content": [{"type": "paragraph"}]}]}]})")));
            return builder::View()
                .child(kiv_core::element::component::ComponentElement<rve::RichEditor>(std::move(props))
                           .app_class(kiv_core::element::SharedString("w-[300px] h-[200px]"))
                           .into_element())
                .into_element();
        },
        kiv_base::testing::WidgetStageOptions{.width = 320, .height = 220});
    if (!stage.started()) std::abort();
    for (const std::string_view step : steps) {
        const bool ran = rich_sink_with(stage, [&](const rvc::Rv& rv) {
            const char op = step.empty() ? '\0' : step.front();
            const std::string rest(step.empty() ? std::string_view() : step.substr(1));
            switch (op) {
            case 'c': rv.composition_changed(rest, true); break;
            case 'e': rv.composition_changed(rest, false); break;
            case 's': rv.sink_changed(rest); break;
            case 'k': rv.sink_key("Backspace"); break;
            case 'n': rv.sink_key("Enter"); break;
            case 'l': rv.sink_key("ArrowLeft"); break;
            case 'r': rv.sink_key("ArrowRight"); break;
            default: rv.sink_edited(step); break;
            }
        });
        if (!ran) std::abort();
    }
    const bool checked = rich_sink_with(stage, [&](const rvc::Rv& rv) {
        const auto state = rv.session().state();
        if (!state.doc().check().ok()) std::abort();
        if (!kiv_core::text::is_valid_utf8(state.doc().text_content())) std::abort();
        const size_t end = state.doc().content_size();
        for (const auto& range : state.selection().ranges())
            if (range.from.pos() > end || range.to.pos() > end) std::abort();
        if (!kiv_core::text::is_valid_utf8(rv.sink_text().get_untracked())) std::abort();
    });
    if (!checked) std::abort();
    return 0;
}
