// The churn pages' diff view.

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/diff_view.h"
#include "kiv-base/testing/churn_pages.h"

#include "kiv-base/testing/diff_stage_support.h"
#include "kiv-core/element/component/component.h"
#include "kiv-platform-macos/testing/app_stage.h"

namespace kiv_base::testing::churn {

using kiv_core::element::SharedString;
using kiv_core::element::component::ComponentElement;
using kiv_core::element::prop::Prop;

builder::ElNode diff_view() {
    namespace diff = kiv_base::diff;
    diff::DiffViewProps props = diff::DiffViewProps::initial();
    props.old_value = Prop<diff::testing::Text>(SharedString(diff::testing::stage_lines(240)));
    props.new_value = Prop<diff::testing::Text>(SharedString(diff::testing::stage_lines(240, 120)));
    props.font_family = Prop<diff::testing::Text>(SharedString("DejaVu Sans Mono"));
    return ComponentElement<diff::DiffView>(std::move(props)).app_class(SharedString("w-[400px] h-[240px]")).into_element();
}

}  // namespace kiv_base::testing::churn
