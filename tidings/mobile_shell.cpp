// The mobile layout: the list of the current source or the detail of the selected item, above a
// tab bar with one tab per source. Used off the desktop and in windows narrower than
// DESKTOP_MIN_WIDTH.

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "tidings/look.h"
#include "tidings/shells.h"

namespace tidings {

namespace {

namespace flow = kiv_core::element::flow;
using kiv_core::element::SharedString;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::host::Scroll;
using look::hex;
using look::styled;
using look::StyleKey;
using look::StyleRefinement;

}  // namespace

ElNode mobile_shell(const FeedState& state) {
    const FeedState s = state;
    return styled(View(),
                  [](StyleRefinement& r) {
                      look::fills(r);
                      r.env(StyleKey::PaddingTop, 0);
                  })
        .flex_col()
        .child(styled(View(), look::fills)
                   .flex_col()
                   .child(flow::when([s] { return !s.selected.get().has_value(); },
                                     [s] { return mobile_list(s); }))
                   .child(flow::dynamic(
                       flow::render_of([s]() -> std::vector<kiv_core::element::builder::AnyElement> {
                           // Rebuilt whenever the selection changes, so the screen shows the item
                           // selected now.
                           std::optional<FeedItem> item = s.selected.get();
                           if (!item) {
                               return {};
                           }
                           return {mobile_detail(s, std::move(*item))};
                       }))))
        .child(styled(View(),
                      [](StyleRefinement& r) {
                          look::number(r, StyleKey::BorderTopWidth, 1);
                          r.env(StyleKey::PaddingRight, 1);
                          r.env(StyleKey::PaddingLeft, 3);
                          r.env_plus(StyleKey::PaddingBottom, "safe-area-inset-bottom", false, 6);
                      })
                   .flex_row()
                   .items_center()
                   .bg(hex(look::WHITE))
                   .border_color(hex(look::HAIRLINE))
                   .child(mobile_tab(state, Source::First))
                   .child(mobile_tab(state, Source::Second)));
}

ElNode mobile_tab(const FeedState& state, Source source) {
    const Signal<Source> current = state.current_source;
    const std::string label = state.settings.label(source);
    return styled(View(), look::fills)
        .h(56)
        .flex_col()
        .items_center()
        .justify_center()
        .gap(4)
        .active([](StyleRefinement& r) { r.opacity(0.6f); })
        .on_press([state, source] { switch_source(state, source); })
        .child(View()
                   .w(26)
                   .h(26)
                   .rounded(8)
                   .items_center()
                   .justify_center()
                   .bg([current, source] {
                       return hex(current.get() == source ? look::accent(source) : look::BADGE_IDLE);
                   })
                   .child(Text(SharedString(look::first_character(label)))
                              .text_size(14)
                              .font_weight(700)
                              .text_color(hex(look::WHITE))))
        .child(Text(SharedString(label)).text_size(11).text_color([current, source] {
            return hex(current.get() == source ? look::accent(source) : look::SECONDARY);
        }));
}

ElNode mobile_list(const FeedState& state) {
    const FeedState s = state;
    auto title = [s] { return SharedString(s.settings.label(s.current_source.get())); };
    auto sync_line = [s] {
        return SharedString(s.loading.get() ? std::string(look::SYNCING)
                                            : look::last_synced(s.updated.get()));
    };
    return styled(View(), look::fills)
        .flex_col()
        .bg(hex(look::WHITE))
        .child(styled(View(),
                      [](StyleRefinement& r) {
                          look::keyword(r, StyleKey::JustifyContent, "space-between");
                          look::number(r, StyleKey::BorderBottomWidth, 1);
                      })
                   .flex_row()
                   .items_center()
                   .px(16)
                   .py(12)
                   .border_color(hex(look::HAIRLINE))
                   .child(styled(View(), look::fills)
                              .min_w(0)
                              .flex_col()
                              .gap(4)
                              .child(Text(title).text_size(20).font_weight(700))
                              .child(Text(sync_line).text_size(11).text_color(hex(look::SECONDARY))))
                   .child(styled(View(), [](StyleRefinement& r) { look::number(r, StyleKey::FlexShrink, 0); })
                              .w(48)
                              .h(48)
                              .rounded(8)
                              .bg(hex(look::HOVER))
                              .items_center()
                              .justify_center()
                              .active([](StyleRefinement& r) { r.opacity(0.6f); })
                              .on_press([s] { refresh_all(s); })
                              .child(glyph(look::REFRESH_GLYPH, 24, look::BLUE))))
        .child(feed_list(state));
}

ElNode mobile_detail(const FeedState& state, FeedItem item) {
    const Signal<std::optional<FeedItem>> selected = state.selected;
    const std::string label = state.settings.label(item.source);
    const std::string link = item.link.str();
    return styled(View(), look::fills)
        .flex_col()
        .bg(hex(look::WHITE))
        .child(styled(View(), [](StyleRefinement& r) { look::number(r, StyleKey::BorderBottomWidth, 1); })
                   .flex_row()
                   .items_center()
                   .gap(8)
                   .px(8)
                   .py(8)
                   .min_h(48)
                   .border_color(hex(look::HAIRLINE))
                   .child(View()
                              .w(48)
                              .h(48)
                              .rounded(8)
                              .items_center()
                              .justify_center()
                              .active([](StyleRefinement& r) { r.opacity(0.6f); })
                              .on_press([selected] { selected.set(std::nullopt); })
                              .child(glyph(look::BACK_GLYPH, 30, look::BLUE)))
                   .child(styled(View(), look::fills)
                              .flex_col()
                              .gap(4)
                              .child(Text(SharedString(item.title)).text_size(17).font_weight(700))
                              .child(glyph(look::meta_line(item, label), 12, look::SECONDARY))))
        .child(styled(Scroll(), look::fills)
                   .child(View().px(16).py(16).child(glyph(look::body_text(item), 16, look::PRIMARY))))
        .child(flow::when(look::web_link(link), [link] {
            return styled(View(),
                          [](StyleRefinement& r) {
                              look::length(r, StyleKey::MarginHorizontal, 16);
                              look::length(r, StyleKey::MarginBottom, 16);
                          })
                .h(48)
                .rounded(8)
                .bg(hex(look::BLUE))
                .items_center()
                .justify_center()
                .active([](StyleRefinement& r) { r.opacity(0.8f); })
                .on_press([link] { look::open_link(link); })
                .child(Text(SharedString(look::OPEN_ORIGINAL))
                           .text_size(16)
                           .font_weight(600)
                           .text_color(hex(look::WHITE)));
        }));
}

}  // namespace tidings
