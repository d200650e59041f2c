// The overview ruler strip and its keyed marks.

#include "kiv-base/editor/view/overview.h"

#include "kiv-base/editor/view/geometry.h"
#include "kiv-base/editor/view/part.h"
#include "kiv-base/editor/view/rows.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/geometry/units.h"

#include <vector>

namespace kiv_base::editor::view {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace flow = kiv_core::element::flow;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::View;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;

// One mark of the strip with its decoration's ruler part, as the derived list holds it: the keyed
// list writes each mark's new entry into its view, and an entry equal to the last one wakes
// nothing, so a change to one decoration updates that mark alone.
struct OverviewEntry {
    rows::RulerMark mark;
    std::optional<data::EditorOverviewRulerMark> look;
    bool operator==(const OverviewEntry&) const = default;
};

std::vector<OverviewEntry> overview_entries(const State& s) {
    std::vector<rows::RulerMark> marks = s.overview_ruler_marks();
    std::vector<OverviewEntry> out;
    out.reserve(marks.size());
    for (const rows::RulerMark& m : marks) {
        OverviewEntry e{m, std::nullopt};
        if (m.decoration < s.decorations.size()) e.look = s.decorations[size_t(m.decoration)].overview_ruler;
        out.push_back(std::move(e));
    }
    return out;
}

ElNode overview_mark(const Ed& ed, reactive::ReadSignal<OverviewEntry> entry) {
    const reactive::Memo<std::pair<uint64_t, uint64_t>> rows = reactive::computed([entry] { return entry.get().mark.rows; });
    const reactive::Memo<RulerPlace> place = reactive::computed([ed, rows] {
        const auto r = rows.get();
        const float track = ed.viewport.get().height.value;
        const float content = rows_height(ed);
        const float h = ed.with_state([](const State& s) { return s.font.line_height; });
        return ruler_place_in(track, content, h, size_t(r.first), size_t(r.second));
    });
    const reactive::Memo<std::optional<data::EditorOverviewRulerMark>> look =
        reactive::computed([entry] { return entry.get().look; });
    const reactive::Memo<RulerLane> lane = reactive::computed([look] {
        const auto l = look.get();
        return ruler_lane(l ? std::optional<uint8_t>(static_cast<uint8_t>(l->lane)) : std::nullopt);
    });
    return View()
        .test_id("editor-overview-mark")
        .absolute()
        .left([lane] { return Length(DefiniteLength::fraction(lane.get().left)); })
        .w([lane] { return Length(DefiniteLength::fraction(lane.get().width)); })
        .top([place] { return Length(Points(place.get().top)); })
        .h([place] { return Length(Points(place.get().height)); })
        .bg([] { return theme::current()->foreground; })
        .app_class([look]() -> std::optional<SharedString> {
            const auto l = look.get();
            return l ? l->class_name : std::nullopt;
        })
        .inline_style([look]() -> Style {
            const auto l = look.get();
            return l && l->style ? *l->style : Style();
        })
        .into_element();
}

}  // namespace

ElNode overview_ruler(const Ed& ed) {
    const reactive::Memo<bool> shown = reactive::computed([ed] {
        (void)ed.content_rev.get();
        return ed.with_state([](const State& s) {
            for (const auto& d : s.decorations)
                if (d.overview_ruler) return true;
            return false;
        });
    });
    // Derived once per change of the text, its layout or the marks; the keyed list diffs it.
    const reactive::Memo<std::vector<OverviewEntry>> marks = reactive::computed([ed] {
        (void)ed.layout_rev.get();
        (void)ed.content_rev.get();
        return ed.with_state([](const State& s) { return overview_entries(s); });
    });
    return flow::dynamic(flow::render_fn([ed, shown, marks]() -> std::vector<ElNode> {
        if (!shown.get()) return {};
        auto list = flow::each(
            marks, [](const OverviewEntry& e) { return e.mark.decoration; },
            [ed](reactive::ReadSignal<OverviewEntry> e, reactive::ReadSignal<size_t>) { return overview_mark(ed, e); });
        return {part(View()
                         .absolute()
                         .top(Points(0))
                         .bottom(Points(0))
                         .right(Points(0))
                         .w(Points(14))
                         .pointer_events(kiv_core::props::PointerEvents::None)
                         .child(std::move(list)),
                     ed.props.classes, ed.props.styles, parts::EditorPart::OverviewRuler)
                    .into_element()};
    }));
}

}  // namespace kiv_base::editor::view
