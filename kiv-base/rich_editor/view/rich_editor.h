#pragma once
// The rich-text editor component: `RichEditor` with its 18 props (`RichEditorProps`), its five
// events (`RichEditorEvent`) and the eight methods a script reaches through an element reference
// (`RichEditorApi`). The view makes the controller, registers the methods on it and returns the
// rendered tree, once per instance.

#include "kiv-base/rich_editor/view/events.h"
#include "kiv-base/rich_editor/view/props.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"

#include <memory>
#include <string_view>

namespace kiv_base::rich_editor::view {

namespace controller {
class Rv;
}

struct RichEditorApi {
    std::shared_ptr<const controller::Rv> rv;
    static const kiv_core::element::component::Method METHODS[8];
};

struct RichEditor {
    using Props = RichEditorProps;
    using Event = RichEditorEvent;
    using Api = RichEditorApi;
    static constexpr std::string_view TYPE_NAME = "kiv_base::rich_editor::view::RichEditor";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::rich_editor::view
