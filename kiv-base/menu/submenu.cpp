#include "kiv-base/menu/submenu.h"

#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/kit/popup/anchored.h"
#include "kiv-base/kit/popup/presence.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/menu/context.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

#include <algorithm>
#include <array>
#include <memory>

namespace kiv_base::menu {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace events = kiv_core::element::events;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
using kiv_base::popup::PopupPresence;
using kiv_core::element::component::EventSpec;
using kiv_core::element::host::Overlay;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::EventKind;
using Reason = OpenChangeReason;

KIV_PROPS_DEFINE(SubmenuProps, KIV_SUBMENU_PROPS)

KIV_EVENTS_DEFINE(SubmenuEvent, KIV_SUBMENU_EVENTS)

namespace {

enum class SubmenuKey : uint8_t { Open, Back };
constexpr std::array<keys::Entry<SubmenuKey>, 4> SUBMENU_KEYS = {{
    {"right", false, SubmenuKey::Open},
    {"enter", false, SubmenuKey::Open},
    {"space", false, SubmenuKey::Open},
    {"left", false, SubmenuKey::Back},
}};

flow::Elements slot_element(const Prop<std::optional<Slot>>& slot) {
    flow::Elements out;
    if (const auto s = slot.get()) out.push_back(s->element());
    return out;
}

// Closes the submenu when its trigger row has scrolled out of its level's container.
ambient::Async<ambient::Unit> scrolled_out(ElementRef row, ElementRef container, Signal<std::optional<uint32_t>> highlight,
                                           uint32_t level) {
    auto row_answer = row.measure();
    auto box_answer = container.measure();
    const auto r = co_await row_answer;
    const auto box = co_await box_answer;
    if (!r || !box) co_return;
    const float top = r->page_y - box->page_y;
    if (!(top + r->height <= 0) && !(top >= box->height)) co_return;
    // No reason is stamped: the submenu reports nothing for this close.
    if (highlight.get_untracked() == std::optional<uint32_t>(level)) highlight.set(std::nullopt);
    co_return;
}

}  // namespace

ElNode Submenu::view(Props& props, uint32_t emitter) {
    using builder::View;
    const std::optional<MenuContext> found = reactive::use_context<MenuContext>();
    const auto trigger = props.trigger;
    if (!found)
        return View().child(flow::dynamic(flow::render_fn([trigger] { return slot_element(trigger); }))).into_element();
    const MenuContext parent = *found;
    const uint32_t level = parent.levels.with([](uint32_t& n) { return ++n; });
    const Memo<bool> parent_open = parent.open;
    const Signal<std::optional<uint32_t>> parent_highlight = parent.highlight;
    const Memo<bool> desktop_open = reactive::computed(
        [parent_open, parent_highlight, level] { return parent_open.get() && parent_highlight.get() == level; });
    const PopupPresence presence = PopupPresence::make(
        [desktop_open] { return desktop_open.get(); },
        popup::StateLooks{parent.popup_class, parent.popup_style, parent.popup_starting_class,
                          parent.popup_starting_style, parent.popup_ending_class, parent.popup_ending_style});
    const Signal<std::vector<uint32_t>> open_path = parent.open_path;
    const Memo<bool> is_open =
        parent.sheet ? reactive::computed([parent_open, open_path, level] {
            return parent_open.get() && open_path.with([level](const std::vector<uint32_t>& path) {
                       return std::find(path.begin(), path.end(), level) != path.end();
                   });
        })
                     : desktop_open;
    const Why why = parent.why;
    const Stored<bool> reported = reactive::stored(false);
    const Stored<uint64_t> reported_count = reactive::stored(why.stamped.get().first);
    const auto report_change = [is_open, reported, reported_count, why, emitter] {
        const bool now = is_open.get_untracked();
        if (now == reported.get()) return;
        reported.replace(now);
        const auto [count, reason] = why.stamped.get();
        if (reported_count.replace(count) == count) return;
        reactive::emit(emitter, std::make_unique<SubmenuEvent>(now, reason));
    };
    why.add(level, std::make_shared<const std::function<void(bool)>>([is_open, report_change](bool closing) {
        if (closing && is_open.get_untracked()) return;
        report_change();
    }));
    reactive::create_effect([is_open, why, level, report_change] {
        const bool now = is_open.get();
        reactive::untracked([&] {
            if (now) why.report_closings(level);
            report_change();
        });
    });

    const ElementRef trigger_row = ambient::element_ref();
    const auto close_to_trigger = std::make_shared<const std::function<void()>>([why, parent_highlight, trigger_row] {
        why.stamp(Reason::Cancel);
        parent_highlight.set(std::nullopt);
        trigger_row.focus();
    });
    const Signal<std::optional<uint32_t>> panel_highlight = Signal<std::optional<uint32_t>>::new_(std::nullopt);
    MenuContext own = parent;
    own.highlight = panel_highlight;
    own.open = is_open;
    own.panel = presence.element_ref;
    own.back = parent.sheet ? nullptr : close_to_trigger;
    own.level = level;
    reactive::provide_context(own);

    const auto disabled = props.disabled;
    const auto children = props.children;
    const Items items = parent.items;

    if (parent.sheet) {
        const auto back = props.back;
        const uint32_t parent_level = parent.level;
        auto shown_here = [open_path, parent_level] {
            return open_path.with([](const std::vector<uint32_t>& path) { return path.empty() ? 0u : path.back(); }) ==
                   parent_level;
        };
        auto contains = [open_path, level] {
            return open_path.with([level](const std::vector<uint32_t>& path) {
                return std::find(path.begin(), path.end(), level) != path.end();
            });
        };
        auto last_is_own = [open_path, level] {
            return open_path.with([level](const std::vector<uint32_t>& path) { return !path.empty() && path.back() == level; });
        };
        ElNode row = flow::when(shown_here, [trigger, disabled, why, open_path, level]() -> flow::Elements {
                         flow::Elements out;
                         const auto slot = trigger.get();
                         if (!slot) return out;
                         out.push_back(builder::SlotElement(*slot)
                                           .role(AccessibilityRole::Menuitem)
                                           .on_press([disabled, why, open_path, level] {
                                               if (disabled.get_untracked()) return;
                                               why.stamp(Reason::TriggerPress);
                                               open_path.update([level](std::vector<uint32_t>& path) { path.push_back(level); });
                                           })
                                           .into_element());
                         return out;
                     }).into_element();
        // The submenu's items stay built (a component's children are placed once) and hide
        // themselves while their level is not on show; the box holding them hides while the
        // submenu is closed.
        auto content = View().style_when([contains] { return !contains(); }, [](kiv_core::element::style::StyleRefinement& r) {
            setters::keyword(r, kiv_core::style::StyleKey::Display, "none");
        });
        content.node().children.push_back(flow::when(last_is_own, [back, why, open_path]() -> flow::Elements {
                                  flow::Elements head;
                                  const auto slot = back.get();
                                  if (!slot) return head;
                                  head.push_back(builder::SlotElement(*slot)
                                                     .on_press([why, open_path] {
                                                         why.stamp(Reason::Cancel);
                                                         open_path.update([](std::vector<uint32_t>& path) {
                                                             if (!path.empty()) path.pop_back();
                                                         });
                                                     })
                                                     .into_element());
                                  return head;
                              }).into_element());
        content.node().children.push_back(kiv_core::element::prop::into_element(children));
        return View().child(std::move(row)).child(std::move(content)).into_element();
    }

    const uint64_t entry_id = items.add(trigger_row, parent.level, disabled);
    const Signal<bool> focused = Signal<bool>::new_(false);
    items.bind_keys(entry_id, focused, parent_open);
    const auto parent_back = parent.back;
    keys::bind(reactive::computed([focused, parent_open] { return focused.get() && parent_open.get(); }),
               keys::When::NotEditing, false, std::span<const keys::Entry<SubmenuKey>>(SUBMENU_KEYS),
               [disabled, parent_highlight, why, level, items, parent_back](SubmenuKey key) {
                   if (key == SubmenuKey::Back) {
                       if (parent_back) (*parent_back)();
                       return;
                   }
                   if (disabled.get_untracked()) return;
                   if (parent_highlight.get_untracked() != std::optional<uint32_t>(level)) {
                       why.stamp(Reason::TriggerPress);
                       parent_highlight.set(level);
                   }
                   items.focus_first(level);
               });
    const Stored<bool> focus_within = reactive::stored(false);
    const ElementRef panel_ref = presence.element_ref;
    ambient::watch_focus([panel_ref] { return panel_ref.node(); }, [focus_within](bool in) { focus_within.replace(in); });

    // The row's listeners and accessibility, the same on both of its forms.
    const auto dress = [=](auto element) {
        const auto open_by = [disabled, parent_highlight, why, level](Reason reason) {
            if (disabled.get_untracked() || parent_highlight.get_untracked() == std::optional<uint32_t>(level)) return;
            why.stamp(reason);
            parent_highlight.set(level);
        };
        return std::move(element)
            .role(AccessibilityRole::Menuitem)
            .accessibility_state([parent_highlight, level] {
                kiv_core::ops::AccessibilityState s;
                s.has_popup = true;
                s.expanded = parent_highlight.get() == std::optional<uint32_t>(level);
                return s;
            })
            .on_focus([focused, parent_highlight, why, level] {
                focused.set(true);
                const auto open = parent_highlight.get_untracked();
                if (!open || *open == level) return;
                why.stamp(Reason::Focus);
                parent_highlight.set(std::nullopt);
            })
            .on_blur([focused] { focused.set(false); })
            .on_mouse_enter([open_by] { open_by(Reason::Hover); })
            .on_mouse_move([disabled, items, entry_id, trigger_row] {
                if (!disabled.get_untracked()) items.point(entry_id, trigger_row);
            })
            .on_mouse_leave([items, entry_id, trigger_row] {
                if (items.pointed() != std::optional<uint64_t>(entry_id)) return;
                items.set_pointed(std::nullopt);
                if (items.active().get_untracked() == std::optional<uint64_t>(entry_id)) trigger_row.blur();
            })
            .on_press([open_by, items, level](const kiv_core::ops::PressEvent& e) {
                open_by(Reason::TriggerPress);
                // Enter and Space on the focused row reach it as a press without clicks: they move
                // focus into the submenu as the open keys do.
                if (e.click_count == 0) items.focus_first(level);
            });
    };

    ElNode row;
    if (ambient::idiom() == kiv_core::platform::Idiom::Terminal) {
        auto view = View().flex_row();
        bind_ref(view.node(), trigger_row);
        row = dress(std::move(view))
                  .child(View()
                             .style_with([](kiv_core::element::style::StyleRefinement& r) {
                                 setters::number(r, kiv_core::style::StyleKey::FlexGrow,
                                                 kiv_core::element::reactive::Reactive<float>(1.0f));
                             })
                             .child(flow::dynamic(flow::render_fn([trigger] { return slot_element(trigger); }))))
                  .child(builder::Text(kiv_core::element::SharedString(" \u203A"))
                             .text_color([] { return theme::current()->muted_foreground; }))
                  .into_element();
    } else {
        row = flow::dynamic(flow::render_fn([trigger, dress, trigger_row] {
            flow::Elements out;
            const auto slot = trigger.get();
            if (!slot) return out;
            auto element = dress(builder::SlotElement(*slot));
            bind_ref(element.node(), trigger_row);
            out.push_back(std::move(element).into_element());
            return out;
        }));
    }

    // The scroll-out check: while open, every scroll of the parent level measures the row again.
    const uint32_t parent_level = parent.level;
    reactive::create_effect([desktop_open, items, parent_level, trigger_row, parent_highlight, level] {
        if (!desktop_open.get()) return;
        const std::optional<LevelScroll> scroll = reactive::untracked([&] { return items.scroll_of(parent_level); });
        if (!scroll) return;
        (void)scroll->offset.get();
        ambient::spawn<ambient::Unit>(scrolled_out(trigger_row, scroll->container, parent_highlight, level));
    });

    const auto offset = props.offset;
    const ElementRef parent_panel = parent.panel;
    ElNode panel =
        flow::when([presence] { return presence.mounted.get(); },
                   [=]() -> flow::Elements {
                       auto overlay =
                           popup::within_room(
                               Overlay()
                                   .anchor_beside(trigger_row, parent_panel)
                                   .offset(offset)
                                   .placement(kiv_core::ops::Placement::Right)
                                   .align(kiv_core::ops::Align::Start)
                                   .app_class([presence] { return presence.class_list(); })
                                   .state_inline_style([presence] { return presence.style(); }))
                               .listen(EventKind::Cancel,
                                       builder::into_listener<builder::Unit>(
                                           [focus_within, close_to_trigger, why, parent_highlight] {
                                               if (focus_within.replace(false)) return (*close_to_trigger)();
                                               why.stamp(Reason::Cancel);
                                               parent_highlight.set(std::nullopt);
                                           }),
                                       events::unit)
                               .child(items_scroll(items, level, children));
                       builder::detail::role(overlay.node(),
                                             kiv_core::element::reactive::Reactive<AccessibilityRole>(AccessibilityRole::Menu));
                       bind_ref(overlay.node(), presence.element_ref);
                       flow::Elements out;
                       out.push_back(std::move(overlay).into_element());
                       return out;
                   })
            .into_element();
    return View().child(std::move(row)).child(std::move(panel)).into_element();
}

}  // namespace kiv_base::menu
