#pragma once
// The styled parts of a rich-text editor and the two props that restyle them from outside:
// `classes` (a class string per part, and class tables keyed by the part names of node and mark
// types) and `styles` (the same with style values). A part is one byte naming a fixed field of
// both records; the node and mark tables are looked up by part names, the plain type name first,
// then one name per scalar attribute ("paragraph[textAlign=center]").

#include "kiv-base/rich_editor/model/schema.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::view::parts {

using kiv_core::element::SharedString;
using PartStyle = kiv_core::element::builder::Style;
using Style = kiv_core::element::builder::Style;

enum class Part : uint8_t {
    Root,
    Content,
    Caret,
    Selection,
    Placeholder,
    Composition,
    SelectedNode,
    ListMarker,
    GapCursor,
    DropCursor,
    TaskCheckbox,
    FocusedNode,
    SelectedCell,
    TableGrip,
    TableResizeHandle,
    TableDropIndicator,
    SelectionHandle,
    SelectionHandleStart,
    SelectionHandleEnd,
};
inline constexpr size_t PART_COUNT = 19;

// The script key of a part ("root", "gapCursor", ...).
std::string_view part_key(Part part);
// The parts in the records' field order (which is not the order of their values).
extern const std::array<Part, PART_COUNT> FIELD_ORDER;

using ClassTable = std::map<std::string, std::string, std::less<>>;
using PartStyles = std::map<std::string, Style, std::less<>>;

struct RichEditorClasses {
    std::array<std::optional<SharedString>, PART_COUNT> entries;  // by part value
    std::optional<ClassTable> nodes;
    std::optional<ClassTable> marks;
    const std::optional<SharedString>& get(Part part) const { return entries[size_t(part)]; }
    bool operator==(const RichEditorClasses&) const = default;
};

struct RichEditorStyles {
    std::array<std::optional<PartStyle>, PART_COUNT> entries;  // by part value
    std::optional<PartStyles> nodes;
    std::optional<PartStyles> marks;
    const std::optional<PartStyle>& get(Part part) const { return entries[size_t(part)]; }
    bool operator==(const RichEditorStyles&) const = default;
};

// The part names of a node or mark: its type name, then "name[key=value]" for every attribute
// holding a boolean, number or string, in key order.
std::vector<std::string> part_names(std::string_view type_name, const model::Attrs& attrs);

// The entries of a table for each part name in order (empty without a table).
std::vector<std::string> lookup(const std::optional<ClassTable>& table, std::string_view type_name,
                                const model::Attrs& attrs);
std::vector<Style> lookup_style(const std::optional<PartStyles>& table, std::string_view type_name,
                                const model::Attrs& attrs);
// The strings joined with single spaces; none for an empty list.
std::optional<SharedString> join(const std::vector<std::string>& classes);

// The present classes of the parts, in list order, then `extra`, joined; none when nothing is present.
std::optional<SharedString> parts_class(const RichEditorClasses& classes, const std::vector<Part>& list,
                                        const std::vector<std::string>& extra = {});
// The present styles of the parts merged in list order, then `extra` (a later declaration wins).
Style parts_style(const RichEditorStyles& styles, const std::vector<Part>& list, const std::vector<Style>& extra = {});

}  // namespace kiv_base::rich_editor::view::parts

namespace kiv_core::element::value {
template <>
struct JsValue<kiv_base::rich_editor::view::parts::RichEditorClasses> {
    static Decoded<kiv_base::rich_editor::view::parts::RichEditorClasses> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::rich_editor::view::parts::RichEditorStyles> {
    static Decoded<kiv_base::rich_editor::view::parts::RichEditorStyles> from_js(JsIn v);
};
}  // namespace kiv_core::element::value
