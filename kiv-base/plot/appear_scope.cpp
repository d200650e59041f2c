#include "kiv-base/plot/appear_scope.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

namespace kiv_base::plot::appear {

KIV_PROPS_DEFINE(PlotAppearScopeProps, KIV_PLOT_APPEAR_SCOPE_PROPS)

ElNode PlotAppearScope::view(Props& props, uint32_t) {
    namespace reactive = kiv_core::element::reactive;
    const AppearScope scope = AppearScope::make();
    reactive::provide_context(scope);
    const auto id = props.id;
    const auto remembered = reactive::stored<std::optional<AppearKey>>(id.get_untracked());
    reactive::create_effect([id, remembered, scope] {
        const std::optional<AppearKey> now = id.get();
        if (remembered.get() == now) return;
        remembered.replace(now);
        scope.seen->clear();
        scope.replaced->clear();
        scope.epoch.set(scope.epoch.get_untracked() + 1);
    });
    return kiv_core::element::builder::View().child(props.children).into_element();
}

}  // namespace kiv_base::plot::appear
