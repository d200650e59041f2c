// The diff view's events: names, spec rows and script payloads.

#include "kiv-base/diff/events.h"

#include "kiv-core/geometry/js_value.h"

namespace kiv_base::diff {

namespace {

using kiv_core::element::value::put_field;

using kiv_core::element::js::JsHost;
using kiv_core::element::js::JsOwned;
using kiv_core::element::js::JsRaw;
using kiv_core::element::js::Result;

constexpr std::string_view DIFF_EVENT_NAMES[] = {"change",     "lineNumberPress", "statsChange",     "lineSelectionChange",
                                                 "fileToggle", "scroll",          "hunkBoundsChange"};

}  // namespace

DiffViewEvent DiffViewEvent::changed(DiffChange change) {
    DiffViewEvent e;
    e.kind = Kind::Change;
    e.change = std::move(change);
    return e;
}
DiffViewEvent DiffViewEvent::line_number_press(DiffLine line) {
    DiffViewEvent e;
    e.kind = Kind::LineNumberPress;
    e.line = line;
    return e;
}
DiffViewEvent DiffViewEvent::stats_change(DiffStats stats) {
    DiffViewEvent e;
    e.kind = Kind::StatsChange;
    e.stats = stats;
    return e;
}
DiffViewEvent DiffViewEvent::line_selection_change(std::optional<DiffLineRange> range) {
    DiffViewEvent e;
    e.kind = Kind::LineSelectionChange;
    e.range = range;
    return e;
}
DiffViewEvent DiffViewEvent::file_toggle(DiffFile file) {
    DiffViewEvent e;
    e.kind = Kind::FileToggle;
    e.file = std::move(file);
    return e;
}
DiffViewEvent DiffViewEvent::scrolled(DiffScroll scroll) {
    DiffViewEvent e;
    e.kind = Kind::Scroll;
    e.scroll = scroll;
    return e;
}
DiffViewEvent DiffViewEvent::hunk_bounds_change(std::vector<DiffHunkBounds> bounds) {
    DiffViewEvent e;
    e.kind = Kind::HunkBoundsChange;
    e.hunk_bounds = std::move(bounds);
    return e;
}

std::vector<kiv_core::element::component::EventSpec> DiffViewEvent::spec(kiv_core::element::component::TsTypes&) {
    std::vector<kiv_core::element::component::EventSpec> rows;
    for (std::string_view name : DIFF_EVENT_NAMES) rows.push_back({"", std::string(name), "event", ""});
    return rows;
}

std::string_view DiffViewEvent::name() const { return DIFF_EVENT_NAMES[static_cast<uint8_t>(kind)]; }

tl::expected<JsOwned, std::string> DiffViewEvent::data_js(const JsHost& host) const {
    using kiv_core::element::value::to_js;
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    const JsRaw raw = object.raw();
    Result<void> r;
    switch (kind) {
        case Kind::Change: r = put_field(host, raw, "change", to_js(change, host)); break;
        case Kind::LineNumberPress: r = put_field(host, raw, "line", to_js(line, host)); break;
        case Kind::StatsChange: r = put_field(host, raw, "stats", to_js(stats, host)); break;
        case Kind::LineSelectionChange: r = put_field(host, raw, "range", to_js(range, host)); break;
        case Kind::FileToggle: r = put_field(host, raw, "file", to_js(file, host)); break;
        case Kind::Scroll:
            r = put_field(host, raw, "offset", to_js(scroll.offset, host));
            if (r) r = put_field(host, raw, "contentSize", to_js(scroll.content_size, host));
            if (r) r = put_field(host, raw, "size", to_js(scroll.size, host));
            break;
        case Kind::HunkBoundsChange: r = put_field(host, raw, "hunkBounds", to_js(hunk_bounds, host)); break;
    }
    if (!r) return tl::make_unexpected(std::move(r.error()));
    return object;
}

}  // namespace kiv_base::diff
