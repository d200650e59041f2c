#include "kiv-base/command/rows.h"

#include "kiv-base/lib/bind_ref.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"

namespace kiv_base::command {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::AccessibilityState;

using RowValue = Memo<std::optional<Row>>;

ElNode header_row(const RowParts& parts, RowValue value) {
    struct Header {
        SharedString heading;
        uint32_t start = 0;
        bool operator==(const Header&) const = default;
    };
    const Memo<std::optional<Header>> header = reactive::computed([value]() -> std::optional<Header> {
        const auto r = value.get();
        if (!r || r->kind != Row::Kind::Header) return std::nullopt;
        return Header{r->group, r->position};
    });
    const auto render = parts.render_group;
    const Memo<bool> custom = reactive::computed([render] { return render.get().has_value(); });
    const auto style = parts.group_style;
    return View()
        .role(AccessibilityRole::Header)
        .focusable(false)
        .app_class(parts.group_class)
        .inline_style([style] { return style.get().style; })
        .child(flow::dynamic(flow::render_fn([custom, header, render]() -> flow::Elements {
            flow::Elements out;
            if (custom.get()) {
                out.push_back(flow::dynamic(flow::render_fn([header, render]() -> flow::Elements {
                    flow::Elements inner;
                    const auto renderer = render.get();
                    const auto h = header.get();
                    if (renderer && h)
                        inner.push_back(renderer->render(CommandGroup(h->heading),
                                                         SharedString("group:" + std::to_string(h->start))));
                    return inner;
                })));
            } else {
                out.push_back(Text([header] {
                                  const auto h = header.get();
                                  return h ? h->heading : SharedString();
                              }).into_element());
            }
            return out;
        })))
        .into_element();
}

ElNode separator_row(const RowParts& parts) {
    return View()
        .role(AccessibilityRole::None)
        .focusable(false)
        .accessibility_elements_hidden(true)
        .app_class(parts.separator_class)
        .inline_style(parts.separator_style)
        .into_element();
}

ElNode item_row(const Palette& palette, const RowParts& parts, RowValue value) {
    const Memo<At> position = reactive::computed([value]() -> At {
        const auto r = value.get();
        if (!r || r->kind != Row::Kind::Item) return std::nullopt;
        return r->position;
    });
    const auto items = palette.items;
    const auto warnings = palette.warnings;
    const Memo<std::optional<CommandEntry>> entry =
        reactive::computed([position, items, warnings]() -> std::optional<CommandEntry> {
            const At p = position.get();
            return tracked(items, [&](const std::vector<CommandItem>& list) -> std::optional<CommandEntry> {
                if (!p || *p >= list.size()) return std::nullopt;
                return CommandEntry::of(list[*p], *warnings);
            });
        });
    const Memo<bool> disabled = reactive::computed([entry] {
        return entry.with([](const std::optional<CommandEntry>& e) { return e && e->disabled; });
    });
    const Memo<bool> checked = reactive::computed([entry] {
        return entry.with([](const std::optional<CommandEntry>& e) { return e && e->checked; });
    });
    const auto lit = palette.lit;
    const Memo<bool> highlighted = reactive::computed([position, lit] {
        const At p = position.get();
        return p && lit[*p % SLOTS].get() == p;
    });
    const Memo<SharedString> label = reactive::computed([entry] {
        return entry.with([](const std::optional<CommandEntry>& e) { return e ? e->label : SharedString(); });
    });
    const auto render = parts.render_item;
    const Memo<bool> custom = reactive::computed([render] { return render.get().has_value(); });
    const Stored<bool> pressed_in = reactive::stored(false);
    const ElementRef self = ambient::element_ref();
    const bool desktop = ambient::is_desktop();
    const bool terminal = ambient::idiom() == kiv_core::platform::Idiom::Terminal;

    const auto active = palette.active;
    reactive::create_effect([position, active, self] {
        const At p = position.get();
        if (!p || active.get() != p) return;
        reactive::untracked([&] {
            self.set_accessibility_focus();
            active.set(std::nullopt);
        });
    });

    auto view = View()
                    .role(AccessibilityRole::Option)
                    .focusable(false)
                    .disabled(disabled)
                    .label(label)
                    .accessibility_state([disabled, checked] {
                        AccessibilityState s;
                        s.disabled = disabled.get();
                        if (checked.get()) s.checked = 1;
                        return s;
                    })
                    .project_focused(highlighted)
                    .project_checked(checked);
    // In character cells the rows keep the palette's own look.
    if (!terminal) {
        const auto style = parts.item_style;
        View styled = std::move(view).app_class(parts.item_class).inline_style([style] { return style.get().style; });
        view = std::move(styled);
    }
    const Palette p = palette;
    View listening = std::move(view)
               .on_mouse_move([p, position](const kiv_core::ops::MouseEvent& e) {
                   if (e.pressed_button) return;
                   const At at = position.get_untracked();
                   if (!at) return;
                   const PagePoint point{e.page_position.x.value, e.page_position.y.value};
                   if (p.pointer.replace(point) == point) return;
                   if (!p.hovered(*at)) return;
                   if (p.highlight.get_untracked() == at) return;
                   p.set_highlight(at, true);
               })
               .on_press_down([p, position, disabled, pressed_in, desktop] {
                   if (!desktop) return;
                   pressed_in.replace(true);
                   const At at = position.get_untracked();
                   if (!at || disabled.get_untracked()) return;
                   p.choose(*at);
               })
               .on_press([p, position, disabled, pressed_in] {
                   if (pressed_in.replace(false)) return;
                   const At at = position.get_untracked();
                   if (!at || disabled.get_untracked()) return;
                   p.choose(*at);
               })
               .child(flow::dynamic(flow::render_fn([custom, render, entry, label]() -> flow::Elements {
                   flow::Elements out;
                   if (custom.get()) {
                       out.push_back(flow::dynamic(flow::render_fn([render, entry]() -> flow::Elements {
                           flow::Elements inner;
                           const auto renderer = render.get();
                           const auto e = entry.get();
                           if (renderer && e) inner.push_back(renderer->render(*e, SharedString("item:" + e->id.str())));
                           return inner;
                       })));
                   } else {
                       out.push_back(Text(label).into_element());
                   }
                   return out;
               })));
    ElNode element = std::move(listening).into_element();
    bind_ref(element, self);
    return element;
}

}  // namespace

ElNode row(const Palette& palette, const RowParts& parts, const kiv_core::element::builder::Position& position) {
    const auto shown = palette.shown;
    const RowValue value = reactive::computed([shown, position]() -> std::optional<Row> {
        const size_t at = position.index();
        return shown.with([&](const Shown& s) -> std::optional<Row> {
            if (at >= s.rows.size()) return std::nullopt;
            return s.rows[at];
        });
    });
    const Memo<uint8_t> kind = reactive::computed([value]() -> uint8_t {
        const auto r = value.get();
        if (!r) return 2;
        switch (r->kind) {
            case Row::Kind::Header: return 0;
            case Row::Kind::Separator: return 1;
            case Row::Kind::Item: return 2;
        }
        return 2;
    });
    return flow::dynamic(flow::render_fn([palette, parts, value, kind]() -> flow::Elements {
        flow::Elements out;
        switch (kind.get()) {
            case 0: out.push_back(header_row(parts, value)); break;
            case 1: out.push_back(separator_row(parts)); break;
            default: out.push_back(item_row(palette, parts, value)); break;
        }
        return out;
    }));
}

}  // namespace kiv_base::command
