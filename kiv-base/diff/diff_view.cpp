// The diff view component: its controller, its element tree and its method table. Each method
// decodes its arguments in order, then runs on the controller; out-of-range hunks and gaps and
// unknown files are warnings, not errors of the call.

#include "kiv-base/diff/diff_view.h"

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/view.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/geometry/js_value.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv_base::diff {

kiv_core::element::builder::ElNode DiffView::view(Props& props, uint32_t emitter) {
    const controller::Dv dv = controller::Dv::make(props, emitter);
    kiv_core::element::reactive::register_api(emitter, DiffViewApi{std::make_shared<const controller::Dv>(dv)});
    return view::render(dv);
}

namespace {

namespace component = kiv_core::element::component;
namespace call = kiv_core::element::call;
namespace reactive = kiv_core::element::reactive;
using component::MethodArgDecl;
using component::MethodOp;
using component::MethodResult;
using component::method_op;
using controller::Dv;
using kiv_core::element::Thrown;
using kiv_core::element::class_::arg;
using kiv_core::element::js::JsHost;
using DvCall = tl::expected<MethodOp, Thrown>;
using kiv_core::geometry::Point;
using kiv_core::geometry::Points;

// Methods that answer declare a result; its script type text is left empty.
std::string dv_api_result(component::TsTypes&) { return std::string(); }

constexpr MethodArgDecl DV_API_INDEX[] = {{"index", nullptr, false}};
constexpr MethodArgDecl DV_API_EXPAND[] = {{"gap", nullptr, false}, {"direction", nullptr, true}, {"lines", nullptr, true}};
constexpr MethodArgDecl DV_API_RANGE[] = {{"range", nullptr, true}};
constexpr MethodArgDecl DV_API_PATH[] = {{"path", nullptr, false}};
constexpr MethodArgDecl DV_API_OFFSET[] = {{"offset", nullptr, false}};

// A body that answers nothing.
template <class F>
MethodOp dv_api_do(F body) {
    return method_op<DiffViewApi>([body = std::move(body)](DiffViewApi& api) -> MethodResult {
        body(*api.dv);
        return call::to_js_nothing();
    });
}

// A body whose result encodes itself.
template <class F>
MethodOp dv_api_answer(F body) {
    return method_op<DiffViewApi>(
        [body = std::move(body)](DiffViewApi& api) -> MethodResult { return call::to_js_box(body(*api.dv)); });
}

template <void (Dv::*Op)(uint32_t) const>
DvCall dv_api_hunk_op(const JsHost& host, std::string_view name) {
    auto index = arg<uint32_t>(host, 0, name, "index");
    if (!index) return tl::make_unexpected(std::move(index.error()));
    return dv_api_do([index = *index](const Dv& dv) { (dv.*Op)(index); });
}

DvCall dv_api_hunks(const JsHost&) {
    return dv_api_answer([](const Dv& dv) { return dv.hunks(); });
}

DvCall dv_api_stats(const JsHost&) {
    return dv_api_answer([](const Dv& dv) {
        DiffStats stats;
        for (const DiffHunk& h : dv.hunks()) {
            stats.added += h.new_lines;
            stats.deleted += h.old_lines;
            ++stats.hunks;
        }
        return stats;
    });
}

DvCall dv_api_go_to_hunk(const JsHost& host) { return dv_api_hunk_op<&Dv::go_to_hunk>(host, "goToHunk"); }
DvCall dv_api_revert_hunk(const JsHost& host) { return dv_api_hunk_op<&Dv::revert_hunk>(host, "revertHunk"); }
DvCall dv_api_accept_hunk(const JsHost& host) { return dv_api_hunk_op<&Dv::accept_hunk>(host, "acceptHunk"); }

DvCall dv_api_expand(const JsHost& host) {
    auto gap = arg<uint32_t>(host, 0, "expand", "gap");
    if (!gap) return tl::make_unexpected(std::move(gap.error()));
    auto how = arg<std::optional<DiffExpand>>(host, 1, "expand", "direction");
    if (!how) return tl::make_unexpected(std::move(how.error()));
    auto lines = arg<std::optional<uint32_t>>(host, 2, "expand", "lines");
    if (!lines) return tl::make_unexpected(std::move(lines.error()));
    return dv_api_do([gap = *gap, how = how->value_or(DiffExpand::All), lines = lines->value_or(20)](const Dv& dv) {
        dv.expand(gap, how, lines);
    });
}

DvCall dv_api_expand_all(const JsHost&) {
    return dv_api_do([](const Dv& dv) { dv.expand_everything(); });
}

DvCall dv_api_collapse_all(const JsHost&) {
    return dv_api_do([](const Dv& dv) { dv.collapse_everything(); });
}

DvCall dv_api_selected_lines(const JsHost&) {
    return dv_api_answer([](const Dv& dv) { return dv.selection.get_untracked(); });
}

DvCall dv_api_set_selected_lines(const JsHost& host) {
    auto range = arg<std::optional<DiffLineRange>>(host, 0, "setSelectedLines", "range");
    if (!range) return tl::make_unexpected(std::move(range.error()));
    return dv_api_do([range = *range](const Dv& dv) { dv.set_selected_lines(range); });
}

DvCall dv_api_selected_text(const JsHost&) {
    return dv_api_answer([](const Dv& dv) { return dv.selected_text(); });
}

std::optional<double> dv_api_index(std::optional<uint32_t> index) {
    if (!index) return std::nullopt;
    return double(*index);
}

DvCall dv_api_next_hunk(const JsHost&) {
    return dv_api_answer([](const Dv& dv) { return dv_api_index(dv.next_hunk()); });
}

DvCall dv_api_previous_hunk(const JsHost&) {
    return dv_api_answer([](const Dv& dv) { return dv_api_index(dv.previous_hunk()); });
}

DvCall dv_api_current_hunk(const JsHost&) {
    return dv_api_answer([](const Dv& dv) { return dv_api_index(dv.current()); });
}

DvCall dv_api_files(const JsHost&) {
    return dv_api_answer([](const Dv& dv) {
        controller::StateCell::Read st(*dv.state);
        return st->files.list();
    });
}

DvCall dv_api_scroll_to_file(const JsHost& host) {
    auto path = arg<std::string>(host, 0, "scrollToFile", "path");
    if (!path) return tl::make_unexpected(std::move(path.error()));
    return dv_api_do([path = std::move(*path)](const Dv& dv) { dv.scroll_to_file(path); });
}

template <int Mode>
DvCall dv_api_file_op(const JsHost& host, std::string_view name) {
    auto path = arg<std::string>(host, 0, name, "path");
    if (!path) return tl::make_unexpected(std::move(path.error()));
    return dv_api_do([path = std::move(*path)](const Dv& dv) {
        dv.set_file_collapsed(path, Mode == 0 ? std::optional<bool>(true)
                                    : Mode == 1 ? std::optional<bool>(false)
                                                : std::nullopt);
    });
}

DvCall dv_api_collapse_file(const JsHost& host) { return dv_api_file_op<0>(host, "collapseFile"); }
DvCall dv_api_expand_file(const JsHost& host) { return dv_api_file_op<1>(host, "expandFile"); }
DvCall dv_api_toggle_file(const JsHost& host) { return dv_api_file_op<2>(host, "toggleFile"); }

DvCall dv_api_hunk_bounds(const JsHost&) {
    return dv_api_answer([](const Dv& dv) { return dv.hunk_bounds(); });
}

DvCall dv_api_scroll_offset(const JsHost&) {
    return dv_api_answer([](const Dv& dv) { return Point<Points>{Points(0), Points(dv.scroll_y.get_untracked())}; });
}

DvCall dv_api_set_scroll_offset(const JsHost& host) {
    auto offset = arg<Point<Points>>(host, 0, "setScrollOffset", "offset");
    if (!offset) return tl::make_unexpected(std::move(offset.error()));
    return dv_api_do([y = offset->y.value](const Dv& dv) { dv.set_scroll_offset(y); });
}

}  // namespace

const component::Method DiffViewApi::METHODS[22] = {
    {"hunks", "", {}, nullptr, &dv_api_hunks, &dv_api_result},
    {"stats", "", {}, nullptr, &dv_api_stats, &dv_api_result},
    {"goToHunk", "", DV_API_INDEX, nullptr, &dv_api_go_to_hunk, nullptr},
    {"revertHunk", "", DV_API_INDEX, nullptr, &dv_api_revert_hunk, nullptr},
    {"acceptHunk", "", DV_API_INDEX, nullptr, &dv_api_accept_hunk, nullptr},
    {"expand", "", DV_API_EXPAND, nullptr, &dv_api_expand, nullptr},
    {"expandAll", "", {}, nullptr, &dv_api_expand_all, nullptr},
    {"collapseAll", "", {}, nullptr, &dv_api_collapse_all, nullptr},
    {"selectedLines", "", {}, nullptr, &dv_api_selected_lines, &dv_api_result},
    {"setSelectedLines", "", DV_API_RANGE, nullptr, &dv_api_set_selected_lines, nullptr},
    {"selectedText", "", {}, nullptr, &dv_api_selected_text, &dv_api_result},
    {"nextHunk", "", {}, nullptr, &dv_api_next_hunk, &dv_api_result},
    {"previousHunk", "", {}, nullptr, &dv_api_previous_hunk, &dv_api_result},
    {"currentHunk", "", {}, nullptr, &dv_api_current_hunk, &dv_api_result},
    {"files", "", {}, nullptr, &dv_api_files, &dv_api_result},
    {"scrollToFile", "", DV_API_PATH, nullptr, &dv_api_scroll_to_file, nullptr},
    {"collapseFile", "", DV_API_PATH, nullptr, &dv_api_collapse_file, nullptr},
    {"expandFile", "", DV_API_PATH, nullptr, &dv_api_expand_file, nullptr},
    {"toggleFile", "", DV_API_PATH, nullptr, &dv_api_toggle_file, nullptr},
    {"hunkBounds", "", {}, nullptr, &dv_api_hunk_bounds, &dv_api_result},
    {"scrollOffset", "", {}, nullptr, &dv_api_scroll_offset, &dv_api_result},
    {"setScrollOffset", "", DV_API_OFFSET, nullptr, &dv_api_set_scroll_offset, nullptr},
};

}  // namespace kiv_base::diff
