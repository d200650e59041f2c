#include "kiv-base/diff/values.h"

#include <array>

#include "kiv-base/lib/records.h"

#include "kiv-core/geometry/js_value.h"

namespace kiv_base::diff {

namespace {

constexpr std::array<std::string_view, 2> DIFF_SIDE_NAMES = {"old", "new"};
constexpr std::array<std::string_view, 2> DIFF_LAYOUT_NAMES = {"split", "unified"};
constexpr std::array<std::string_view, 4> DIFF_INLINE_NAMES = {"wordAlt", "word", "char", "none"};
constexpr std::array<std::string_view, 3> DIFF_INDICATORS_NAMES = {"bars", "classic", "none"};
constexpr std::array<std::string_view, 3> DIFF_EXPAND_NAMES = {"all", "up", "down"};
constexpr std::array<std::string_view, 5> DIFF_STATUS_NAMES = {"modified", "added", "deleted", "renamed",
                                                               "copied"};

}  // namespace

std::string_view side_name(DiffSide side) { return DIFF_SIDE_NAMES[size_t(side) & 1]; }
std::string_view status_name(DiffFileStatus status) {
    return size_t(status) < DIFF_STATUS_NAMES.size() ? DIFF_STATUS_NAMES[size_t(status)] : DIFF_STATUS_NAMES[0];
}

}  // namespace kiv_base::diff

namespace kiv_core::element::value {

namespace {

namespace dv = kiv_base::diff;
namespace rec = kiv_base::lib::records;

}  // namespace

Decoded<dv::DiffSide> JsValue<dv::DiffSide>::from_js(JsIn v) {
    return rec::one_of<dv::DiffSide>(v, dv::DIFF_SIDE_NAMES, dv::SIDE_EXPECTED);
}
Result<JsOwned> JsValue<dv::DiffSide>::to_js(const dv::DiffSide& side, const JsHost& host) {
    return JsValue<std::string>::to_js(dv::side_name(side), host);
}
Decoded<dv::DiffLayout> JsValue<dv::DiffLayout>::from_js(JsIn v) {
    return rec::one_of<dv::DiffLayout>(v, dv::DIFF_LAYOUT_NAMES, dv::LAYOUT_EXPECTED);
}
Decoded<dv::DiffInline> JsValue<dv::DiffInline>::from_js(JsIn v) {
    return rec::one_of<dv::DiffInline>(v, dv::DIFF_INLINE_NAMES, dv::INLINE_EXPECTED);
}
Decoded<dv::DiffIndicators> JsValue<dv::DiffIndicators>::from_js(JsIn v) {
    return rec::one_of<dv::DiffIndicators>(v, dv::DIFF_INDICATORS_NAMES, dv::INDICATORS_EXPECTED);
}
Decoded<dv::DiffExpand> JsValue<dv::DiffExpand>::from_js(JsIn v) {
    return rec::one_of<dv::DiffExpand>(v, dv::DIFF_EXPAND_NAMES, dv::EXPAND_EXPECTED);
}
Result<JsOwned> JsValue<dv::DiffFileStatus>::to_js(const dv::DiffFileStatus& status, const JsHost& host) {
    return JsValue<std::string>::to_js(dv::status_name(status), host);
}

Decoded<dv::DiffLineRange> JsValue<dv::DiffLineRange>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    KIV_RECORD_TRY(side, rec::required<dv::DiffSide>(v, "side"));
    KIV_RECORD_TRY(start, rec::required<uint32_t>(v, "start"));
    KIV_RECORD_TRY(end, rec::required<uint32_t>(v, "end"));
    return dv::DiffLineRange{*side, *start, *end};
}
Result<JsOwned> JsValue<dv::DiffLineRange>::to_js(const dv::DiffLineRange& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "side", value::to_js(item.side, host));
    KIV_RECORD_SET(w, out, "start", value::to_js(item.start, host));
    KIV_RECORD_SET(w, out, "end", value::to_js(item.end, host));
    return out;
}

Result<JsOwned> JsValue<dv::DiffLine>::to_js(const dv::DiffLine& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "side", value::to_js(item.side, host));
    KIV_RECORD_SET(w, out, "line", value::to_js(item.line, host));
    return out;
}

Decoded<dv::DiffAnnotation> JsValue<dv::DiffAnnotation>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    KIV_RECORD_TRY(id, rec::required<SharedString>(v, "id"));
    KIV_RECORD_TRY(side, rec::required<dv::DiffSide>(v, "side"));
    KIV_RECORD_TRY(line, rec::required<uint32_t>(v, "line"));
    return dv::DiffAnnotation{std::move(*id), *side, *line};
}
Result<JsOwned> JsValue<dv::DiffAnnotation>::to_js(const dv::DiffAnnotation& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "id", value::to_js(item.id, host));
    KIV_RECORD_SET(w, out, "side", value::to_js(item.side, host));
    KIV_RECORD_SET(w, out, "line", value::to_js(item.line, host));
    return out;
}

Result<JsOwned> JsValue<dv::DiffHunk>::to_js(const dv::DiffHunk& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "index", value::to_js(item.index, host));
    KIV_RECORD_SET(w, out, "oldStart", value::to_js(item.old_start, host));
    KIV_RECORD_SET(w, out, "oldLines", value::to_js(item.old_lines, host));
    KIV_RECORD_SET(w, out, "newStart", value::to_js(item.new_start, host));
    KIV_RECORD_SET(w, out, "newLines", value::to_js(item.new_lines, host));
    KIV_RECORD_SET(w, out, "file", value::to_js(item.file, host));
    return out;
}

Result<JsOwned> JsValue<dv::DiffHunkBounds>::to_js(const dv::DiffHunkBounds& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "index", value::to_js(item.index, host));
    KIV_RECORD_SET(w, out, "bounds", value::to_js(item.bounds, host));
    return out;
}

Result<JsOwned> JsValue<dv::DiffFile>::to_js(const dv::DiffFile& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "index", value::to_js(item.index, host));
    KIV_RECORD_SET(w, out, "path", value::to_js(item.path, host));
    if (item.old_path) KIV_RECORD_SET(w, out, "oldPath", value::to_js(*item.old_path, host));
    KIV_RECORD_SET(w, out, "status", value::to_js(item.status, host));
    KIV_RECORD_SET(w, out, "binary", value::to_js(item.binary, host));
    KIV_RECORD_SET(w, out, "added", value::to_js(item.added, host));
    KIV_RECORD_SET(w, out, "deleted", value::to_js(item.deleted, host));
    KIV_RECORD_SET(w, out, "hunks", value::to_js(item.hunks, host));
    KIV_RECORD_SET(w, out, "firstHunk", value::to_js(item.first_hunk, host));
    KIV_RECORD_SET(w, out, "collapsed", value::to_js(item.collapsed, host));
    return out;
}

Result<JsOwned> JsValue<dv::DiffSeparator>::to_js(const dv::DiffSeparator& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "gap", value::to_js(item.gap, host));
    KIV_RECORD_SET(w, out, "lines", value::to_js(item.lines, host));
    KIV_RECORD_SET(w, out, "first", value::to_js(item.first, host));
    KIV_RECORD_SET(w, out, "last", value::to_js(item.last, host));
    if (item.header) KIV_RECORD_SET(w, out, "header", value::to_js(*item.header, host));
    return out;
}

Result<JsOwned> JsValue<dv::DiffStats>::to_js(const dv::DiffStats& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "added", value::to_js(item.added, host));
    KIV_RECORD_SET(w, out, "deleted", value::to_js(item.deleted, host));
    KIV_RECORD_SET(w, out, "hunks", value::to_js(item.hunks, host));
    return out;
}

Result<JsOwned> JsValue<dv::DiffChange>::to_js(const dv::DiffChange& item, const JsHost& host) {
    const rec::Writer w{host};
    auto out = w.object();
    if (!out) return out;
    KIV_RECORD_SET(w, out, "oldValue", JsValue<std::string>::to_js(item.old_value, host));
    KIV_RECORD_SET(w, out, "newValue", JsValue<std::string>::to_js(item.new_value, host));
    return out;
}

#undef KIV_RECORD_TRY
#undef KIV_RECORD_SET

}  // namespace kiv_core::element::value
