#include "kiv-base/menu/item.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/menu/context.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/choices.h"
#include "kiv-core/style/parse.h"

#include <array>
#include <memory>

namespace kiv_base::menu {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;
using Reason = OpenChangeReason;

KIV_PROPS_DEFINE(MenuItemProps, KIV_MENU_ITEM_PROPS)

KIV_EVENTS_DEFINE(MenuItemEvent, KIV_MENU_ITEM_EVENTS)

namespace {

// The row's content: the indicator and the children, or in character cells the children and the
// check mark.
flow::Elements item_content(const MenuItemProps& props, bool terminal) {
    flow::Elements out;
    const auto checked = props.checked;
    if (terminal) {
        out.push_back(kiv_core::element::prop::into_element(props.children));
        const auto role = props.role;
        out.push_back(flow::when([checked] { return checked.get().has_value(); },
                                 [checked, role]() -> flow::Elements {
                                     flow::Elements mark;
                                     mark.push_back(
                                         builder::Text([checked, role] {
                                             const std::optional<bool> on = checked.get();
                                             if (!on || !*on) return SharedString(" ");
                                             return SharedString(role.get() == AccessibilityRole::Menuitemradio
                                                                     ? "\u25CF"
                                                                     : "\u2713");
                                         })
                                             .style_with([](StyleRefinement& r) {
                                                 auto v = kiv_core::style::parse_value(
                                                     StyleKey::MarginLeft, kiv_core::style::StyleValue::str("auto"));
                                                 if (v) r.checked(StyleKey::MarginLeft, std::move(*v));
                                             })
                                             .into_element());
                                     return mark;
                                 })
                          .into_element());
        return out;
    }
    const auto indicator = props.indicator;
    const auto disabled = props.disabled;
    const auto indicator_class = props.indicator_class;
    const auto indicator_style = props.indicator_style;
    out.push_back(flow::when([indicator] { return indicator.get().has_value(); },
                             [=]() -> flow::Elements {
                                 flow::Elements box;
                                 box.push_back(builder::View()
                                                   .project_checked([checked] { return checked.get() == true; })
                                                   .project_disabled(disabled)
                                                   .app_class(indicator_class)
                                                   .inline_style(indicator_style)
                                                   .child(flow::dynamic(flow::render_fn([indicator] {
                                                       flow::Elements placed;
                                                       if (const auto slot = indicator.get())
                                                           placed.push_back(slot->element());
                                                       return placed;
                                                   })))
                                                   .into_element());
                                 return box;
                             })
                      .into_element());
    out.push_back(kiv_core::element::prop::into_element(props.children));
    return out;
}

constexpr std::array<std::string_view, 1> BACK_KEY = {"left"};

// Applies one more builder step to a builder kept in a variable (a builder moved into itself would
// lose what it holds).
template <class B, class F>
void step(B& builder, F&& f) {
    B next = std::forward<F>(f)(std::move(builder));
    builder = std::move(next);
}

}  // namespace

ElNode MenuItem::view(Props& props, uint32_t emitter) {
    using builder::View;
    const std::optional<MenuContext> ctx = reactive::use_context<MenuContext>();
    const ElementRef row_ref = ambient::element_ref();
    const Signal<bool> focused = Signal<bool>::new_(false);
    uint64_t id = 0;
    if (ctx) {
        id = ctx->items.add(row_ref, ctx->level, props.disabled);
        ctx->items.bind_keys(id, focused, ctx->open);
        if (ctx->back) {
            const Memo<bool> open = ctx->open;
            const auto back = ctx->back;
            keys::bind_while(reactive::computed([focused, open] { return focused.get() && open.get(); }),
                             std::span<const std::string_view>(BACK_KEY), [back] { (*back)(); });
        }
    }
    const bool terminal = ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const auto checked = props.checked;
    const auto role = props.role;
    const bool sheet = ctx && ctx->sheet;

    auto row = View()
                   .role([checked, role] {
                       if (const auto r = role.get()) return *r;
                       return checked.get() ? AccessibilityRole::Menuitemcheckbox : AccessibilityRole::Menuitem;
                   })
                   .accessibility_state([checked] {
                       kiv_core::ops::AccessibilityState s;
                       if (const auto on = checked.get()) s.checked = uint8_t(*on ? 1 : 0);
                       return s;
                   });
    bind_ref(row.node(), row_ref);
    const std::optional<Items> items = ctx ? std::optional<Items>(ctx->items) : std::nullopt;
    step(row, [&](View&& r) -> View&& {
        return std::move(r)
              .on_layout([items](const kiv_core::element::events::Rect&) {
                  if (!items) return;
                  items->apply_keyed();
                  items->reveal_pending();
              })
              .checked_style(props.checked_style)
              .disabled(props.disabled)
              .optional_label(props.accessibility_label)
              .on_focus([focused, ctx] {
                  focused.set(true);
                  if (!ctx || !ctx->highlight.get_untracked()) return;
                  ctx->why.stamp(Reason::Focus);
                  ctx->highlight.set(std::nullopt);
              })
              .on_blur([focused] { focused.set(false); });
    });
    if (terminal) step(row, [](View&& r) -> View&& { return std::move(r).flex_row(); });
    if (sheet) {
        const MenuContext c = *ctx;
        step(row, [c](View&& r) -> View&& {
            return std::move(r).style_when([c] { return c.level_on_show() != c.level; }, [](StyleRefinement& s) {
                setters::keyword(s, StyleKey::Display, "none");
            });
        });
    }
    step(row, [ctx](View&& r) -> View&& {
        return std::move(r).on_mouse_enter([ctx] {
            if (!ctx || !ctx->highlight.get_untracked()) return;
            ctx->why.stamp(Reason::Hover);
            ctx->highlight.set(std::nullopt);
        });
    });
    if (ctx && !sheet) {
        const Items registry = ctx->items;
        const auto disabled = props.disabled;
        step(row, [&](View&& r) -> View&& {
            return std::move(r)
                .on_mouse_move([registry, disabled, id, row_ref] {
                    if (!disabled.get_untracked()) registry.point(id, row_ref);
                })
                .on_mouse_leave([registry, id, row_ref] {
                    if (registry.pointed() != std::optional<uint64_t>(id)) return;
                    registry.set_pointed(std::nullopt);
                    if (registry.active().get_untracked() == std::optional<uint64_t>(id)) row_ref.blur();
                });
        });
    }
    const auto close_on_select = props.close_on_select;
    step(row, [&](View&& r) -> View&& {
        return std::move(r).on_press([ctx, close_on_select, emitter] {
            if (ctx && !ctx->open.get_untracked()) return;
            reactive::emit(emitter, std::make_unique<MenuItemEvent>());
            if (ctx && close_on_select.get_untracked()) (*ctx->close)(Reason::Select);
        });
    });
    // In a sheet the row hides while its level is not on show; its content stays built, since a
    // component's children are placed once.
    for (ElNode& child : item_content(props, terminal)) row.node().children.push_back(std::move(child));
    return std::move(row).into_element();
}

ElNode MenuSeparator::view(Props&, uint32_t) {
    const std::optional<MenuContext> ctx = reactive::use_context<MenuContext>();
    auto view = builder::View().focusable(false);
    if (ctx && ctx->sheet) {
        const MenuContext c = *ctx;
        step(view, [c](builder::View&& v) -> builder::View&& {
            return std::move(v).style_when([c] { return c.level_on_show() != c.level; }, [](StyleRefinement& r) {
                setters::keyword(r, StyleKey::Display, "none");
            });
        });
    }
    if (ambient::idiom() == kiv_core::platform::Idiom::Terminal)
        step(view, [](builder::View&& v) -> builder::View&& {
            return std::move(v).child(terminal::line_colored(&terminal::rule));
        });
    return std::move(view).into_element();
}

}  // namespace kiv_base::menu
