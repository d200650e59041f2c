#include "tidings/app.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "tidings/feed.h"
#include "tidings/look.h"
#include "tidings/shells.h"

namespace tidings {

namespace ambient = kiv_core::element::ambient;

bool mobile_layout() { return !ambient::is_desktop() || ambient::window().width.value < DESKTOP_MIN_WIDTH; }

bool desktop_layout() { return !mobile_layout(); }

kiv_core::element::builder::ElNode App::view(Props&, uint32_t) {
    namespace flow = kiv_core::element::flow;
    using kiv_core::element::builder::View;

    const FeedState state = FeedState::create(FeedSettings::from_environment());
    refresh_all(state);
    // Runs under this scope until it is disposed; the handle is not needed to keep it.
    ambient::set_interval(kiv_core::time::Duration::from_secs(REFRESH_INTERVAL_SECONDS),
                          [state] { refresh_all(state); });
    const Signal<std::optional<FeedItem>> selected = state.selected;
    ambient::on_back_press([selected] {
        if (!selected.get_untracked()) {
            return false;
        }
        selected.set(std::nullopt);
        return true;
    });

    const Condition show_list(std::make_shared<std::function<bool()>>(
        [selected] { return wide_window() || !selected.get().has_value(); }));
    const Condition show_detail(std::make_shared<std::function<bool()>>(
        [selected] { return wide_window() || selected.get().has_value(); }));
    return look::styled(View(), look::fills)
        .flex_col()
        .bg(look::hex(look::PAGE))
        .text_color(look::hex(look::PRIMARY))
        .child(flow::when(mobile_layout, [state] { return mobile_shell(state); }))
        .child(flow::when(desktop_layout, [state, show_list, show_detail] {
            return desktop_shell(state, show_list, show_detail);
        }));
}

}  // namespace tidings
