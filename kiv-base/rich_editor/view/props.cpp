// The operations of the rich editor's props record.

#include "kiv-base/rich_editor/view/props.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/rich_editor/js/json.h"

#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/choices.h"

namespace kiv_core::element::value {

Decoded<kiv_base::rich_editor::view::session::EditorSession>
JsValue<kiv_base::rich_editor::view::session::EditorSession>::from_js(JsIn v) {
    // A session object of the script bridge, through the hooks the bridge installed.
    if (const auto* hooks = kiv_base::rich_editor::view::session::SESSION_JS.get(); hooks && hooks->from_js) {
        auto session = hooks->from_js(v);
        if (!session) return tl::make_unexpected(PropError(std::move(session.error())));
        if (*session) return std::move(**session);
    }
    return tl::make_unexpected(v.expected("a RichEditorSession"));
}

}  // namespace kiv_core::element::value

namespace kiv_base::rich_editor::view {

kiv_core::element::component::PropSpec content_row(std::string name) {
    kiv_core::element::component::PropSpec row;
    row.name = std::move(name);
    row.decode = [](kiv_core::element::JsIn in)
        -> tl::expected<kiv_core::element::call::AnyValue, kiv_core::element::PropError> {
        using kiv_core::element::call::AnyValue;
        if (in.is_nullish()) return AnyValue::of<RichEditorJson>(std::nullopt);
        auto json = js::json::content_json_within_limits(in, "a document's JSON");
        if (!json) return tl::make_unexpected(std::move(json.error()));
        return AnyValue::of<RichEditorJson>(std::move(*json));
    };
    return row;
}

KIV_PROPS_DEFINE(RichEditorProps, KIV_RICH_EDITOR_PROPS)

}  // namespace kiv_base::rich_editor::view
