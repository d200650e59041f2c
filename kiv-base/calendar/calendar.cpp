#include "kiv-base/calendar/calendar.h"

#include "kiv-base/calendar/view.h"
#include "kiv-base/lib/controlled.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/platform/environment.h"

#include <memory>
#include <utility>

namespace kiv_base::calendar {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
using kiv_core::element::JsIn;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::PropKind;

}  // namespace

PropSpec item_renderer_row(const char* name) {
    PropSpec row;
    row.ts = "(entry: CalendarEntry) => JSX.Element";
    row.name = name;
    row.kind = PropKind::Render;
    const std::string_view prop = name;
    row.decode = [prop](JsIn in) -> tl::expected<AnyValue, PropError> {
        if (in.is_nullish()) return AnyValue::of<std::optional<ItemRenderer>>(std::nullopt);
        if (in.kind() != js::JsKind::Function) return tl::make_unexpected(in.expected("a function"));
        return AnyValue::of<std::optional<ItemRenderer>>(
            ItemRenderer::script(kiv_core::element::renderer::decoding(), prop));
    };
    return row;
}

KIV_PROPS_DEFINE(CalendarProps, KIV_CALENDAR_PROPS)

KIV_EVENTS_DEFINE(CalendarEvent, KIV_CALENDAR_EVENTS)

GridProps grid_props(const CalendarProps& p) {
    return GridProps{p.number_of_months, p.first_day_of_week, p.disabled_matcher,
                     p.year_range,       p.previous_accessibility_label, p.next_accessibility_label,
                     p.header_class,     p.header_style,      p.body_class,
                     p.body_style,       p.month_class,       p.month_style,
                     p.row_class,        p.row_style,         p.item_class,
                     p.item_style,       p.render_item};
}

ElNode Calendar::view(Props& props, uint32_t emitter) {
    const bool range_at_start = props.range.get_untracked();
    const auto value = kiv_base::Controlled<Date, CalendarValue>::make(
        props.value, props.default_value.get_untracked().formed(range_at_start));
    const Prop<bool> range = props.range;
    const Memo<Date> effective =
        reactive::computed([value, range] { return value.get().formed(range.get()); });
    const Day now = today();
    const bool cells = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const Grid grid = Grid::make(grid_props(props), effective.get_untracked(), now, cells);
    grid.follow(effective);
    OnChange on_change = [value, emitter](const Date& picked) {
        value.keep(picked);
        reactive::emit(emitter, std::make_unique<CalendarEvent>(picked));
    };
    CalendarTree tree = calendar_view(grid, std::move(on_change));
    return kiv_core::element::builder::View().child(std::move(tree.header)).child(std::move(tree.body)).into_element();
}

}  // namespace kiv_base::calendar
