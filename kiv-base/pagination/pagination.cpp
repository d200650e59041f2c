#include "kiv-base/pagination/pagination.h"

#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <string>

namespace kiv_base::pagination {

namespace {

namespace js = kiv_core::element::js;
namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::View;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::ops::AccessibilityRole;
using kiv_core::ops::AccessibilityState;
using kiv_core::style::StyleKey;
using State = PaginationItemState;

constexpr std::string_view PREVIOUS_MARK = "\u2039";
constexpr std::string_view NEXT_MARK = "\u203A";
constexpr std::string_view GAP_MARK = "\u2026";
// The accessibility state's "page" among the kinds of current item.
constexpr uint8_t CURRENT_PAGE = 1;

bool in_cells() { return ambient::idiom() == kiv_core::platform::Idiom::Terminal; }

// The content of a button or gap: the owner's rendering of its state, or the default text.
ElNode content(const Prop<std::optional<ItemRenderer>>& render, SharedString key, Memo<State> state,
               std::optional<Memo<bool>> shown, std::function<SharedString()> text) {
    const Memo<bool> custom = reactive::computed([render] { return render.get().has_value(); });
    return flow::dynamic(flow::render_fn([custom, render, key, state, shown, text]() -> flow::Elements {
        flow::Elements out;
        if (custom.get()) {
            out.push_back(flow::dynamic(flow::render_fn([render, key, state, shown]() -> flow::Elements {
                flow::Elements inner;
                if (shown && !shown->get()) return inner;
                const auto renderer = render.get();
                if (renderer) inner.push_back(renderer->render(state.get(), key));
                return inner;
            })));
        } else {
            out.push_back(builder::Text([text] { return text(); }).into_element());
        }
        return out;
    }));
}

// Gives a button or gap the item classes and style, outside character cells.
View styled(View view, const PaginationProps& props, bool cells) {
    if (cells) return view;
    const auto style = props.item_style;
    return std::move(view).app_class(props.item_class).inline_style(style);
}

// The previous or the next button.
ElNode step(const Pager& pager, const PaginationProps& props, uint32_t emitter, bool next, bool cells) {
    const auto current = pager.current_page;
    const auto total = pager.total_pages;
    const Memo<bool> at_edge = reactive::computed([current, total, next] {
        return next ? current.get() >= total.get() : current.get() <= 1;
    });
    const Memo<uint32_t> target = reactive::computed([current, at_edge, next] {
        const uint32_t c = current.get();
        if (at_edge.get()) return c;
        return next ? c + 1 : c - 1;
    });
    const auto disabled = props.disabled;
    const Memo<bool> step_disabled = reactive::computed([disabled, at_edge] { return disabled.get() || at_edge.get(); });
    const Memo<State> state = reactive::computed([target, step_disabled, next] {
        return State(next ? State::Kind::Next : State::Kind::Previous, target.get(), std::nullopt, std::nullopt, false,
                     step_disabled.get());
    });
    const auto label = next ? props.next_accessibility_label : props.previous_accessibility_label;
    const Focus mine = next ? Focus::next() : Focus::previous();
    const auto focus = pager.focus;
    View button = View()
                      .role(AccessibilityRole::Button)
                      .disabled(step_disabled)
                      .optional_label(label)
                      .on_focus([focus, mine] { focus.replace(mine); })
                      .on_blur([focus, mine] {
                          if (focus.get() == mine) focus.replace(Focus::none());
                      })
                      .on_press([pager, step_disabled, target, mine, emitter] {
                          if (step_disabled.get_untracked()) return;
                          pager.request(target.get_untracked(), mine, emitter);
                      });
    button = styled(std::move(button), props, cells);
    const SharedString fallback = SharedString::from_static(next ? NEXT_MARK : PREVIOUS_MARK);
    return std::move(button)
        .child(content(props.render_item, SharedString::from_static(next ? "next" : "previous"), state, std::nullopt,
                       [label, fallback] { return label.get().value_or(fallback); }))
        .into_element();
}

// The page button and (from slot 1 on) the gap of one slot.
void place(flow::Elements& out, const Pager& pager, const PaginationProps& props, uint32_t emitter, uint32_t slot,
           bool cells) {
    const auto items = pager.items;
    const auto current = pager.current_page;
    const auto compact = props.compact;
    const auto disabled = props.disabled;
    const Memo<std::optional<PaginationItem>> slot_item =
        reactive::computed([items, slot]() -> std::optional<PaginationItem> {
            return items.with([&](const PaginationItems& list) -> std::optional<PaginationItem> {
                if (slot >= list.size()) return std::nullopt;
                return list[slot];
            });
        });
    const Memo<std::optional<uint32_t>> slot_page = reactive::computed([slot_item]() -> std::optional<uint32_t> {
        const auto item = slot_item.get();
        if (!item || item->kind != PaginationItem::Kind::Page) return std::nullopt;
        return item->page;
    });
    const Memo<std::optional<std::pair<uint32_t, uint32_t>>> slot_range =
        reactive::computed([slot_item]() -> std::optional<std::pair<uint32_t, uint32_t>> {
            const auto item = slot_item.get();
            if (!item || item->kind != PaginationItem::Kind::Ellipsis) return std::nullopt;
            return std::pair{item->start, item->end};
        });
    const Memo<bool> page_shown =
        reactive::computed([slot_page, compact] { return slot_page.get().has_value() && !compact.get(); });
    const Memo<bool> ellipsis_shown =
        reactive::computed([slot_range, compact] { return slot_range.get().has_value() && !compact.get(); });
    const Memo<bool> is_current =
        reactive::computed([slot_page, current] { return slot_page.get() == std::optional<uint32_t>(current.get()); });
    const Memo<State> page_state = reactive::computed([slot_page, is_current, disabled] {
        return State(State::Kind::Page, slot_page.get().value_or(0), std::nullopt, std::nullopt, is_current.get(),
                     disabled.get());
    });
    const Memo<State> gap_state = reactive::computed([slot_range, disabled] {
        const auto range = slot_range.get();
        return State(State::Kind::Ellipsis, range ? range->first : 0,
                     range ? std::optional<uint32_t>(range->first) : std::nullopt,
                     range ? std::optional<uint32_t>(range->second) : std::nullopt, false, disabled.get());
    });

    const ElementRef ref = ambient::element_ref();
    const auto focus = pager.focus;
    const Focus mine = Focus::page_button(slot);
    // Focus goes to the slot now showing the page a focused button asked for.
    const auto handoff = pager.focus_handoff;
    reactive::create_effect([handoff, page_shown, slot_page, current, focus, mine, ref] {
        const Handoff pending = handoff.get();
        const bool shown = page_shown.get();
        const auto page = slot_page.get();
        const uint32_t now = current.get();
        if (!pending || !shown || page != std::optional<uint32_t>(pending->second) || now != pending->second) return;
        reactive::untracked([&] {
            handoff.set(std::nullopt);
            const Focus held = focus.get();
            if (!(held == Focus::none()) && !(held == mine)) ref.focus();
        });
    });
    View button = View()
                      .role(AccessibilityRole::Button)
                      .disabled(disabled)
                      .accessibility_state([is_current] {
                          AccessibilityState state;
                          if (is_current.get()) {
                              state.selected = true;
                              state.current = CURRENT_PAGE;
                          }
                          return state;
                      })
                      .style_when([page_shown] { return !page_shown.get(); },
                                  [](kiv_core::element::style::StyleRefinement& r) {
                                      setters::keyword(r, StyleKey::Display, "none");
                                  })
                      .on_focus([focus, mine] { focus.replace(mine); })
                      .on_blur([focus, mine] {
                          if (focus.get() == mine) focus.replace(Focus::none());
                      })
                      .on_press([pager, slot_page, mine, emitter] {
                          if (const auto page = slot_page.get_untracked()) pager.request(*page, mine, emitter);
                      });
    button = styled(std::move(button), props, cells);
    ElNode page_el = std::move(button)
                         .child(content(props.render_item, SharedString("page-" + std::to_string(slot)), page_state,
                                        page_shown,
                                        [page_shown, slot_page] {
                                            if (!page_shown.get()) return SharedString();
                                            return SharedString(std::to_string(slot_page.get().value_or(0)));
                                        }))
                         .into_element();
    bind_ref(page_el, ref);
    out.push_back(std::move(page_el));
    if (slot == 0) return;

    View gap = View().role(AccessibilityRole::None).style_when([ellipsis_shown] { return !ellipsis_shown.get(); },
                                                                [](kiv_core::element::style::StyleRefinement& r) {
                                                                    setters::keyword(r, StyleKey::Display, "none");
                                                                });
    if (cells) {
        const auto render = props.render_item;
        gap = std::move(gap).style_when([render] { return !render.get().has_value(); },
                                        [](kiv_core::element::style::StyleRefinement& r) {
                                            setters::length(r, StyleKey::PaddingHorizontal,
                                                            kiv_core::geometry::Length(kiv_core::geometry::Points(8)));
                                        });
    }
    gap = styled(std::move(gap), props, cells);
    out.push_back(std::move(gap)
                      .child(content(props.render_item, SharedString("ellipsis-" + std::to_string(slot)), gap_state,
                                     ellipsis_shown, [] { return SharedString::from_static(GAP_MARK); }))
                      .into_element());
}

}  // namespace

uint32_t visible_count(uint32_t visible) { return std::clamp(visible, MIN_VISIBLE_PAGES, MAX_VISIBLE_PAGES); }

PaginationItems pagination_items(uint32_t page, uint32_t total, uint32_t visible) {
    PaginationItems out;
    if (total < 2) return out;
    // 64-bit throughout: no sum below can wrap whatever the inputs.
    const uint64_t t = total;
    const uint64_t c = std::clamp<uint64_t>(page, 1, t);
    const uint64_t v = visible_count(visible);
    out.reserve(static_cast<size_t>(std::min<uint64_t>(t, v + 2)));
    if (t <= v) {
        for (uint64_t p = 1; p <= t; ++p) out.push_back(PaginationItem::of_page(static_cast<uint32_t>(p)));
        return out;
    }
    const uint64_t side = (v - 3) / 2;
    uint64_t start = 0;
    uint64_t stop = 0;
    if (c <= side + 1) {
        start = 2;
        stop = side + 2;
    } else if (c >= t - side) {
        start = t - side - 1;
        stop = t - 1;
    } else {
        start = c - side;
        stop = c + side;
    }
    out.push_back(PaginationItem::of_page(1));
    if (start >= 3) out.push_back(PaginationItem::gap(2, static_cast<uint32_t>(start)));
    for (uint64_t p = start; p <= stop; ++p) out.push_back(PaginationItem::of_page(static_cast<uint32_t>(p)));
    if (stop + 2 <= t) out.push_back(PaginationItem::gap(static_cast<uint32_t>(stop + 1), static_cast<uint32_t>(t)));
    out.push_back(PaginationItem::of_page(static_cast<uint32_t>(t)));
    return out;
}

KIV_PROPS_DEFINE(PaginationProps, KIV_PAGINATION_PROPS)

bool PaginationItemState::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const PaginationItemState*>(&other);
    return o && *this == *o;
}

js::Result<js::JsOwned> PaginationItemState::to_js(const js::JsHost& host) const {
    static constexpr std::string_view KINDS[] = {"previous", "page", "ellipsis", "next"};
    kiv_core::element::Json object = kiv_core::element::Json::object();
    object["kind"] = std::string(KINDS[static_cast<uint8_t>(kind)]);
    object["page"] = page;
    if (start) object["start"] = *start;
    if (end) object["end"] = *end;
    object["current"] = current;
    object["disabled"] = disabled;
    auto made = host.json(object);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

KIV_EVENTS_DEFINE(PaginationEvent, KIV_PAGINATION_EVENTS)

Pager Pager::make(const PaginationProps& props) {
    const auto total_prop = props.total_pages;
    const auto page_prop = props.page;
    const auto visible_prop = props.visible_pages;
    const Memo<uint32_t> total = reactive::computed([total_prop] { return std::max<uint32_t>(total_prop.get(), 1); });
    const Memo<uint32_t> current =
        reactive::computed([page_prop, total] { return std::clamp<uint32_t>(page_prop.get(), 1, total.get()); });
    const Memo<PaginationItems> items = reactive::computed(
        [current, total, visible_prop] { return pagination_items(current.get(), total.get(), visible_prop.get()); });
    const Pager pager{total, current, items, reactive::stored(Focus::none()), Signal<Handoff>::new_(std::nullopt),
                      props.disabled};
    // A page change to neither page of a pending handoff drops it.
    const auto handoff = pager.focus_handoff;
    reactive::create_effect([current, handoff] {
        const uint32_t now = current.get();
        reactive::untracked([&] {
            const Handoff pending = handoff.get();
            if (pending && now != pending->first && now != pending->second) handoff.set(std::nullopt);
        });
    });
    return pager;
}

void Pager::request(uint32_t page, Focus source, uint32_t emitter) const {
    reactive::untracked([&] {
        const uint32_t total = total_pages.get();
        const uint32_t current = current_page.get();
        if (page == current || page == 0 || page > total || disabled.get()) return;
        if (focus.get() == source && (source.kind == Focus::Kind::PageButton || page == 1 || page == total))
            focus_handoff.set(Handoff(std::pair{current, page}));
        reactive::emit(emitter, std::make_unique<PaginationEvent>(page));
    });
}

ElNode Pagination::view(Props& props, uint32_t emitter) {
    const Pager pager = Pager::make(props);
    const bool cells = in_cells();
    const auto visible = props.visible_pages;
    const Memo<uint32_t> slots = reactive::computed([visible] { return visible_count(visible.get()) + 2; });
    const PaginationProps shared = props;
    ElNode slot_region = flow::dynamic(flow::render_fn([slots, pager, shared, emitter, cells]() -> flow::Elements {
        flow::Elements out;
        const uint32_t count = slots.get();
        reactive::untracked([&] {
            for (uint32_t i = 0; i < count; ++i) place(out, pager, shared, emitter, i, cells);
        });
        return out;
    }));
    View root = View().role(AccessibilityRole::Navigation).optional_label(props.accessibility_label).flex_row();
    if (cells) root = std::move(root).gap(8);
    return std::move(root)
        .child(step(pager, props, emitter, false, cells))
        .child(std::move(slot_region))
        .child(props.children)
        .child(step(pager, props, emitter, true, cells))
        .into_element();
}

}  // namespace kiv_base::pagination
