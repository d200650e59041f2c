// The part helpers: the class and style of a list of parts, and the layers' boxes.

#include "kiv-base/editor/view/part.h"

#include "kiv-core/geometry/units.h"

#include <string>

namespace kiv_base::editor::view {

std::optional<SharedString> parts_class(const EditorClasses& classes, const std::vector<EditorPart>& list,
                                        std::string_view extra) {
    // One entry alone is handed on as it is, shared: a long class string given to many elements
    // (every ruler, every row) is never copied per element.
    const SharedString* single = nullptr;
    size_t present = 0;
    for (const EditorPart p : list)
        if (const auto& entry = classes.get(p)) {
            single = &*entry;
            ++present;
        }
    if (present == 1 && extra.empty()) return *single;
    std::string out;
    bool any = false;
    const auto add = [&](std::string_view s) {
        if (any) out += ' ';
        out += s;
        any = true;
    };
    for (const EditorPart p : list)
        if (const auto& entry = classes.get(p)) add(entry->view());
    if (!extra.empty()) add(extra);
    if (!any) return std::nullopt;
    return SharedString(std::move(out));
}

Style parts_style(const EditorStyles& styles, const std::vector<EditorPart>& list, const std::vector<Style>& extra) {
    Style out;
    for (const EditorPart p : list)
        if (const auto& entry = styles.get(p)) out = Style::then(out, *entry);
    for (const Style& s : extra) out = Style::then(out, s);
    return out;
}

kiv_core::element::builder::View rect(float x, float y, float width, float height) {
    using kiv_core::geometry::Points;
    return kiv_core::element::builder::View()
        .absolute()
        .left(Points(x))
        .top(Points(y))
        .w(Points(width))
        .h(Points(height))
        .pointer_events(kiv_core::props::PointerEvents::None);
}

}  // namespace kiv_base::editor::view
