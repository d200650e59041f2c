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

std::optional<uint8_t> overview_lane_of(const State& s, uint64_t index) {
    if (index >= s.decorations.size() || !s.decorations[size_t(index)].overview_ruler) return std::nullopt;
    return static_cast<uint8_t>(s.decorations[size_t(index)].overview_ruler->lane);
}

ElNode overview_mark(const Ed& ed, reactive::ReadSignal<rows::RulerMark> mark) {
    const reactive::Memo<RulerPlace> place = reactive::computed([ed, mark] {
        const auto rows = mark.get().rows;
        const float track = ed.viewport.get().height.value;
        const float content = rows_height(ed);
        const float h = ed.with_state([](const State& s) { return s.font.line_height; });
        return ruler_place_in(track, content, h, size_t(rows.first), size_t(rows.second));
    });
    const reactive::Memo<RulerLane> lane = reactive::computed([ed, mark] {
        (void)ed.content_rev.get();
        const uint64_t index = mark.get().decoration;
        return ruler_lane(ed.with_state([index](const State& s) { return overview_lane_of(s, index); }));
    });
    const uint64_t index = mark.get_untracked().decoration;
    return View()
        .absolute()
        .left([lane] { return Length(DefiniteLength::fraction(lane.get().left)); })
        .w([lane] { return Length(DefiniteLength::fraction(lane.get().width)); })
        .top([place] { return Length(Points(place.get().top)); })
        .h([place] { return Length(Points(place.get().height)); })
        .bg([] { return theme::current()->foreground; })
        .app_class([ed, index]() -> std::optional<SharedString> {
            (void)ed.content_rev.get();
            return ed.with_state([index](const State& s) -> std::optional<SharedString> {
                if (index >= s.decorations.size() || !s.decorations[size_t(index)].overview_ruler) return std::nullopt;
                return s.decorations[size_t(index)].overview_ruler->class_name;
            });
        })
        .inline_style([ed, index]() -> Style {
            (void)ed.content_rev.get();
            return ed.with_state([index](const State& s) -> Style {
                if (index >= s.decorations.size() || !s.decorations[size_t(index)].overview_ruler) return Style();
                return s.decorations[size_t(index)].overview_ruler->style.value_or(Style());
            });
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
    const reactive::Memo<std::vector<rows::RulerMark>> marks = reactive::computed([ed] {
        (void)ed.layout_rev.get();
        (void)ed.content_rev.get();
        return ed.with_state([](const State& s) { return s.overview_ruler_marks(); });
    });
    return flow::dynamic(flow::render_fn([ed, shown, marks]() -> std::vector<ElNode> {
        if (!shown.get()) return {};
        auto list = flow::each(
            marks, [](const rows::RulerMark& m) { return m.decoration; },
            [ed](reactive::ReadSignal<rows::RulerMark> m, reactive::ReadSignal<size_t>) { return overview_mark(ed, m); });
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
