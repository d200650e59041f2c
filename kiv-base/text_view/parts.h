#pragma once
// The named parts of a rendered text document and the two per-part maps an application restyles
// them with: a class string per part (`classes`) and a style per part (`styles`). A part is one
// byte that selects a fixed slot of each map, so rendering never looks a name up; names are read
// only while a script value is decoded. A native ancestor may also hand the text view style
// functions per part (`TextViewParts`) through the reactive context.

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::text_view::parts {

using kiv_core::element::SharedString;
using kiv_core::element::value::Decoded;

enum class TextViewPart : uint8_t {
    Root, Paragraph, Heading, Heading1, Heading2, Heading3, Heading4, Heading5, Heading6, Blockquote,
    Alert, AlertNote, AlertTip, AlertImportant, AlertWarning, AlertCaution, AlertIcon, List, OrderedList,
    UnorderedList, ListItem, ListMarker, TaskMarker, TaskMarkerChecked, ListItemContent, CodeBlock,
    CodeBlockHeader, CodeBlockScroll, CodeBlockCode, Code, Keyboard, Strong, Emphasis, Strikethrough,
    Underline, Highlight, Superscript, Subscript, Small, Link, Image, Math, MathBlock, Table, TableScroll,
    TableHead, TableRow, TableCell, TableHeaderCell, Rule, Details, Summary, SummaryMarker, Footnotes,
    Footnote, FootnoteLabel, FootnoteReference, Custom,
};

inline constexpr size_t PART_COUNT = 58;

// The scripts' names of the parts, in part order.
extern const std::array<std::string_view, PART_COUNT> PART_KEYS;

inline std::string_view part_key(TextViewPart part) { return PART_KEYS[size_t(part)]; }

// The style of one part: a builder style (a shared patch of declarations and a refinement, the
// latter always empty for a style read from a script). The data table, the diff view and the
// editors read their own part-style maps with the same field decoder (`object_field` of an optional
// `PartStyle`).
using PartStyle = kiv_core::element::builder::Style;

// A class string per part; every slot absent by default.
struct TextViewClasses {
    std::array<std::optional<SharedString>, PART_COUNT> slots;

    const std::optional<SharedString>& get(TextViewPart part) const { return slots[size_t(part)]; }
    // An object whose part keys hold strings (null and undefined: none); other keys are ignored.
    static Decoded<TextViewClasses> from_js(kiv_core::element::js::JsIn value);
    bool operator==(const TextViewClasses&) const = default;
};

// A style per part; every slot absent by default.
struct TextViewStyles {
    std::array<std::optional<PartStyle>, PART_COUNT> slots;

    const std::optional<PartStyle>& get(TextViewPart part) const { return slots[size_t(part)]; }
    // An object whose part keys hold style objects (null and undefined: none).
    static Decoded<TextViewStyles> from_js(kiv_core::element::js::JsIn value);
    bool operator==(const TextViewStyles&) const = default;
};

using StyleFunction = std::shared_ptr<const std::function<kiv_core::element::style::StyleRefinement(
    kiv_core::element::style::StyleRefinement)>>;

// Style functions per part that a native ancestor provides as a context value; applied in list
// order, a part any number of times.
struct TextViewParts {
    std::shared_ptr<const std::vector<std::pair<TextViewPart, StyleFunction>>> entries;
};

// What one render attaches part looks from: the two maps and the ancestor's functions.
struct PartLooks {
    TextViewClasses classes;
    TextViewStyles styles;
    std::shared_ptr<const std::vector<std::pair<TextViewPart, StyleFunction>>> functions;

    // The element with the look of one part: the part's functions over its refinement, its class
    // string (when not empty) and its style as the inline style.
    void part(kiv_core::element::builder::ElNode& element, TextViewPart part) const;
    // The combined look of the parts in list order: functions part by part, the class strings
    // joined by one blank, one style attached as it is or several merged, later parts winning.
    void parts(kiv_core::element::builder::ElNode& element, std::initializer_list<TextViewPart> list) const;
    void parts(kiv_core::element::builder::ElNode& element, std::span<const TextViewPart> list) const;
    // The part's functions over a refinement, in list order.
    void apply_functions(kiv_core::element::style::StyleRefinement& refinement, TextViewPart part) const;
};

}  // namespace kiv_base::text_view::parts

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::text_view::parts::TextViewClasses> {
    static Decoded<kiv_base::text_view::parts::TextViewClasses> from_js(JsIn value) {
        return kiv_base::text_view::parts::TextViewClasses::from_js(value);
    }
};
template <>
struct JsValue<kiv_base::text_view::parts::TextViewStyles> {
    static Decoded<kiv_base::text_view::parts::TextViewStyles> from_js(JsIn value) {
        return kiv_base::text_view::parts::TextViewStyles::from_js(value);
    }
};

}  // namespace kiv_core::element::value
