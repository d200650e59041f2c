// The diff view component: its controller, its element tree and its method table, from the
// methods list. Each method runs on the controller; out-of-range hunks and gaps and
// unknown files are warnings, not errors of the call.

#include "kiv-base/diff/diff_view.h"

#include "kiv-base/diff/controller.h"
#include "kiv-base/diff/view.h"

#include "kiv-base/lib/method_rows.h"
#include "kiv-base/lib/methods_list.h"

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

using controller::Dv;
using kiv_core::geometry::Point;
using kiv_core::geometry::Points;

// Methods that answer declare a result; its script type text is left empty.
std::string dv_api_result(kiv_core::element::component::TsTypes&) { return std::string(); }

std::optional<double> dv_api_index(std::optional<uint32_t> index) {
    if (!index) return std::nullopt;
    return double(*index);
}

std::vector<DiffHunk> dv_api_hunks(const DiffViewApi& api) { return api.dv->hunks(); }

DiffStats dv_api_stats(const DiffViewApi& api) {
    DiffStats stats;
    for (const DiffHunk& h : api.dv->hunks()) {
        stats.added += h.new_lines;
        stats.deleted += h.old_lines;
        ++stats.hunks;
    }
    return stats;
}

void dv_api_go_to_hunk(const DiffViewApi& api, uint32_t index) { api.dv->go_to_hunk(index); }
void dv_api_revert_hunk(const DiffViewApi& api, uint32_t index) { api.dv->revert_hunk(index); }
void dv_api_accept_hunk(const DiffViewApi& api, uint32_t index) { api.dv->accept_hunk(index); }

void dv_api_expand(const DiffViewApi& api, uint32_t gap, std::optional<DiffExpand> how,
                   std::optional<uint32_t> lines) {
    api.dv->expand(gap, how.value_or(DiffExpand::All), lines.value_or(20));
}

void dv_api_expand_all(const DiffViewApi& api) { api.dv->expand_everything(); }
void dv_api_collapse_all(const DiffViewApi& api) { api.dv->collapse_everything(); }

std::optional<DiffLineRange> dv_api_selected_lines(const DiffViewApi& api) {
    return api.dv->selection.get_untracked();
}
void dv_api_set_selected_lines(const DiffViewApi& api, std::optional<DiffLineRange> range) {
    api.dv->set_selected_lines(range);
}
std::string dv_api_selected_text(const DiffViewApi& api) { return api.dv->selected_text(); }

std::optional<double> dv_api_next_hunk(const DiffViewApi& api) { return dv_api_index(api.dv->next_hunk()); }
std::optional<double> dv_api_previous_hunk(const DiffViewApi& api) {
    return dv_api_index(api.dv->previous_hunk());
}
std::optional<double> dv_api_current_hunk(const DiffViewApi& api) { return dv_api_index(api.dv->current()); }

std::vector<DiffFile> dv_api_files(const DiffViewApi& api) {
    controller::StateCell::Read st(*api.dv->state);
    return st->files.list();
}

void dv_api_scroll_to_file(const DiffViewApi& api, std::string path) { api.dv->scroll_to_file(path); }
void dv_api_collapse_file(const DiffViewApi& api, std::string path) {
    api.dv->set_file_collapsed(path, true);
}
void dv_api_expand_file(const DiffViewApi& api, std::string path) { api.dv->set_file_collapsed(path, false); }
void dv_api_toggle_file(const DiffViewApi& api, std::string path) {
    api.dv->set_file_collapsed(path, std::nullopt);
}

std::vector<DiffHunkBounds> dv_api_hunk_bounds(const DiffViewApi& api) { return api.dv->hunk_bounds(); }

Point<Points> dv_api_scroll_offset(const DiffViewApi& api) {
    return Point<Points>{Points(0), Points(api.dv->scroll_y.get_untracked())};
}
void dv_api_set_scroll_offset(const DiffViewApi& api, Point<Points> offset) {
    api.dv->set_scroll_offset(offset.y.value);
}

}  // namespace

// X("scriptName", body, result, ("argument", type text)...), as in lib/methods_list.h.
#define KIV_DIFF_VIEW_METHODS(X)                                                                      \
    X("hunks", dv_api_hunks, &dv_api_result)                                                          \
    X("stats", dv_api_stats, &dv_api_result)                                                          \
    X("goToHunk", dv_api_go_to_hunk, nullptr, ("index", nullptr))                                     \
    X("revertHunk", dv_api_revert_hunk, nullptr, ("index", nullptr))                                  \
    X("acceptHunk", dv_api_accept_hunk, nullptr, ("index", nullptr))                                  \
    X("expand", dv_api_expand, nullptr, ("gap", nullptr), ("direction", nullptr), ("lines", nullptr)) \
    X("expandAll", dv_api_expand_all, nullptr)                                                        \
    X("collapseAll", dv_api_collapse_all, nullptr)                                                    \
    X("selectedLines", dv_api_selected_lines, &dv_api_result)                                         \
    X("setSelectedLines", dv_api_set_selected_lines, nullptr, ("range", nullptr))                     \
    X("selectedText", dv_api_selected_text, &dv_api_result)                                           \
    X("nextHunk", dv_api_next_hunk, &dv_api_result)                                                   \
    X("previousHunk", dv_api_previous_hunk, &dv_api_result)                                           \
    X("currentHunk", dv_api_current_hunk, &dv_api_result)                                             \
    X("files", dv_api_files, &dv_api_result)                                                          \
    X("scrollToFile", dv_api_scroll_to_file, nullptr, ("path", nullptr))                              \
    X("collapseFile", dv_api_collapse_file, nullptr, ("path", nullptr))                               \
    X("expandFile", dv_api_expand_file, nullptr, ("path", nullptr))                                   \
    X("toggleFile", dv_api_toggle_file, nullptr, ("path", nullptr))                                   \
    X("hunkBounds", dv_api_hunk_bounds, &dv_api_result)                                               \
    X("scrollOffset", dv_api_scroll_offset, &dv_api_result)                                           \
    X("setScrollOffset", dv_api_set_scroll_offset, nullptr, ("offset", nullptr))

KIV_METHODS_DEFINE(DiffViewApi, KIV_DIFF_VIEW_METHODS)

}  // namespace kiv_base::diff
