#pragma once
// The code editor component: `Editor` with its 36 props (`EditorProps`), its 17 events
// (`EditorEvent`) and the methods a script reaches through an element reference (`EditorApi`). The
// view makes the controller, registers the methods on it and returns the element tree, once per
// instance.

#include "kiv-base/editor/events.h"
#include "kiv-base/editor/props.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace kiv_base::editor {

namespace controller {
class Ed;
}

// The result of "replaceAll": how many matches were replaced; script form { count }.
struct EditorReplaceAll {
    uint32_t count = 0;
    bool operator==(const EditorReplaceAll&) const = default;
};

// The methods of one editor, run on a handle of its controller. A method given a line outside the
// text does nothing and logs "Editor.{}: line {} out of range (the text has {})".
struct EditorApi {
    std::shared_ptr<const controller::Ed> ed;
    static const kiv_core::element::component::Method METHODS[39];
    // Whether `line` lies in the text; logs the warning naming `method` when it does not.
    bool has_line(std::string_view method, uint32_t line) const;
};

struct Editor {
    using Props = EditorProps;
    using Event = EditorEvent;
    using Api = EditorApi;
    static constexpr std::string_view TYPE_NAME = "kiv_base::editor::Editor";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::editor

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::editor::EditorReplaceAll> {
    static Result<JsOwned> to_js(const kiv_base::editor::EditorReplaceAll& value, const JsHost& host);
};
}  // namespace kiv_core::element::value
