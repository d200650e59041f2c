// The operations of the editor's props record and the decoding of `scrollBeyondLastLine`.

#include "kiv-base/editor/props.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/geometry/js_value.h"

#include <cmath>

namespace kiv_core::element::value {

using kiv_base::editor::layout::EditorScrollBeyond;

Decoded<EditorScrollBeyond> JsValue<EditorScrollBeyond>::from_js(JsIn v) {
    if (v.is_nullish()) return EditorScrollBeyond::viewport();
    if (const auto flag = v.as_bool()) return *flag ? EditorScrollBeyond::viewport() : EditorScrollBeyond::off();
    if (const auto number = v.as_number()) {
        if (const auto whole = whole_in_range(*number, 0.0, 4294967296.0))
            return EditorScrollBeyond::of_rows(static_cast<uint32_t>(*whole));
    }
    return tl::make_unexpected(v.expected("a boolean or a whole number of rows"));
}

}  // namespace kiv_core::element::value

namespace kiv_base::editor {

KIV_PROPS_DEFINE(EditorProps, KIV_EDITOR_PROPS)

}  // namespace kiv_base::editor
