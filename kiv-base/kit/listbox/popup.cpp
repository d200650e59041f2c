#include "kiv-base/kit/listbox/popup.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/kit/popup/dropdown.h"
#include "kiv-base/lib/bind_ref.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/fatal.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_base::listbox {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace ops = kiv_core::ops;
using builder::Text;
using builder::View;
using kiv_core::element::host::Input;
using kiv_core::element::host::Scroll;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;
using ops::AccessibilityRole;

namespace {

constexpr std::string_view CHECK_MARK = "\u2713";  // ✓

bool in_cells() { return ambient::idiom() == kiv_core::platform::Idiom::Terminal; }

// A row's text stays on the row's one line, however long: in cells it is cut at the last whole cell,
// elsewhere it ends with an ellipsis unless the row's style asks for another ending.
void one_line(kiv_core::element::style::StyleRefinement& r, bool terminal) {
    r.number(StyleKey::NumberOfLines, 1);
    if (terminal) r.css(StyleKey::TextOverflow, "clip");
}

// In cells a row has no background to show its state: the highlighted row's text takes the accent,
// a disabled row's the muted foreground.
constexpr terminal::Tone ROW_TONE = 0, DISABLED_TONE = 2, HIGHLIGHT_TONE = 3;

// A view whose content a renderer makes: a native renderer's element, or the script renderer's
// output through a render place under `key`.
template <class V>
ElNode rendered(const Renderer<V>& renderer, std::shared_ptr<const V> value, std::string key) {
    View view;
    if (renderer.native) {
        std::move(view).child((*renderer.native)(*value));
    } else {
        auto place = std::make_shared<kiv_core::element::renderer::RenderPlace>();
        place->key = SharedString(key);
        place->name = renderer.prop;
        place->value = std::move(value);
        place->owner = renderer.instance;
        view.node().attrs.mut().render_place = std::move(place);
    }
    return std::move(view).into_element();
}

// The slot's content where it is placed; nothing while the slot is empty.
ElNode placed(Prop<std::optional<Slot>> slot) {
    return flow::dynamic(flow::render_fn([slot] {
        flow::Elements out;
        if (const auto s = slot.get()) out.push_back(builder::SlotElement(*s).into_element());
        return out;
    }));
}

ElNode search_field(const Listbox& lb, const SearchPart& search, const Hooks& hooks, bool sheet) {
    const Listbox list = lb;
    const auto changed = hooks.query_changed;
    const auto placeholder = search.search_placeholder;
    Input input = Input()
                      .value([list] { return SharedString(list.query_text.get()); })
                      .placeholder([placeholder] { return placeholder.get().value_or(SharedString()); })
                      .optional_label(search.search_accessibility_label)
                      .auto_focus(!sheet)
                      .app_class(search.search_class)
                      .inline_style(search.search_style)
                      .on_change([list, changed](const std::string& text) {
                          list.edited(text);
                          (*changed)(text);
                      });
    if (const auto id = search.search_test_id.get_untracked()) std::move(input).test_id(id->view());
    return std::move(input).into_element();
}

// The list's report of its viewable rows, "first" and "last" (-1 for none).
std::optional<RowRange> viewable_range(const ops::EventPayload& payload) {
    const auto* json = payload.get_if<ops::payload::Json>();
    if (!json || !json->value || !json->value->is_object()) return std::nullopt;
    const auto& v = *json->value;
    const double first = v.value("first", -1.0);
    const double last = v.value("last", -1.0);
    if (first < 0 || last < first) return std::nullopt;
    return RowRange{static_cast<size_t>(first), static_cast<size_t>(last)};
}

ElNode header_row(reactive::Memo<std::optional<Row>> value, const ContentParts& parts) {
    const bool terminal = in_cells();
    const auto header = reactive::computed([value]() -> std::optional<Header> {
        const auto row = value.get();
        if (!row) return std::nullopt;
        if (const auto* h = std::get_if<Header>(&*row)) return *h;
        return std::nullopt;
    });
    const auto render_group = parts.render_group;
    const auto custom =
        reactive::computed([terminal, render_group] { return !terminal && render_group.get().has_value(); });
    View view = View().role(AccessibilityRole::Header).focusable(false);
    if (!terminal) std::move(view).app_class(parts.group_class).inline_style(parts.group_style);
    ElNode inner = flow::dynamic(flow::render_fn([custom, header, render_group, terminal] {
        flow::Elements out;
        if (custom.get()) {
            out.push_back(flow::dynamic(flow::render_fn([header, render_group] {
                flow::Elements made;
                const auto renderer = render_group.get();
                const auto h = header.get();
                if (!renderer || !h) return made;
                made.push_back(rendered(*renderer, std::make_shared<const SelectGroup>(h->group),
                                        fmt::format("group:{}", h->start)));
                return made;
            })));
            return out;
        }
        Text text([header] {
            const auto h = header.get();
            return h ? h->group : SharedString();
        });
        if (terminal) std::move(text).font_weight(700).text_color([] { return terminal::tone_color(2); });
        std::move(text).style_with([terminal](kiv_core::element::style::StyleRefinement& r) { one_line(r, terminal); });
        out.push_back(std::move(text).into_element());
        return out;
    }));
    return std::move(view).child(std::move(inner)).into_element();
}

ElNode item_row(const Listbox& lb, reactive::Memo<std::optional<Row>> value, const ContentParts& parts,
                const Hooks& hooks) {
    const Listbox list = lb;
    const bool terminal = in_cells();
    const bool desktop = ambient::is_desktop();
    const auto position = reactive::computed([value]() -> std::optional<size_t> {
        const auto row = value.get();
        if (!row) return std::nullopt;
        if (const auto* i = std::get_if<Item>(&*row)) return i->position;
        return std::nullopt;
    });
    const auto items = list.items;
    const auto item = reactive::computed([position, items]() -> std::optional<SelectItem> {
        const auto p = position.get();
        if (!p) return std::nullopt;
        return reactive::Node(items.handle())
            .with<SelectItems>("a prop", [&](const SelectItems& all) -> std::optional<SelectItem> {
                if (*p >= all.size()) return std::nullopt;
                return all[*p];
            });
    });
    const auto entry = reactive::computed([position, item]() -> std::optional<SelectEntry> {
        const auto p = position.get();
        const auto i = item.get();
        if (!p || !i) return std::nullopt;
        return SelectEntry(i->value, i->title, i->disabled, static_cast<uint32_t>(*p), i->group);
    });
    const auto disabled = reactive::computed([item] {
        const auto i = item.get();
        return i && i->disabled;
    });
    const auto highlighted = reactive::computed([position, list] {
        const auto p = position.get();
        return p && list.lit_of(*p).get() == p;
    });
    const auto is_selected = hooks.is_selected;
    const auto selected = reactive::computed([item, is_selected] {
        const auto i = item.get();
        return i && (*is_selected)(i->value);
    });
    const auto render_item = parts.render_item;
    const auto custom =
        reactive::computed([terminal, render_item] { return !terminal && render_item.get().has_value(); });
    const ElementRef row_ref = ambient::element_ref();
    reactive::create_effect([position, list, row_ref] {
        const auto p = position.get();
        const auto a = list.active.get();
        if (!p || a != p) return;
        reactive::untracked([&] {
            row_ref.set_accessibility_focus();
            list.active.set(std::nullopt);
        });
    });
    const Stored<bool> pressed_in = reactive::stored(false);
    const auto is_open = hooks.is_open;
    const auto choose_at = hooks.choose_at;
    const auto choose = [position, disabled, is_open, choose_at] {
        if (!(*is_open)()) return;
        const auto p = position.get_untracked();
        if (p && !disabled.get_untracked()) (*choose_at)(*p);
    };

    View view = View()
                    .role(AccessibilityRole::Option)
                    .focusable(false)
                    .disabled(disabled)
                    .label([item] {
                        const auto i = item.get();
                        return i ? i->title : SharedString();
                    })
                    .accessibility_state([disabled, selected] {
                        ops::AccessibilityState s;
                        s.disabled = disabled.get();
                        s.selected = selected.get();
                        return s;
                    })
                    .project_focused(highlighted);
    if (!terminal) {
        const auto item_style = parts.item_style;
        std::move(view).app_class(parts.item_class).inline_style([item_style] { return item_style.get(); });
    }
    bind_ref(view.node(), row_ref);
    std::move(view)
        .on_mouse_move([list, position](const ops::MouseEvent& e) {
            if (e.pressed_button) return;
            const auto p = position.get_untracked();
            if (!p) return;
            // In the window's coordinates: the same spot of two rows is not the same place.
            const auto at = e.page_position;
            const auto before = list.pointer.replace(at);
            if (before && before->x.value == at.x.value && before->y.value == at.y.value) return;
            if (!list.hovered(*p)) return;
            if (list.highlight.get_untracked() == p) return;
            list.set_highlight(p, true);
        })
        .on_press_down([desktop, pressed_in, choose] {
            if (!desktop) return;
            pressed_in.replace(true);
            choose();
        })
        .on_press([pressed_in, choose] {
            if (pressed_in.replace(false)) return;
            choose();
        });

    ElNode content = flow::dynamic(flow::render_fn([custom, render_item, entry, item, selected, terminal, highlighted,
                                                    disabled] {
        flow::Elements out;
        if (custom.get()) {
            out.push_back(flow::dynamic(flow::render_fn([render_item, entry] {
                flow::Elements made;
                const auto renderer = render_item.get();
                const auto e = entry.get();
                if (!renderer || !e) return made;
                const uint32_t index = e->index;
                made.push_back(rendered(*renderer, std::make_shared<const SelectEntry>(*e),
                                        fmt::format("item:{}", index)));
                return made;
            })));
            return out;
        }
        Text title([item] {
            const auto i = item.get();
            return i ? i->title : SharedString();
        });
        if (!terminal) {
            std::move(title).style_with([](kiv_core::element::style::StyleRefinement& r) { one_line(r, false); });
            out.push_back(std::move(title).into_element());
            return out;
        }
        const auto tone = [highlighted, disabled] {
            return terminal::tone_color(disabled.get() ? DISABLED_TONE : highlighted.get() ? HIGHLIGHT_TONE : ROW_TONE);
        };
        std::move(title).text_color(tone).style_with([](kiv_core::element::style::StyleRefinement& r) {
            one_line(r, true);
            // The title gives way to the mark, which always shows.
            r.number(StyleKey::FlexShrink, 1);
            r.css(StyleKey::MinWidth, "0");
        });
        Text mark([selected] {
            return SharedString(selected.get() ? fmt::format(" {}", CHECK_MARK) : std::string("  "));
        });
        std::move(mark).text_color(tone);
        std::move(mark).style_with(
            [](kiv_core::element::style::StyleRefinement& r) { r.css(StyleKey::MarginLeft, "auto"); });
        out.push_back(View()
                          .flex_row()
                          .style_with([](kiv_core::element::style::StyleRefinement& r) {
                              r.number(StyleKey::FlexGrow, 1);
                          })
                          .child(std::move(title))
                          .child(std::move(mark))
                          .into_element());
        return out;
    }));
    std::move(view).child(std::move(content));

    if (parts.selected_anchor) {
        const SelectedAnchor anchor = *parts.selected_anchor;
        std::move(view).child(flow::when(selected, [anchor] {
                                  View cover =
                                      View()
                                          .absolute()
                                          .inset_0()
                                          .focusable(false)
                                          .pointer_events(kiv_core::props::PointerEvents::None)
                                          .on_layout([anchor](const kiv_core::element::events::Rect&) {
                                              anchor.laid_out.set(true);
                                          });
                                  bind_ref(cover.node(), anchor.target);
                                  return cover;
                              }).into_element());
    }
    return std::move(view).into_element();
}

ElNode row(const Listbox& lb, const ContentParts& parts, const Hooks& hooks, const builder::Position& at) {
    const Listbox list = lb;
    const builder::Position position = at;
    const auto value = reactive::computed([list, position]() -> std::optional<Row> {
        const size_t index = position.index();
        return list.shown.with([&](const Shown& s) -> std::optional<Row> {
            if (index >= s.rows.size()) return std::nullopt;
            return s.rows[index];
        });
    });
    const auto is_header = reactive::computed([value] {
        const auto r = value.get();
        return r && std::holds_alternative<Header>(*r);
    });
    return flow::dynamic(flow::render_fn([is_header, value, list, parts, hooks] {
        flow::Elements out;
        if (is_header.get())
            out.push_back(header_row(value, parts));
        else
            out.push_back(item_row(list, value, parts, hooks));
        return out;
    }));
}

// In cells: the widest title with a space and the check mark after it, over every item.
float widest_title(const Prop<SelectItems>& items) {
    return reactive::Node(items.handle()).with<SelectItems>("a prop", [](const SelectItems& all) {
        float widest = 0;
        for (const SelectItem& i : all)
            widest =
                std::max(widest, ambient::measure_text("", fmt::format("{} {}", i.title.view(), CHECK_MARK)));
        return widest;
    });
}

// The list's width in cells, measured when the items change (not each time the popup opens).
using WidestTitle = reactive::Memo<float>;
WidestTitle widest_title_memo(const Prop<SelectItems>& items) {
    return reactive::computed([items] { return widest_title(items); });
}

ElNode list_element(const Listbox& lb, const ContentParts& parts, const Hooks& hooks,
                    const std::optional<WidestTitle>& widest) {
    const Listbox list = lb;
    builder::VirtualList rows;
    builder::VirtualListEl& el = rows.list();
    el.count = std::make_shared<const std::function<uint32_t()>>([list] {
        return list.shown.with([](const Shown& s) { return static_cast<uint32_t>(s.rows.size()); });
    });
    el.keys = std::make_shared<const std::function<std::optional<builder::RowKeys>()>>([list] {
        return list.shown.with([](const Shown& s) {
            return std::optional<builder::RowKeys>(std::make_shared<const std::vector<uint64_t>>(s.keys));
        });
    });
    el.renderer = std::make_shared<
        const std::function<builder::AnyElement(const builder::Position&, const builder::RowExtraFn&)>>(
        [list, parts, hooks](const builder::Position& at, const builder::RowExtraFn&) {
            return row(list, parts, hooks, at);
        });
    el.config.viewport = static_cast<uint8_t>(ops::ListViewport::Parent);
    std::move(rows).viewability(ops::Viewability{std::nullopt, 0.995f});
    builder::append_listener(
        rows.node(), ops::EventKind::ViewableItemsChange,
        builder::into_listener<ops::EventPayload>(
            [list](const ops::EventPayload& payload) { list.viewable(viewable_range(payload)); }));
    bind_ref(rows.node(), list.list);

    Scroll scroll = Scroll()
                        .role(AccessibilityRole::Listbox)
                        .style_with([](kiv_core::element::style::StyleRefinement& r) {
                            r.number(StyleKey::FlexShrink, 1);
                        })
                        .min_h(Length(Points(0)));
    if (in_cells()) {
        const WidestTitle width = widest ? *widest : widest_title_memo(list.items);
        std::move(scroll).min_w([width] { return Length(Points(width.get())); });
    }
    return std::move(scroll)
        .app_class(parts.list_class)
        .inline_style(parts.list_style)
        .child(std::move(rows))
        .into_element();
}


std::vector<ElNode> content_measured(const Listbox& lb, const ContentParts& parts, const Hooks& hooks, bool sheet,
                                     const std::optional<WidestTitle>& widest) {
    const Listbox list = lb;
    const bool terminal = in_cells();
    const bool has_search = parts.search.has_value();
    const auto searchable = list.searchable;
    const auto search_on = [has_search, searchable] { return has_search && searchable.get(); };
    std::vector<ElNode> out;
    out.push_back(flow::when(search_on, [list, parts, hooks, sheet]() -> ElNode {
                      if (!parts.search) kiv_core::fatal("a search field");
                      return search_field(list, *parts.search, hooks, sheet);
                  }).into_element());
    out.push_back(flow::when([terminal, search_on] { return terminal && search_on(); },
                             [] { return terminal::rule_line(); })
                      .into_element());
    out.push_back(list_element(list, parts, hooks, widest));
    out.push_back(
        flow::when([list] { return list.shown.with([](const Shown& s) { return s.rows.empty(); }); },
                   [empty = parts.empty] { return placed(empty); })
            .into_element());
    if (parts.footer) {
        const FooterPart footer = *parts.footer;
        out.push_back(flow::when([footer] { return footer.footer.get().has_value(); },
                                 [footer] {
                                     return View()
                                         .app_class(footer.footer_class)
                                         .inline_style(footer.footer_style)
                                         .child(placed(footer.footer));
                                 })
                          .into_element());
    }
    return out;
}

}  // namespace

std::vector<ElNode> content(const Listbox& lb, const ContentParts& parts, const Hooks& hooks, bool sheet) {
    return content_measured(lb, parts, hooks, sheet, std::nullopt);
}

ElNode present(Listbox listbox, ElementRef trigger, Signal<std::optional<Points>> trigger_width,
               ContentParts parts, Hooks hooks) {
    // Owned by the picker, so that each opening reads the width the items last gave.
    std::optional<WidestTitle> widest;
    if (in_cells()) widest = widest_title_memo(listbox.items);
    std::optional<popup::DropdownCover> cover;
    if (parts.selected_anchor)
        cover = popup::DropdownCover{parts.selected_anchor->target, parts.selected_anchor->laid_out};
    const PopupPart& p = parts.popup;
    popup::DropdownLooks looks{p.placement,   p.align,       p.offset,         p.margin,
                               p.popup_class, p.popup_style, p.backdrop_class, p.backdrop_style};
    popup::Presence presence{hooks.is_open, hooks.dismiss, hooks.presence_changed};
    auto make = std::make_shared<const std::function<std::vector<ElNode>()>>([listbox, parts, hooks, widest] {
        return content_measured(listbox, parts, hooks, !ambient::is_desktop(), widest);
    });
    return popup::dropdown(trigger, trigger_width, false, std::move(cover), std::move(looks),
                           std::move(presence), std::move(make));
}

std::optional<ops::AccessibilityValue> selected_titles(std::span<const SelectItem> items,
                                                       std::span<const SharedString> values) {
    std::string text;
    bool any = false;
    for (const SharedString& v : values) {
        const auto found =
            std::find_if(items.begin(), items.end(), [&](const SelectItem& i) { return i.value == v; });
        if (found == items.end()) continue;
        if (any) text += ", ";
        text += found->title.view();
        any = true;
    }
    if (!any) return std::nullopt;
    ops::AccessibilityValue value;
    value.text = SharedString(text);
    return value;
}

}  // namespace kiv_base::listbox
