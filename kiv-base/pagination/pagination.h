#pragma once
// The page navigation control: a previous button, a fixed row of slots that show page buttons and
// ellipses, the owner's own content, and a next button. It shows the `page` its owner gives and
// reports presses with "change" only; the owner sets `page`. `pagination_items` works out which
// pages and gaps to show; `Pager` is what every button shares, and `Pager::request` the one place a
// press becomes a page request, remembering where keyboard focus goes once the owner answers.
//
// `visiblePages` is raised to at least 5 and held to at most `MAX_VISIBLE_PAGES` (99): the control
// builds that many slots and two more, so an unbounded count would build without end.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/lib/renderer.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::pagination {

using kiv_core::element::SharedString;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;

inline constexpr uint32_t MIN_VISIBLE_PAGES = 5;
inline constexpr uint32_t MAX_VISIBLE_PAGES = 99;

// The visible count in force: at least 5, at most 99.
uint32_t visible_count(uint32_t visible);

// One entry: a page button, or a gap standing for the pages `start` to `end` - 1.
struct PaginationItem {
    enum class Kind : uint8_t { Page, Ellipsis };
    Kind kind = Kind::Page;
    uint32_t page = 0;
    uint32_t start = 0;
    uint32_t end = 0;

    static PaginationItem of_page(uint32_t page) { return {Kind::Page, page, 0, 0}; }
    static PaginationItem gap(uint32_t start, uint32_t end) { return {Kind::Ellipsis, 0, start, end}; }
    bool operator==(const PaginationItem&) const = default;
};
using PaginationItems = std::vector<PaginationItem>;

// The entries for a page of `total` pages: every page while they fit, else the first and last pages
// around a window of the current one, with a gap on each side the window leaves pages out (even one
// page). Never more than the visible count in force and two.
PaginationItems pagination_items(uint32_t page, uint32_t total, uint32_t visible);

// Which of the control's buttons holds keyboard focus.
struct Focus {
    enum class Kind : uint8_t { None, Previous, Next, PageButton };
    Kind kind = Kind::None;
    uint32_t slot = 0;

    static Focus none() { return {}; }
    static Focus previous() { return {Kind::Previous, 0}; }
    static Focus next() { return {Kind::Next, 0}; }
    static Focus page_button(uint32_t slot) { return {Kind::PageButton, slot}; }
    bool operator==(const Focus& o) const { return kind == o.kind && (kind != Kind::PageButton || slot == o.slot); }
};

// The page shown when a focused button asked, and the page it asked for.
using Handoff = std::optional<std::pair<uint32_t, uint32_t>>;

// What `renderItem` receives for one button or gap.
struct PaginationItemState final : kiv_core::element::renderer::RenderValue,
                                   kiv_core::element::renderer::ScriptRenderValue {
    enum class Kind : uint8_t { Previous, Page, Ellipsis, Next };
    Kind kind = Kind::Page;
    uint32_t page = 0;
    std::optional<uint32_t> start;
    std::optional<uint32_t> end;
    bool current = false;
    bool disabled = false;

    PaginationItemState() = default;
    PaginationItemState(Kind k, uint32_t p, std::optional<uint32_t> s, std::optional<uint32_t> e, bool c, bool d)
        : kind(k), page(p), start(s), end(e), current(c), disabled(d) {}
    PaginationItemState(const PaginationItemState&) = default;
    PaginationItemState& operator=(const PaginationItemState&) = default;
    bool operator==(const PaginationItemState& o) const {
        return kind == o.kind && page == o.page && start == o.start && end == o.end && current == o.current &&
               disabled == o.disabled;
    }
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    // { kind, page, start?, end?, current, disabled }
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> to_js(const kiv_core::element::js::JsHost& host) const;
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> render_js(
        const kiv_core::element::js::JsHost& host) const override {
        return to_js(host);
    }
};

using ItemRenderer = render::Renderer<PaginationItemState>;
using OptionalText = std::optional<SharedString>;

#define KIV_PAGINATION_PROPS(X)                                                                              \
    X(required, page, "page", uint32_t, 0, "number")                                                         \
    X(required, total_pages, "totalPages", uint32_t, 0, "number")                                            \
    X(value, visible_pages, "visiblePages", uint32_t, 5, "number")                                           \
    X(value, compact, "compact", bool, false, "boolean")                                                     \
    X(value, disabled, "disabled", bool, false, "boolean")                                                   \
    X(value, accessibility_label, "accessibilityLabel", OptionalText, std::nullopt, "string")                \
    X(value, previous_accessibility_label, "previousAccessibilityLabel", OptionalText, std::nullopt, "string") \
    X(value, next_accessibility_label, "nextAccessibilityLabel", OptionalText, std::nullopt, "string")       \
    X(value, item_class, "itemClass", OptionalText, std::nullopt, "string")                                  \
    X(value, item_style, "itemStyle", Style, Style{}, "Style")                                               \
    X(custom, render_item, "renderItem", std::optional<ItemRenderer>, std::nullopt,                          \
      render::renderer_row<PaginationItemState>)                                                             \
    X(children, children, "children")

struct PaginationProps {
    KIV_PROPS_RECORD(PaginationProps, KIV_PAGINATION_PROPS)
};

// "change", with the page asked for; to scripts `{ page }`.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_PAGINATION_EVENTS(X) \
    X(Change, changed, "change", "", "event", ((uint32_t, page)), (put, "page", page))

struct PaginationEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(PaginationEvent, KIV_PAGINATION_EVENTS)
    Kind kind = Kind::Change;
    uint32_t page = 0;

    PaginationEvent() = default;
    explicit PaginationEvent(uint32_t p) : page(p) {}
};

// What every button of one control shares.
struct Pager {
    Memo<uint32_t> total_pages;
    Memo<uint32_t> current_page;
    Memo<PaginationItems> items;
    Stored<Focus> focus;
    Signal<Handoff> focus_handoff;
    Prop<bool> disabled;

    // Made under the view's owner, with the effect that drops a handoff the page has left behind.
    static Pager make(const PaginationProps& props);
    // A press of `source` asking for `page`: refused (nothing happens) for the current page, a page
    // out of range or a disabled control; else the handoff is noted when the asking button has the
    // focus (a page button, or the previous or next button going to the first or the last page),
    // and "change" is emitted.
    void request(uint32_t page, Focus source, uint32_t emitter) const;
};

struct Pagination {
    using Props = PaginationProps;
    using Event = PaginationEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::pagination::Pagination";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::pagination
