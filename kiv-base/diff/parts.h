#pragma once
// The diff view's twenty styled parts and the two props that restyle them: `classes` (a class
// string per part) and `styles` (a style object per part). Both read the part names in part order;
// keys that are no part name are ignored.

#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_base::diff::parts {

using kiv_core::element::SharedString;
using PartStyle = kiv_core::element::builder::Style;

enum class DiffViewPart : uint8_t {
    Side,
    Gutter,
    LineNumber,
    LineNumberAdded,
    LineNumberDeleted,
    Content,
    Line,
    LineAdded,
    LineDeleted,
    Filler,
    WordAdded,
    WordDeleted,
    IndicatorAdded,
    IndicatorDeleted,
    Separator,
    HunkActions,
    LineSelected,
    Annotation,
    AddAnnotation,
    FileHeader,
};
inline constexpr size_t PART_COUNT = 20;

// The script name of a part ("side", "lineNumberAdded", …).
std::string_view part_name(DiffViewPart part);

struct DiffViewClasses {
    std::array<std::optional<SharedString>, PART_COUNT> entries;
    const std::optional<SharedString>& get(DiffViewPart part) const { return entries[static_cast<size_t>(part)]; }
    bool operator==(const DiffViewClasses&) const = default;
};

struct DiffViewStyles {
    std::array<std::optional<PartStyle>, PART_COUNT> entries;
    const std::optional<PartStyle>& get(DiffViewPart part) const { return entries[static_cast<size_t>(part)]; }
    bool operator==(const DiffViewStyles&) const = default;
};

}  // namespace kiv_base::diff::parts

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::diff::parts::DiffViewClasses> {
    static Decoded<kiv_base::diff::parts::DiffViewClasses> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::diff::parts::DiffViewStyles> {
    static Decoded<kiv_base::diff::parts::DiffViewStyles> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
