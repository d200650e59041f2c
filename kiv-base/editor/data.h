#pragma once
// The records the code editor exchanges with the application: positions, ranges, selections, edits,
// fold ranges, search options and results, decorations with their gutter and overview-ruler marks,
// and diagnostics shaped like the Language Server Protocol's. Lines count from 0; columns count
// UTF-16 code units from the line start. Script values decode strictly (the first problem ends
// decoding with a PropError naming the path to the bad value) and encode in a fixed key order,
// leaving absent optional members out.

#include <cstdint>
#include <optional>
#include <vector>

#include <string_view>

#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"

namespace kiv_base::editor::data {

using kiv_core::element::value::SharedString;
using Style = kiv_core::element::builder::Style;

struct EditorPosition {
    uint32_t line = 0;
    uint32_t column = 0;
    bool operator==(const EditorPosition&) const = default;
};

struct EditorRange {
    EditorPosition start;
    EditorPosition end;
    bool operator==(const EditorRange&) const = default;
};

struct EditorSelection {
    EditorPosition anchor;
    EditorPosition head;
    bool operator==(const EditorSelection&) const = default;
};

struct EditorEdit {
    EditorRange range;
    SharedString text;
    bool operator==(const EditorEdit&) const = default;
};

struct EditorFoldRange {
    uint32_t start_line = 0;
    uint32_t end_line = 0;
    bool operator==(const EditorFoldRange&) const = default;
};

struct EditorSearch {
    SharedString query;
    bool case_sensitive = false;
    bool whole_word = false;
    bool regex = false;
    bool in_selection = false;
    bool operator==(const EditorSearch&) const = default;
};

struct EditorSearchResult {
    uint32_t count = 0;
    std::optional<uint32_t> current;
    std::optional<SharedString> error;
    bool operator==(const EditorSearchResult&) const = default;
};

enum class EditorToken : uint8_t {
    Comment = 0,
    Keyword = 1,
    String = 2,
    Number = 3,
    Title = 4,
    Attr = 5,
    Built = 6,
    Deletion = 7
};
enum class EditorGutterPlacement : uint8_t { Lines = 0, Before = 1 };
enum class EditorOverviewRulerLane : uint8_t { Left = 0, Center = 1, Right = 2, Full = 3 };
enum class EditorDiagnosticSeverity : uint8_t { Error = 0, Warning = 1, Info = 2, Hint = 3 };
enum class EditorDiagnosticTag : uint8_t { Unnecessary = 0, Deprecated = 1 };

struct EditorGutterMark {
    EditorGutterPlacement placement = EditorGutterPlacement::Lines;
    std::optional<SharedString> class_name;
    std::optional<Style> style;
    bool operator==(const EditorGutterMark&) const = default;
};

struct EditorOverviewRulerMark {
    EditorOverviewRulerLane lane = EditorOverviewRulerLane::Center;
    std::optional<SharedString> class_name;
    std::optional<Style> style;
    bool operator==(const EditorOverviewRulerMark&) const = default;
};

struct EditorDecoration {
    EditorRange range;
    std::optional<SharedString> class_name;
    std::optional<Style> style;
    std::optional<SharedString> line_class;
    std::optional<Style> line_style;
    std::optional<EditorToken> token;
    std::optional<EditorGutterMark> gutter;
    std::optional<EditorOverviewRulerMark> overview_ruler;
    bool operator==(const EditorDecoration&) const = default;
};

struct EditorDiagnosticCodeDescription {
    SharedString href;
    bool operator==(const EditorDiagnosticCodeDescription&) const = default;
};

struct EditorLocation {
    std::optional<SharedString> uri;
    EditorRange range;
    bool operator==(const EditorLocation&) const = default;
};

struct EditorDiagnosticRelatedInformation {
    EditorLocation location;
    SharedString message;
    bool operator==(const EditorDiagnosticRelatedInformation&) const = default;
};

struct EditorDiagnostic {
    EditorRange range;
    EditorDiagnosticSeverity severity = EditorDiagnosticSeverity::Error;
    SharedString message;
    std::optional<SharedString> source;
    std::optional<SharedString> code;
    std::optional<EditorDiagnosticCodeDescription> code_description;
    std::vector<EditorDiagnosticTag> tags;
    std::vector<EditorDiagnosticRelatedInformation> related_information;
    bool operator==(const EditorDiagnostic&) const = default;
};

// The expected texts of the enumerations' decoders.
inline constexpr std::string_view TOKEN_EXPECTED =
    "one of \"comment\" | \"keyword\" | \"string\" | \"number\" | \"title\" | \"attr\" | \"built\" | \"deletion\"";
inline constexpr std::string_view PLACEMENT_EXPECTED = "one of \"lines\" | \"before\"";
inline constexpr std::string_view LANE_EXPECTED = "one of \"left\" | \"center\" | \"right\" | \"full\"";
inline constexpr std::string_view SEVERITY_EXPECTED = "one of \"error\" | \"warning\" | \"info\" | \"hint\"";
inline constexpr std::string_view TAG_EXPECTED = "one of \"unnecessary\" | \"deprecated\"";

std::string_view severity_name(EditorDiagnosticSeverity s);
std::string_view tag_name(EditorDiagnosticTag t);

}  // namespace kiv_base::editor::data

namespace kiv_core::element::value {

#define KIV_EDITOR_DATA_DECODE(T)                           \
    template <>                                             \
    struct JsValue<kiv_base::editor::data::T> {             \
        static Decoded<kiv_base::editor::data::T> from_js(JsIn v); \
    };
#define KIV_EDITOR_DATA_BOTH(T)                                                                  \
    template <>                                                                                  \
    struct JsValue<kiv_base::editor::data::T> {                                                  \
        static Decoded<kiv_base::editor::data::T> from_js(JsIn v);                               \
        static Result<JsOwned> to_js(const kiv_base::editor::data::T& value, const JsHost& host); \
    };

KIV_EDITOR_DATA_BOTH(EditorPosition)
KIV_EDITOR_DATA_BOTH(EditorRange)
KIV_EDITOR_DATA_BOTH(EditorSelection)
KIV_EDITOR_DATA_DECODE(EditorEdit)
KIV_EDITOR_DATA_BOTH(EditorFoldRange)
KIV_EDITOR_DATA_DECODE(EditorSearch)
KIV_EDITOR_DATA_DECODE(EditorToken)
KIV_EDITOR_DATA_DECODE(EditorGutterPlacement)
KIV_EDITOR_DATA_DECODE(EditorOverviewRulerLane)
KIV_EDITOR_DATA_DECODE(EditorGutterMark)
KIV_EDITOR_DATA_DECODE(EditorOverviewRulerMark)
KIV_EDITOR_DATA_DECODE(EditorDecoration)
KIV_EDITOR_DATA_BOTH(EditorDiagnosticSeverity)
KIV_EDITOR_DATA_BOTH(EditorDiagnosticTag)
KIV_EDITOR_DATA_BOTH(EditorDiagnosticCodeDescription)
KIV_EDITOR_DATA_BOTH(EditorLocation)
KIV_EDITOR_DATA_BOTH(EditorDiagnosticRelatedInformation)
KIV_EDITOR_DATA_BOTH(EditorDiagnostic)

#undef KIV_EDITOR_DATA_DECODE
#undef KIV_EDITOR_DATA_BOTH

template <>
struct JsValue<kiv_base::editor::data::EditorSearchResult> {
    static Result<JsOwned> to_js(const kiv_base::editor::data::EditorSearchResult& value, const JsHost& host);
};

}  // namespace kiv_core::element::value
