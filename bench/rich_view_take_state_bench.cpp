// A keystroke's state taken by the rich-text view: the editor mounted on the widget stage (the
// real driver on its engine thread, the surface and its mounter, the headless host) over 10,000
// and 100,000 paragraphs, and on the engine thread a controller's `take_state` of the state after a
// character typed into the middle paragraph, then of the state before it, in turn (goal: under
// 1 ms at 10,000 blocks). Only the call is timed; the frame it leads to is settled afterwards.
// The second argument picks the controller: 0 the mounted view's own, whose call runs everything
// the rendering derives from the new state before it returns; 1 a second controller over the same
// session that nothing renders, so the call is the taking alone (rows, geometry, decorations,
// selection, events).
#include "kiv-base/rich_editor/view/controller.h"
#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace {

namespace rve = kiv_base::rich_editor::view;
using kiv_base::testing::WidgetStage;
using kiv_core::element::Json;
using kiv_core::element::SharedString;

Json rich_take_state_doc(size_t blocks) {
    Json content = Json::array();
    for (size_t i = 0; i < blocks; ++i)
        content.push_back(Json{{"type", "paragraph"},
                               {"content", Json::array({Json{{"type", "text"}, {"text", "A paragraph of running text, number " + std::to_string(i)}}})}});
    return Json{{"type", "doc"}, {"content", content}};
}

WidgetStage::Build rich_take_state_page(Json doc) {
    return [doc](const kiv_base::testing::Notes&) -> kiv_core::element::builder::ElNode {
        rve::RichEditorProps props = rve::RichEditorProps::initial();
        props.content = kiv_core::element::prop::Prop<rve::RichEditorJson>(rve::RichEditorJson(doc));
        return kiv_core::element::component::ComponentElement<rve::RichEditor>(std::move(props))
            .app_class(SharedString("w-[600px] h-[500px]"))
            .into_element();
    };
}

// Runs `body` on the engine thread, inside the runtime, with the stage's editor controller.
void rich_take_state_with_rv(WidgetStage& stage, const std::function<void(const rve::controller::Rv&)>& body) {
    stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        bool found = false;
        for (const auto& [id, instance] : core.comps().instances) {
            (void)instance;
            kiv_core::element::reactive::call_api(id, [&](const kiv_core::element::reactive::Value& api) {
                if (found || !api || !api.holds<rve::RichEditorApi>()) return false;
                const auto rv = api.shared<rve::RichEditorApi>().rv;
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
    });
    (void)stage.app().settle();
}

void RichViewTakeStateKeystroke(benchmark::State& state) {
    const size_t blocks = size_t(state.range(0));
    WidgetStage stage(rich_take_state_page(rich_take_state_doc(blocks)), {.width = 620, .height = 520});
    if (!stage.started()) {
        state.SkipWithError("the stage did not start");
        return;
    }
    std::optional<kiv_base::rich_editor::state::EditorState> before, typed;
    rich_take_state_with_rv(stage, [&](const rve::controller::Rv& rv) {
        before = rv.state();
        const auto& doc = before->doc();
        const size_t middle = doc.content().offset_of(blocks / 2) + 5;
        auto tr = before->tr();
        tr.insert_text("x", middle, middle);
        typed = before->apply(std::move(tr)).value();
    });
    if (!typed) {
        state.SkipWithError("no editor on the stage");
        return;
    }
    // The unrendered controller lives in a root of its own until the end.
    const bool alone = state.range(1) != 0;
    std::optional<kiv_core::element::reactive::Owner> root;
    std::optional<rve::controller::Rv> unrendered;
    if (alone)
        rich_take_state_with_rv(stage, [&](const rve::controller::Rv& rv) {
            auto [owner, made] = kiv_core::element::reactive::create_root([&] {
                rve::RichEditorProps props = rve::RichEditorProps::initial();
                props.editor = kiv_core::element::prop::Prop<std::optional<rve::session::EditorSession>>(rv.session());
                return rve::controller::Rv::make(props, 0);
            });
            root = owner;
            unrendered = made;
        });
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        double seconds = 0;
        rich_take_state_with_rv(stage, [&](const rve::controller::Rv& rv) {
            const rve::controller::Rv& taking = alone ? *unrendered : rv;
            const auto started = std::chrono::steady_clock::now();
            taking.take_state(flip ? *typed : *before);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        });
        state.SetIterationTime(seconds);
    }
    if (root) rich_take_state_with_rv(stage, [&](const rve::controller::Rv&) { root->dispose(); });
    state.SetLabel(std::string(alone ? "taking alone" : "with the rendering") +
                   (blocks == 10'000 ? "; goal: under 1 ms" : "; goal: linear"));
}
BENCHMARK(RichViewTakeStateKeystroke)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

}  // namespace
