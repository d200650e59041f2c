#pragma once
// The diff view's 23 props in their fixed order: the two texts or the patch and its language; the
// layout, inline marks, indicators, context and expansion; gutter and tint switches; the font; the
// five render functions; the per-part classes and styles; soft wrap and the annotations. Each is a
// reactive prop cell whose signal compares by the value type's equality, so re-sending an equal
// value notifies nobody. A `fontSize` or `lineHeight` that is not a positive finite number is read
// as its default where it is used.

#include "kiv-base/diff/parts.h"
#include "kiv-base/diff/values.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/lib/renderer.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::diff {

using kiv_core::geometry::Points;

// A diff value handed to a render function: compared by value, given to scripts in its script form.
template <class V>
struct Rendered final : kiv_core::element::renderer::RenderValue, kiv_core::element::renderer::ScriptRenderValue {
    V value;

    Rendered() = default;
    explicit Rendered(V v) : value(std::move(v)) {}
    Rendered(const Rendered&) = default;
    Rendered& operator=(const Rendered&) = default;
    bool operator==(const Rendered& o) const { return value == o.value; }
    bool same(const kiv_core::element::renderer::RenderValue& other) const override {
        const auto* o = dynamic_cast<const Rendered*>(&other);
        return o && o->value == value;
    }
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> render_js(
        const kiv_core::element::js::JsHost& host) const override {
        return kiv_core::element::value::JsValue<V>::to_js(value, host);
    }
};

using SeparatorRenderer = kiv_base::render::Renderer<Rendered<DiffSeparator>>;
using HunkRenderer = kiv_base::render::Renderer<Rendered<DiffHunk>>;
using AnnotationRenderer = kiv_base::render::Renderer<Rendered<DiffAnnotation>>;
using RangeRenderer = kiv_base::render::Renderer<Rendered<DiffLineRange>>;
using FileRenderer = kiv_base::render::Renderer<Rendered<DiffFile>>;
using DiffAnnotations = std::vector<DiffAnnotation>;

// Most annotations the `annotations` prop takes; a longer array fails to decode.
inline constexpr size_t MAX_ANNOTATIONS = 10'000;
// The `annotations` row: an array of annotation objects, at most `MAX_ANNOTATIONS` of them.
kiv_core::element::component::PropSpec annotations_row(std::string_view name);

#define KIV_DIFF_VIEW_PROPS(X)                                                                       \
    X(value, old_value, "oldValue", std::optional<SharedString>, std::nullopt, "")                  \
    X(value, new_value, "newValue", std::optional<SharedString>, std::nullopt, "")                  \
    X(value, patch, "patch", std::optional<SharedString>, std::nullopt, "")                         \
    X(value, language, "language", std::optional<SharedString>, std::nullopt, "")                   \
    X(value, layout, "layout", DiffLayout, DiffLayout::Split, "")                                   \
    X(value, inline_, "inline", DiffInline, DiffInline::WordAlt, "")                                \
    X(value, indicators, "indicators", DiffIndicators, DiffIndicators::Bars, "")                    \
    X(value, context_lines, "contextLines", uint32_t, 3u, "")                                       \
    X(value, expand_all, "expandAll", bool, false, "")                                              \
    X(value, line_numbers, "lineNumbers", bool, true, "")                                           \
    X(value, background, "background", bool, true, "")                                              \
    X(value, font_family, "fontFamily", std::optional<SharedString>, std::nullopt, "")              \
    X(value, font_size, "fontSize", Points, 13.0f, "")                                              \
    X(value, line_height, "lineHeight", Points, 20.0f, "")                                          \
    X(custom, render_separator, "renderSeparator", std::optional<SeparatorRenderer>, std::nullopt,  \
      ::kiv_base::render::renderer_row<::kiv_base::diff::Rendered<::kiv_base::diff::DiffSeparator>>) \
    X(custom, render_hunk_actions, "renderHunkActions", std::optional<HunkRenderer>, std::nullopt,  \
      ::kiv_base::render::renderer_row<::kiv_base::diff::Rendered<::kiv_base::diff::DiffHunk>>)      \
    X(value, classes, "classes", parts::DiffViewClasses, parts::DiffViewClasses(), "")              \
    X(value, styles, "styles", parts::DiffViewStyles, parts::DiffViewStyles(), "")                  \
    X(value, soft_wrap, "softWrap", bool, false, "")                                                \
    X(custom, annotations, "annotations", DiffAnnotations, DiffAnnotations(),                       \
      ::kiv_base::diff::annotations_row)                                                            \
    X(custom, render_annotation, "renderAnnotation", std::optional<AnnotationRenderer>, std::nullopt, \
      ::kiv_base::render::renderer_row<::kiv_base::diff::Rendered<::kiv_base::diff::DiffAnnotation>>) \
    X(custom, render_add_annotation, "renderAddAnnotation", std::optional<RangeRenderer>, std::nullopt, \
      ::kiv_base::render::renderer_row<::kiv_base::diff::Rendered<::kiv_base::diff::DiffLineRange>>)   \
    X(custom, render_file_header, "renderFileHeader", std::optional<FileRenderer>, std::nullopt,    \
      ::kiv_base::render::renderer_row<::kiv_base::diff::Rendered<::kiv_base::diff::DiffFile>>)

struct DiffViewProps {
    KIV_PROPS_RECORD(DiffViewProps, KIV_DIFF_VIEW_PROPS)
};

// A size prop's value, or its default when it is not a positive finite number.
float positive_or(Points value, float fallback);

}  // namespace kiv_base::diff
