#pragma once
// How an editor element takes its styled parts: after the element's own look, the class of each
// part from the `classes` prop (joined with single spaces, in the order given) and the inline style
// of each part from the `styles` prop (merged in order, a later declaration of a key winning). One
// binding each for the class and the style, read tracked, so a change of either prop re-applies
// them without rebuilding the element; and the absolutely placed, pointer-transparent box the
// layers are built from.

#include "kiv-base/editor/parts.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/prop.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::editor::view {

using parts::EditorClasses;
using parts::EditorPart;
using parts::EditorStyles;
using ClassesProp = kiv_core::element::prop::Prop<EditorClasses>;
using StylesProp = kiv_core::element::prop::Prop<EditorStyles>;
using kiv_core::element::SharedString;
using Style = kiv_core::element::builder::Style;

// The present class entries of `list` in order, then `extra` when not empty, joined with one space;
// none when nothing was collected. Entries are used as they are, an empty one included.
std::optional<SharedString> parts_class(const EditorClasses& classes, const std::vector<EditorPart>& list,
                                        std::string_view extra = {});
// The declarations of the present style entries of `list` in order, then those of `extra`, merged
// into one style.
Style parts_style(const EditorStyles& styles, const std::vector<EditorPart>& list,
                  const std::vector<Style>& extra = {});

// A list of parts on an element: one class binding, then one inline style binding.
template <class B>
B parts(B el, ClassesProp classes, StylesProp styles, std::vector<EditorPart> list) {
    auto classed = std::move(el).app_class(
        [classes, list] { return parts_class(classes.get(), list); });
    return std::move(classed).inline_style([styles, list = std::move(list)] { return parts_style(styles.get(), list); });
}

// One part on an element.
template <class B>
B part(B el, ClassesProp classes, StylesProp styles, EditorPart p) {
    return parts(std::move(el), std::move(classes), std::move(styles), std::vector<EditorPart>{p});
}

// Parts plus an extra class and extra styles on a text run; the extras come after the parts'.
template <class B>
B tagged(B el, ClassesProp classes, StylesProp styles, std::vector<EditorPart> list, SharedString extra_class,
         std::vector<Style> extra_styles) {
    auto classed = std::move(el).app_class(
        [classes, list, extra_class] { return parts_class(classes.get(), list, extra_class.view()); });
    return std::move(classed).inline_style([styles, list = std::move(list), extra_styles = std::move(extra_styles)] {
        return parts_style(styles.get(), list, extra_styles);
    });
}

// An absolutely placed box over (x, y, width, height) in points that never takes pointer events.
kiv_core::element::builder::View rect(float x, float y, float width, float height);

}  // namespace kiv_base::editor::view
