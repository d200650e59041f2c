#include "kiv-base/editor/data.h"

#include <array>

#include "kiv-base/lib/records.h"

#include "kiv-core/element/builder/style_js.h"

namespace kiv_base::editor::data {

namespace {

constexpr std::array<std::string_view, 8> DATA_TOKEN_NAMES = {"comment", "keyword", "string", "number",
                                                             "title",   "attr",    "built",  "deletion"};
constexpr std::array<std::string_view, 2> DATA_PLACEMENT_NAMES = {"lines", "before"};
constexpr std::array<std::string_view, 4> DATA_LANE_NAMES = {"left", "center", "right", "full"};
constexpr std::array<std::string_view, 4> DATA_SEVERITY_NAMES = {"error", "warning", "info", "hint"};
constexpr std::array<std::string_view, 2> DATA_TAG_NAMES = {"unnecessary", "deprecated"};

}  // namespace

std::string_view severity_name(EditorDiagnosticSeverity s) { return DATA_SEVERITY_NAMES[size_t(s) & 3]; }
std::string_view tag_name(EditorDiagnosticTag t) { return DATA_TAG_NAMES[size_t(t) & 1]; }

}  // namespace kiv_base::editor::data

namespace kiv_core::element::value {

namespace {

namespace ed = kiv_base::editor::data;
namespace rec = kiv_base::lib::records;

Decoded<bool> data_flag(JsIn object, std::string_view name) {
    KIV_RECORD_TRY(v, rec::optional<bool>(object, name));
    return v->value_or(false);
}

}  // namespace

Decoded<ed::EditorPosition> JsValue<ed::EditorPosition>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    KIV_RECORD_TRY(line, rec::required<uint32_t>(v, "line"));
    KIV_RECORD_TRY(column, rec::required<uint32_t>(v, "column"));
    return ed::EditorPosition{*line, *column};
}

Result<JsOwned> JsValue<ed::EditorPosition>::to_js(const ed::EditorPosition& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "line", value::to_js(item.line, host));
    KIV_RECORD_SET(w, out, "column", value::to_js(item.column, host));
    return out;
}

Decoded<ed::EditorRange> JsValue<ed::EditorRange>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    KIV_RECORD_TRY(start, rec::required<ed::EditorPosition>(v, "start"));
    KIV_RECORD_TRY(end, rec::required<ed::EditorPosition>(v, "end"));
    return ed::EditorRange{*start, *end};
}

Result<JsOwned> JsValue<ed::EditorRange>::to_js(const ed::EditorRange& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "start", value::to_js(item.start, host));
    KIV_RECORD_SET(w, out, "end", value::to_js(item.end, host));
    return out;
}

Decoded<ed::EditorSelection> JsValue<ed::EditorSelection>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    KIV_RECORD_TRY(anchor, rec::required<ed::EditorPosition>(v, "anchor"));
    KIV_RECORD_TRY(head, rec::required<ed::EditorPosition>(v, "head"));
    return ed::EditorSelection{*anchor, *head};
}

Result<JsOwned> JsValue<ed::EditorSelection>::to_js(const ed::EditorSelection& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "anchor", value::to_js(item.anchor, host));
    KIV_RECORD_SET(w, out, "head", value::to_js(item.head, host));
    return out;
}

Decoded<ed::EditorEdit> JsValue<ed::EditorEdit>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    KIV_RECORD_TRY(range, rec::required<ed::EditorRange>(v, "range"));
    KIV_RECORD_TRY(text, rec::required<SharedString>(v, "text"));
    return ed::EditorEdit{*range, std::move(*text)};
}

Decoded<ed::EditorFoldRange> JsValue<ed::EditorFoldRange>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    KIV_RECORD_TRY(start, rec::required<uint32_t>(v, "startLine"));
    KIV_RECORD_TRY(end, rec::required<uint32_t>(v, "endLine"));
    return ed::EditorFoldRange{*start, *end};
}

Result<JsOwned> JsValue<ed::EditorFoldRange>::to_js(const ed::EditorFoldRange& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "startLine", value::to_js(item.start_line, host));
    KIV_RECORD_SET(w, out, "endLine", value::to_js(item.end_line, host));
    return out;
}

Decoded<ed::EditorSearch> JsValue<ed::EditorSearch>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    ed::EditorSearch out;
    KIV_RECORD_TRY(query, rec::required<SharedString>(v, "query"));
    out.query = std::move(*query);
    KIV_RECORD_TRY(case_sensitive, data_flag(v, "caseSensitive"));
    KIV_RECORD_TRY(whole_word, data_flag(v, "wholeWord"));
    KIV_RECORD_TRY(regex, data_flag(v, "regex"));
    KIV_RECORD_TRY(in_selection, data_flag(v, "inSelection"));
    out.case_sensitive = *case_sensitive;
    out.whole_word = *whole_word;
    out.regex = *regex;
    out.in_selection = *in_selection;
    return out;
}

Result<JsOwned> JsValue<ed::EditorSearchResult>::to_js(const ed::EditorSearchResult& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "count", value::to_js(item.count, host));
    if (item.current) KIV_RECORD_SET(w, out, "current", value::to_js(*item.current, host));
    if (item.error) KIV_RECORD_SET(w, out, "error", value::to_js(*item.error, host));
    return out;
}

Decoded<ed::EditorToken> JsValue<ed::EditorToken>::from_js(JsIn v) {
    return rec::one_of<ed::EditorToken>(v, ed::DATA_TOKEN_NAMES, ed::TOKEN_EXPECTED);
}
Decoded<ed::EditorGutterPlacement> JsValue<ed::EditorGutterPlacement>::from_js(JsIn v) {
    return rec::one_of<ed::EditorGutterPlacement>(v, ed::DATA_PLACEMENT_NAMES, ed::PLACEMENT_EXPECTED);
}
Decoded<ed::EditorOverviewRulerLane> JsValue<ed::EditorOverviewRulerLane>::from_js(JsIn v) {
    return rec::one_of<ed::EditorOverviewRulerLane>(v, ed::DATA_LANE_NAMES, ed::LANE_EXPECTED);
}
Decoded<ed::EditorDiagnosticSeverity> JsValue<ed::EditorDiagnosticSeverity>::from_js(JsIn v) {
    return rec::one_of<ed::EditorDiagnosticSeverity>(v, ed::DATA_SEVERITY_NAMES, ed::SEVERITY_EXPECTED);
}
Result<JsOwned> JsValue<ed::EditorDiagnosticSeverity>::to_js(const ed::EditorDiagnosticSeverity& item,
                                                            const JsHost& host) {
    return JsValue<std::string>::to_js(ed::severity_name(item), host);
}
Decoded<ed::EditorDiagnosticTag> JsValue<ed::EditorDiagnosticTag>::from_js(JsIn v) {
    return rec::one_of<ed::EditorDiagnosticTag>(v, ed::DATA_TAG_NAMES, ed::TAG_EXPECTED);
}
Result<JsOwned> JsValue<ed::EditorDiagnosticTag>::to_js(const ed::EditorDiagnosticTag& item, const JsHost& host) {
    return JsValue<std::string>::to_js(ed::tag_name(item), host);
}

Decoded<ed::EditorGutterMark> JsValue<ed::EditorGutterMark>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    ed::EditorGutterMark out;
    KIV_RECORD_TRY(placement, rec::optional<ed::EditorGutterPlacement>(v, "placement"));
    KIV_RECORD_TRY(class_name, rec::optional<SharedString>(v, "class"));
    KIV_RECORD_TRY(style, rec::optional<builder::Style>(v, "style"));
    out.placement = placement->value_or(ed::EditorGutterPlacement::Lines);
    out.class_name = std::move(*class_name);
    out.style = std::move(*style);
    return out;
}

Decoded<ed::EditorOverviewRulerMark> JsValue<ed::EditorOverviewRulerMark>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    ed::EditorOverviewRulerMark out;
    KIV_RECORD_TRY(lane, rec::optional<ed::EditorOverviewRulerLane>(v, "lane"));
    KIV_RECORD_TRY(class_name, rec::optional<SharedString>(v, "class"));
    KIV_RECORD_TRY(style, rec::optional<builder::Style>(v, "style"));
    out.lane = lane->value_or(ed::EditorOverviewRulerLane::Center);
    out.class_name = std::move(*class_name);
    out.style = std::move(*style);
    return out;
}

Decoded<ed::EditorDecoration> JsValue<ed::EditorDecoration>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    ed::EditorDecoration out;
    KIV_RECORD_TRY(range, rec::required<ed::EditorRange>(v, "range"));
    out.range = *range;
    KIV_RECORD_TRY(class_name, rec::optional<SharedString>(v, "class"));
    out.class_name = std::move(*class_name);
    KIV_RECORD_TRY(style, rec::optional<builder::Style>(v, "style"));
    out.style = std::move(*style);
    KIV_RECORD_TRY(line_class, rec::optional<SharedString>(v, "lineClass"));
    out.line_class = std::move(*line_class);
    KIV_RECORD_TRY(line_style, rec::optional<builder::Style>(v, "lineStyle"));
    out.line_style = std::move(*line_style);
    KIV_RECORD_TRY(token, rec::optional<ed::EditorToken>(v, "token"));
    out.token = *token;
    KIV_RECORD_TRY(gutter, rec::optional<ed::EditorGutterMark>(v, "gutter"));
    out.gutter = std::move(*gutter);
    KIV_RECORD_TRY(ruler, rec::optional<ed::EditorOverviewRulerMark>(v, "overviewRuler"));
    out.overview_ruler = std::move(*ruler);
    return out;
}

Decoded<ed::EditorDiagnosticCodeDescription> JsValue<ed::EditorDiagnosticCodeDescription>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    KIV_RECORD_TRY(href, rec::required<SharedString>(v, "href"));
    return ed::EditorDiagnosticCodeDescription{std::move(*href)};
}

Result<JsOwned> JsValue<ed::EditorDiagnosticCodeDescription>::to_js(const ed::EditorDiagnosticCodeDescription& item,
                                                                   const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "href", value::to_js(item.href, host));
    return out;
}

Decoded<ed::EditorLocation> JsValue<ed::EditorLocation>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    KIV_RECORD_TRY(uri, rec::optional<SharedString>(v, "uri"));
    KIV_RECORD_TRY(range, rec::required<ed::EditorRange>(v, "range"));
    return ed::EditorLocation{std::move(*uri), *range};
}

Result<JsOwned> JsValue<ed::EditorLocation>::to_js(const ed::EditorLocation& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    if (item.uri) KIV_RECORD_SET(w, out, "uri", value::to_js(*item.uri, host));
    KIV_RECORD_SET(w, out, "range", value::to_js(item.range, host));
    return out;
}

Decoded<ed::EditorDiagnosticRelatedInformation> JsValue<ed::EditorDiagnosticRelatedInformation>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    KIV_RECORD_TRY(location, rec::required<ed::EditorLocation>(v, "location"));
    KIV_RECORD_TRY(message, rec::required<SharedString>(v, "message"));
    return ed::EditorDiagnosticRelatedInformation{std::move(*location), std::move(*message)};
}

Result<JsOwned> JsValue<ed::EditorDiagnosticRelatedInformation>::to_js(
    const ed::EditorDiagnosticRelatedInformation& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "location", value::to_js(item.location, host));
    KIV_RECORD_SET(w, out, "message", value::to_js(item.message, host));
    return out;
}

Decoded<ed::EditorDiagnostic> JsValue<ed::EditorDiagnostic>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    ed::EditorDiagnostic out;
    KIV_RECORD_TRY(range, rec::required<ed::EditorRange>(v, "range"));
    out.range = *range;
    KIV_RECORD_TRY(severity, rec::optional<ed::EditorDiagnosticSeverity>(v, "severity"));
    out.severity = severity->value_or(ed::EditorDiagnosticSeverity::Error);
    KIV_RECORD_TRY(message, rec::required<SharedString>(v, "message"));
    out.message = std::move(*message);
    KIV_RECORD_TRY(source, rec::optional<SharedString>(v, "source"));
    out.source = std::move(*source);
    KIV_RECORD_TRY(code, rec::optional<SharedString>(v, "code"));
    out.code = std::move(*code);
    KIV_RECORD_TRY(description, rec::optional<ed::EditorDiagnosticCodeDescription>(v, "codeDescription"));
    out.code_description = std::move(*description);
    KIV_RECORD_TRY(tags, rec::optional<std::vector<ed::EditorDiagnosticTag>>(v, "tags"));
    if (*tags) out.tags = std::move(**tags);
    KIV_RECORD_TRY(related, rec::optional<std::vector<ed::EditorDiagnosticRelatedInformation>>(v, "relatedInformation"));
    if (*related) out.related_information = std::move(**related);
    return out;
}

Result<JsOwned> JsValue<ed::EditorDiagnostic>::to_js(const ed::EditorDiagnostic& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "range", value::to_js(item.range, host));
    KIV_RECORD_SET(w, out, "severity", value::to_js(item.severity, host));
    KIV_RECORD_SET(w, out, "message", value::to_js(item.message, host));
    if (item.source) KIV_RECORD_SET(w, out, "source", value::to_js(*item.source, host));
    if (item.code) KIV_RECORD_SET(w, out, "code", value::to_js(*item.code, host));
    if (item.code_description) KIV_RECORD_SET(w, out, "codeDescription", value::to_js(*item.code_description, host));
    KIV_RECORD_SET(w, out, "tags", value::to_js(item.tags, host));
    KIV_RECORD_SET(w, out, "relatedInformation", value::to_js(item.related_information, host));
    return out;
}

#undef KIV_RECORD_TRY
#undef KIV_RECORD_SET

}  // namespace kiv_core::element::value
