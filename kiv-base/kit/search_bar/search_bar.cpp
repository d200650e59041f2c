#include "kiv-base/kit/search_bar/search_bar.h"

#include "kiv-base/lib/bind_ref.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/prop.h"

namespace kiv_base::search_bar {

namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace host = kiv_core::element::host;
using kiv_core::ops::EventKind;

ElNode place(const Prop<std::optional<Slot>>& slot) {
    return flow::dynamic(flow::render_fn([slot]() -> flow::Elements {
        flow::Elements out;
        if (auto filled = slot.get()) out.push_back(builder::SlotElement(*filled).into_element());
        return out;
    }));
}

ElNode search_bar(SearchParts parts, SearchState state) {
    const auto field_label = [search = parts.label, list = parts.list_label] {
        auto own = search.get();
        return own ? own : list.get();
    };
    const Prop<bool> searchable = parts.searchable;
    ElNode bar = flow::when(searchable, [parts, state, field_label]() -> flow::Elements {
                     const Query query = state.query;
                     const Signal<bool> focused = state.focused;
                     const Stored<bool> enter_chose = state.enter_chose;
                     auto input = host::Input()
                                      .value([query] { return SharedString(query.get()); })
                                      .placeholder([placeholder = parts.placeholder] {
                                          return placeholder.get().value_or(SharedString());
                                      })
                                      .auto_focus(parts.auto_focus)
                                      .optional_label(field_label)
                                      .app_class(parts.field_class)
                                      .inline_style([style = parts.field_style] { return style(); })
                                      .on_focus([focused] { focused.set(true); })
                                      .on_blur([focused] { focused.set(false); })
                                      .on_change([query, enter_chose, announce = state.announce](
                                                     const std::string& text) {
                                          enter_chose.replace(false);
                                          query.keep(text);
                                          announce(text);
                                      });
                     ElNode field = std::move(input).into_element();
                     host::set(field, kiv_core::ops::Prop(kiv_core::ops::prop::SubmitBehavior{kiv_core::ops::SubmitBehavior::Submit}));
                     builder::listen<std::string>(field, EventKind::SubmitEditing,
                                                  [choose = state.choose, enter_chose](const std::string&) {
                                                      if (enter_chose.replace(false)) return;
                                                      choose();
                                                  },
                                                  kiv_core::element::events::text);
                     bind_ref(field, state.field_ref);
                     flow::Elements out;
                     out.push_back(builder::View()
                                       .app_class(parts.bar_class)
                                       .inline_style(parts.bar_style)
                                       .child(place(parts.prefix))
                                       .child(std::move(field))
                                       .child(place(parts.suffix))
                                       .into_element());
                     return out;
                 }).into_element();

    // A removed search field leaves no focus flag behind.
    reactive::create_effect([searchable, focused = state.focused] {
        if (!searchable.get()) reactive::untracked([&] { focused.set(false); });
    });
    return bar;
}

}  // namespace kiv_base::search_bar
