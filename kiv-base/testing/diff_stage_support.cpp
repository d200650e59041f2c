#include "kiv-base/testing/diff_stage_support.h"

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-platform-macos/testing/app_stage.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::diff::testing {

std::string stage_lines(size_t n, size_t changed_at) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += fmt::format("line {}{}\n", i, i == changed_at ? " changed" : "");
    return out;
}

// An event as one note line: its name and its script data as JSON.
std::string stage_note(const DiffViewEvent& e) {
    kiv_core::element::JsonHost host;
    auto made = e.data_js(host);
    if (!made) return std::string(e.name()) + " error";
    auto json = host.to_json(made->raw());
    return std::string(e.name()) + " " + (json ? json->dump() : std::string("?"));
}

WidgetStage::Build DvPage::build() const {
    const DvPage self = *this;
    if (self.environment) {
        const DvPage inner = [&] {
            DvPage p = self;
            p.environment = nullptr;
            return p;
        }();
        const WidgetStage::Build made = inner.build();
        return [made](const Notes& notes) {
            const auto shown = kiv_core::element::ambient::global<DvShown>();
            return kiv_core::element::builder::View()
                .child(kiv_core::element::flow::when([shown] { return shown.get().on; },
                                                     [made, notes] { return made(notes); }))
                .into_element();
        };
    }
    return [self](const Notes& notes) {
        namespace reactive = kiv_core::element::reactive;
        using kiv_core::element::prop::Prop;
        *self.signals = Signals{reactive::Signal<Text>::new_(self.old_text), reactive::Signal<Text>::new_(self.new_text),
                                reactive::Signal<Text>::new_(self.patch)};
        const Signals s = **self.signals;
        DiffViewProps props = DiffViewProps::initial();
        props.old_value = Prop<Text>(reactive::reactive_of<Text>(s.old_value));
        props.new_value = Prop<Text>(reactive::reactive_of<Text>(s.new_value));
        props.patch = Prop<Text>(reactive::reactive_of<Text>(s.patch));
        props.font_family = Prop<Text>(SharedString("DejaVu Sans Mono"));
        if (self.adjust) self.adjust(props);
        auto view = kiv_core::element::component::ComponentElement<DiffView>(std::move(props))
                        .app_class(SharedString(fmt::format("w-[{}px] h-[{}px]", self.width, self.height)))
                        .on_event(kiv_core::element::builder::Listener<DiffViewEvent>::of_event(
                            [notes, names_only = self.names_only](const DiffViewEvent& e) {
                                notes.add(names_only ? std::string(e.name()) + " " : stage_note(e));
                            }))
                        .into_element();
        if (!self.backdrop) return view;
        return kiv_core::element::builder::View()
            .w(kiv_core::geometry::Points(self.width))
            .h(kiv_core::geometry::Points(self.height))
            .bg([] { return kiv_base::theme::current()->background; })
            .child(std::move(view))
            .into_element();
    };
}

// Gives the engine the page's environment, then shows the view.
bool show_in(WidgetStage& stage, const DvPage& page) {
    return stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        auto environment = kiv_core::element::ambient::state().env->environment.get_untracked();
        page.environment(environment);
        core.comps().runtime.set_environment(environment);
    }) && stage.change([] { kiv_core::element::ambient::global<DvShown>().set({true}); });
}

// Runs `run` with the controller of the page's diff view on the engine thread, inside the
// component runtime, then settles; false when there is none.
bool with_dv(WidgetStage& stage, const std::function<void(const controller::Dv&)>& run) {
    namespace reactive = kiv_core::element::reactive;
    bool called = false;
    const bool ran = stage.app().on_engine([&](kiv_core::core::Core& core) {
        auto entered = core.comps().runtime.enter();
        for (const auto& [id, instance] : core.comps().instances) {
            if (!instance->spec || instance->spec->type_name != DiffView::TYPE_NAME) continue;
            called = reactive::call_api(id, [&](const reactive::Value& api) {
                if (!api || !api.holds<DiffViewApi>()) return false;
                run(*api.shared<DiffViewApi>().dv);
                return true;
            });
        }
    });
    return ran && called && stage.app().settle();
}

// Settles until `done` holds of the page's controller, for at most 30 seconds of settling: each
// settle waits for the engine, which the blocking pool's answers wake, never for a clock.
bool dv_until(WidgetStage& stage, const std::function<bool(const controller::Dv&)>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
        bool met = false;
        if (!with_dv(stage, [&](const controller::Dv& dv) { met = done(dv); })) return false;
        if (met || std::chrono::steady_clock::now() >= until) return met;
        if (!stage.app().settle()) return false;
    }
}

// The noted events of one name, in order.
std::vector<std::string> notes_of(const WidgetStage& stage, std::string_view name) {
    std::vector<std::string> out;
    for (const std::string& n : stage.notes())
        if (n.rfind(std::string(name) + " ", 0) == 0) out.push_back(n);
    return out;
}

}  // namespace kiv_base::diff::testing
