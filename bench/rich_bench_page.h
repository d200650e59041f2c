#pragma once
// The page the native rich editor benchmarks mount: a `RichEditor` of 600 × 500 points opening a
// document, focused.

#include "kiv-base/rich_editor/view/rich_editor.h"
#include "kiv-base/testing/widget_stage.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json.h"

namespace kiv_bench {

inline kiv_base::testing::WidgetStage::Build rich_bench_page(kiv_core::element::Json doc) {
    return [doc](const kiv_base::testing::Notes&) -> kiv_core::element::builder::ElNode {
        namespace rve = kiv_base::rich_editor::view;
        rve::RichEditorProps props = rve::RichEditorProps::initial();
        props.content = kiv_core::element::prop::Prop<rve::RichEditorJson>(rve::RichEditorJson(doc));
        props.auto_focus = kiv_core::element::prop::Prop<bool>(true);
        return kiv_core::element::component::ComponentElement<rve::RichEditor>(std::move(props))
            .app_class(kiv_core::element::SharedString("w-[600px] h-[500px]"))
            .into_element();
    };
}

}  // namespace kiv_bench
