#pragma once
// The rich editor's 18 props, as cells the component holds and the controller and the rendering
// follow, in their fixed order (spec rows, initial cells, held cells and updates all walk it).

#include "kiv-base/lib/props_list.h"
#include "kiv-base/rich_editor/view/parts.h"
#include "kiv-base/rich_editor/view/session.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/value.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/keywords.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::element::value {
// A session object of the script bridge gives its session (through the bridge's session hooks);
// any other script value is refused (null and undefined give none).
template <>
struct JsValue<kiv_base::rich_editor::view::session::EditorSession> {
    static Decoded<kiv_base::rich_editor::view::session::EditorSession> from_js(JsIn v);
};
}  // namespace kiv_core::element::value

namespace kiv_base::rich_editor::view {

using RichEditorSessionProp = std::optional<session::EditorSession>;
using RichEditorJson = std::optional<model::Json>;
using RichEditorNames = std::optional<std::vector<kiv_core::element::SharedString>>;
using RichEditorText = std::optional<kiv_core::element::SharedString>;
using RichEditorTexts = std::optional<std::map<std::string, std::string>>;
using parts::RichEditorClasses;
using parts::RichEditorStyles;

// The `content` prop's row: a document's JSON, read from a script with the limits of the content
// the script bridge takes (as deep as the model holds, entries bounded by the heap), so a document
// the editor hands out comes back whole; deeper is refused with the content's own message.
kiv_core::element::component::PropSpec content_row(std::string name);

#define KIV_RICH_EDITOR_PROPS(X)                                                                        \
    X(value, editor, "editor", RichEditorSessionProp, std::nullopt, "")                                 \
    X(value, schema, "schema", RichEditorJson, std::nullopt, "")                                        \
    X(custom, content, "content", RichEditorJson, std::nullopt, content_row)                            \
    X(value, plugins, "plugins", RichEditorNames, std::nullopt, "")                                     \
    X(value, editable, "editable", bool, true, "")                                                      \
    X(value, placeholder, "placeholder", RichEditorText, std::nullopt, "")                              \
    X(value, placeholders, "placeholders", RichEditorTexts, std::nullopt, "")                           \
    X(value, show_only_when_editable, "showOnlyWhenEditable", bool, true, "")                           \
    X(value, show_only_current, "showOnlyCurrent", bool, true, "")                                      \
    X(value, include_children, "includeChildren", bool, false, "")                                      \
    X(value, focus_mode, "focusMode", RichEditorText, std::nullopt, "")                                 \
    X(value, auto_focus, "autoFocus", bool, false, "")                                                  \
    X(value, classes, "classes", RichEditorClasses, RichEditorClasses{}, "")                            \
    X(value, styles, "styles", RichEditorStyles, RichEditorStyles{}, "")                                \
    X(value, accessibility_label, "accessibilityLabel", RichEditorText, std::nullopt, "")               \
    X(slot, bubble_menu, "bubbleMenu")                                                                  \
    X(value, bubble_menu_placement, "bubbleMenuPlacement", kiv_core::ops::Placement,                    \
      kiv_core::ops::Placement::Top, "")                                                                \
    X(value, bubble_menu_offset, "bubbleMenuOffset", kiv_core::geometry::Points, kiv_core::geometry::Points(8), "")

struct RichEditorProps {
    KIV_PROPS_RECORD(RichEditorProps, KIV_RICH_EDITOR_PROPS)
};

}  // namespace kiv_base::rich_editor::view
