#include "kiv-base/menu/context.h"

#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/lib/bind_ref.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/measuring.h"
#include "kiv-core/element/reactive/owner.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace kiv_base::menu {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace builder = kiv_core::element::builder;
using kiv_core::ops::EventKind;

struct Items::Inner {
    std::vector<Entry> entries;
    uint64_t next_id = 0;
    std::shared_ptr<bool> order;
    std::optional<Pending> pending;
    std::optional<uint64_t> pointed;
    std::vector<LevelScroll> scrolls;
    Stored<std::optional<Keyed>> keyed;
    Signal<std::optional<uint64_t>> active;
};

// --- Why ---

Why Why::make() {
    return Why{reactive::stored(std::pair<uint64_t, OpenChangeReason>(0, OpenChangeReason::TriggerPress)),
               reactive::stored(std::vector<std::pair<uint32_t, Closing>>{})};
}

void Why::stamp(OpenChangeReason reason) const {
    stamped.with([reason](std::pair<uint64_t, OpenChangeReason>& s) {
        ++s.first;
        s.second = reason;
    });
}

void Why::add(uint32_t id, Closing listener) const {
    closings.with([&](std::vector<std::pair<uint32_t, Closing>>& list) { list.emplace_back(id, std::move(listener)); });
    const auto cell = closings;
    reactive::cleanup_boxed([cell, id] {
        if (!cell.handle().live()) return;
        cell.with([id](std::vector<std::pair<uint32_t, Closing>>& list) {
            std::erase_if(list, [id](const auto& p) { return p.first == id; });
        });
    });
}

void Why::report_closings(uint32_t except) const {
    std::vector<Closing> calls;
    closings.with([&](const std::vector<std::pair<uint32_t, Closing>>& list) {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->first != except) calls.push_back(it->second);
    });
    for (const Closing& call : calls) (*call)(true);
}

uint32_t MenuContext::level_on_show() const {
    return open_path.with([](const std::vector<uint32_t>& path) { return path.empty() ? 0u : path.back(); });
}

// --- walks ---

namespace {

// The entries of one level as pointers into the registry, for the walks carried out at once: no
// entry is copied, and nothing changes the registry while they look.
struct LevelEntries {
    std::vector<const Entry*> entries;
    size_t total = 0;
};

LevelEntries level_entries(const std::vector<Entry>& all, uint32_t level) {
    LevelEntries out;
    out.entries.reserve(all.size());
    for (const Entry& e : all) {
        if (e.level != level) continue;
        out.total += e.rows ? e.rows->count.get_untracked() : 1;
        out.entries.push_back(&e);
    }
    return out;
}

const Entry& entry_at(const Entry& e) { return e; }
const Entry& entry_at(const Entry* e) { return *e; }

template <typename Range>
std::optional<std::pair<size_t, const Entry*>> base_in(const Range& entries, const SharedRows& rows) {
    size_t base = 0;
    for (const auto& item : entries) {
        const Entry& e = entry_at(item);
        if (e.rows == rows) return std::pair<size_t, const Entry*>(base, &e);
        base += e.rows ? e.rows->count.get_untracked() : 1;
    }
    return std::nullopt;
}

template <typename Range>
Spot spot_in(const Range& entries, size_t position) {
    size_t p = position;
    for (const auto& item : entries) {
        const Entry& e = entry_at(item);
        if (!e.rows) {
            if (p == 0) {
                if (e.disabled.get_untracked()) return Spot{};
                return Spot{Spot::Kind::Item, e.element, nullptr, 0};
            }
            --p;
            continue;
        }
        const size_t count = e.rows->count.get_untracked();
        if (p >= count) {
            p -= count;
            continue;
        }
        for (const RowItem& row : e.rows->items)
            if (row.row == p) {
                if (row.disabled.get_untracked()) return Spot{};
                return Spot{Spot::Kind::Item, row.element, e.rows, p};
            }
        for (const Position& made : e.rows->made)
            if (made.index() == p) return Spot{};
        return Spot{Spot::Kind::Unmade, ElementRef(), e.rows, p};
    }
    return Spot{};
}

}  // namespace

std::optional<std::pair<size_t, const Entry*>> Walk::base_of(const SharedRows& rows) const { return base_in(entries, rows); }

Spot Walk::spot(size_t position) const { return spot_in(entries, position); }

namespace {

// Brings row `r` of a list into view, scrolling the list when the row lies outside its window.
void bring_row(Rows& rows, size_t r, bool forward) {
    if (rows.window && r >= rows.window->first && r <= rows.window->second) return;
    const bool down = rows.window ? r > rows.window->first : forward;
    rows.list.scroll_to_index(static_cast<uint32_t>(r), down ? 1.0f : 0.0f, 0.0f, false);
    if (!rows.window) return;
    const size_t len = rows.window->second - rows.window->first;
    size_t first = 0;
    if (down) {
        first = r > len ? r - len : 0;
    } else {
        const long long room = static_cast<long long>(rows.count.get_untracked()) - static_cast<long long>(len + 1);
        first = std::min<long long>(static_cast<long long>(r), std::max<long long>(room, 0));
    }
    rows.window = std::pair<size_t, size_t>(first, first + len);
}

ambient::Async<ambient::Unit> reveal_task(ElementRef element, LevelScroll scroll) {
    auto item_answer = element.measure();
    auto box_answer = scroll.container.measure();
    const auto item = co_await item_answer;
    const auto box = co_await box_answer;
    if (!item || !box) co_return;
    const float top = item->page_y - box->page_y;
    const float height = box->height;
    const float margin = std::min(0.25f * height, 16.0f);
    float delta = 0;
    if (top < margin) {
        delta = top - margin;
    } else {
        const float bottom = top + item->height;
        if (bottom > height - margin) delta = std::min(bottom - (height - margin), top - margin);
    }
    if (std::fabs(delta) < 0.5f) co_return;
    const float target = scroll.offset.get_untracked() + delta;
    scroll.offset.set(target);
    scroll.container.scroll_to(0, target, false);
    co_return;
}

ambient::Async<ambient::Unit> page_task(Items items, Walk walk, uint32_t level, LevelScroll scroll,
                                        std::optional<size_t> current, bool up) {
    // The container and every plain entry in one request: the container's answer comes first, the
    // entries' follow in the walk's order.
    kiv_core::element::element_ref::Measuring measuring;
    measuring.reserve(walk.entries.size() + 1);
    measuring.add(scroll.container);
    for (const Entry& e : walk.entries)
        if (!e.rows) measuring.add(e.element);
    const kiv_core::element::element_ref::Measurements measured = co_await measuring.send();
    const auto& box = measured.front();
    if (!box) {
        items.page(level, walk, current, up);
        co_return;
    }
    std::vector<Measured> records;
    records.reserve(measured.size() - 1);
    size_t place = 1;
    for (const Entry& e : walk.entries) {
        if (e.rows) continue;
        const auto& m = measured[place++];
        if (!m) continue;
        const float top = m->page_y - box->page_y;
        records.push_back(Measured{e.id, top, top + m->height});
    }
    walk.measured = std::move(records);
    walk.visible = box->height;
    items.page(level, walk, current, up);
    co_return;
}

using NavEntry = keys::Entry<ItemStep>;
constexpr std::array<NavEntry, 6> NAVIGATION = {{
    {"up", true, ItemStep::Up},
    {"down", true, ItemStep::Down},
    {"home", false, ItemStep::Home},
    {"end", false, ItemStep::End},
    {"pageup", true, ItemStep::PageUp},
    {"pagedown", true, ItemStep::PageDown},
}};

}  // namespace

// --- the registry ---

Items Items::make(Stored<std::optional<Keyed>> keyed) {
    auto inner = std::make_shared<Inner>();
    inner->keyed = keyed;
    inner->active = Signal<std::optional<uint64_t>>::new_(std::nullopt);
    auto slot = std::make_shared<std::optional<Items>>();
    inner->order = ambient::watch_order(
        [weak = std::weak_ptr<Inner>(inner)] {
            std::vector<ElementRef> elements;
            if (auto in = weak.lock())
                for (const Entry& e : in->entries) elements.push_back(e.element);
            return elements;
        },
        [slot](const std::vector<size_t>& order) {
            if (!*slot) return;
            const Items items = **slot;
            Inner& in = *items.m_inner;
            std::vector<Entry> old = std::exchange(in.entries, {});
            std::vector<bool> used(old.size(), false);
            for (const size_t i : order) {
                if (i >= old.size() || used[i]) continue;
                used[i] = true;
                in.entries.push_back(std::move(old[i]));
            }
            items.apply_keyed();
            items.reveal_pending();
        });
    Items items(inner);
    *slot = items;
    return items;
}

uint64_t Items::add(ElementRef element, uint32_t level, Prop<bool> disabled) const {
    const uint64_t id = ++m_inner->next_id;
    if (const auto row = reactive::use_context<MenuRow>(); row && row->rows && row->rows->level == level) {
        row->rows->items.push_back(RowItem{id, row->index, element, disabled});
        reactive::cleanup_boxed([rows = row->rows, id] {
            std::erase_if(rows->items, [id](const RowItem& r) { return r.id == id; });
        });
        return id;
    }
    push(Entry{id, element, nullptr, level, disabled});
    return id;
}

uint64_t Items::add_list(SharedRows rows, ElementRef element) const {
    const uint64_t id = ++m_inner->next_id;
    const uint32_t level = rows->level;
    push(Entry{id, element, std::move(rows), level, Prop<bool>(false)});
    return id;
}

void Items::push(Entry entry) const {
    const uint64_t id = entry.id;
    m_inner->entries.push_back(std::move(entry));
    *m_inner->order = true;
    reactive::cleanup_boxed([weak = std::weak_ptr<Inner>(m_inner), id] {
        const auto in = weak.lock();
        if (!in) return;
        std::erase_if(in->entries, [id](const Entry& e) { return e.id == id; });
        *in->order = true;
    });
}

void Items::add_scroll(ElementRef container, Signal<float> offset, uint32_t level) const {
    m_inner->scrolls.push_back(LevelScroll{container, offset, level});
    reactive::cleanup_boxed([weak = std::weak_ptr<Inner>(m_inner), container] {
        if (const auto in = weak.lock())
            std::erase_if(in->scrolls, [&](const LevelScroll& s) { return s.container == container; });
    });
}

bool Items::apply_keyed() const {
    const std::optional<Keyed> request = m_inner->keyed.get();
    if (!request) return false;
    bool done = false;
    switch (request->kind) {
        case Keyed::Kind::First: done = walk_from(0, WalkMode::FromEdge, 0, false, UNLIMITED); break;
        case Keyed::Kind::Last: done = walk_from(0, WalkMode::FromEdge, 0, true, UNLIMITED); break;
        case Keyed::Kind::Level: done = walk_from(request->level, WalkMode::FromEdge, 0, false, UNLIMITED); break;
    }
    if (done) m_inner->keyed.replace(std::nullopt);
    return done;
}

void Items::focus_first(uint32_t level) const {
    m_inner->pending.reset();
    m_inner->keyed.replace(Keyed::at(level));
    *m_inner->order = true;
    apply_keyed();
    reveal_pending();
}

void Items::reveal_pending() const {
    if (!m_inner->pending) return;
    const Pending pending = *m_inner->pending;
    const LevelEntries w = level_entries(m_inner->entries, pending.level);
    const auto base = base_in(w.entries, pending.rows);
    if (!base || pending.row >= pending.rows->count.get_untracked()) {
        m_inner->pending.reset();
        return;
    }
    const size_t position = base->first + pending.row;
    const Spot spot = spot_in(w.entries, position);
    switch (spot.kind) {
        case Spot::Kind::Item:
            m_inner->pending.reset();
            spot.element.focus();
            return;
        case Spot::Kind::Pass:
            m_inner->pending.reset();
            walk_from(pending.level, WalkMode::AfterStart, position, pending.backward, pending.remaining);
            return;
        case Spot::Kind::Unmade: return;
    }
}

void Items::reveal(ElementRef element, LevelScroll scroll) const {
    ambient::spawn<ambient::Unit>(reveal_task(std::move(element), std::move(scroll)));
}

void Items::page_in_view(Walk walk, uint32_t level, LevelScroll scroll, std::optional<size_t> current, bool up) const {
    ambient::spawn<ambient::Unit>(page_task(*this, std::move(walk), level, std::move(scroll), current, up));
}

// --- the walker ---

Walk Items::walk(uint32_t level) const {
    Walk w;
    w.entries.reserve(m_inner->entries.size());
    for (const Entry& e : m_inner->entries) {
        if (e.level != level) continue;
        w.total += e.rows ? e.rows->count.get_untracked() : 1;
        w.entries.push_back(e);
    }
    return w;
}

bool Items::walk_from(uint32_t level, WalkMode mode, size_t start, bool backward, size_t limit) const {
    m_inner->pointed.reset();
    const LevelEntries w = level_entries(m_inner->entries, level);
    if (w.total == 0) return false;
    limit = std::min(limit, w.total);
    if (limit == 0) return false;
    const size_t total = w.total;
    const auto forth = [&](size_t p) { return backward ? (p == 0 ? total - 1 : p - 1) : (p + 1 == total ? 0 : p + 1); };
    size_t p = 0;
    switch (mode) {
        case WalkMode::FromEdge: p = backward ? total - 1 : 0; break;
        case WalkMode::AfterStart: p = forth(std::min(start, total - 1)); break;
        case WalkMode::AtStart: p = std::min(start, total - 1); break;
    }
    Spot spot;
    size_t tried = 0;
    while (tried < limit) {
        spot = spot_in(w.entries, p);
        ++tried;
        if (spot.kind != Spot::Kind::Pass) break;
        p = forth(p);
    }
    if (spot.kind == Spot::Kind::Pass) return false;
    if (spot.kind == Spot::Kind::Item && !spot.rows) {
        if (const auto scroll = scroll_of(level)) reveal(spot.element, *scroll);
        spot.element.focus();
        return true;
    }
    bring_row(*spot.rows, spot.row, !backward);
    if (spot.kind == Spot::Kind::Item) {
        spot.element.focus();
        return true;
    }
    m_inner->pending = Pending{spot.rows, spot.row, limit - tried, level, backward};
    return true;
}

void Items::step(uint64_t key, ItemStep step) const {
    if (m_inner->pointed) key = *m_inner->pointed;
    std::optional<uint32_t> level;
    for (const Entry& e : m_inner->entries) {
        if (!e.rows && e.id == key) level = e.level;
        if (e.rows)
            for (const RowItem& r : e.rows->items)
                if (r.id == key) level = e.level;
        if (level) break;
    }
    if (level) step_in(*level, true, key, step);
}

void Items::step_in(uint32_t level, bool from_key, uint64_t key, ItemStep step) const {
    std::optional<Pending> kept = std::exchange(m_inner->pending, std::nullopt);
    if (kept && kept->level != level) kept.reset();
    const LevelEntries w = level_entries(m_inner->entries, level);
    std::optional<size_t> current;
    if (kept) {
        if (const auto base = base_in(w.entries, kept->rows); base && kept->row < kept->rows->count.get_untracked())
            current = base->first + kept->row;
    } else if (from_key) {
        size_t base = 0;
        for (const Entry* entry : w.entries) {
            const Entry& e = *entry;
            if (!e.rows) {
                if (e.id == key) {
                    current = base;
                    break;
                }
                ++base;
                continue;
            }
            for (const RowItem& r : e.rows->items)
                if (r.id == key) current = base + r.row;
            if (current) break;
            base += e.rows->count.get_untracked();
        }
    }
    switch (step) {
        case ItemStep::Up:
            walk_from(level, current ? WalkMode::AfterStart : WalkMode::FromEdge, current.value_or(0), true, UNLIMITED);
            return;
        case ItemStep::Down:
            walk_from(level, current ? WalkMode::AfterStart : WalkMode::FromEdge, current.value_or(0), false, UNLIMITED);
            return;
        case ItemStep::Home: walk_from(level, WalkMode::FromEdge, 0, false, UNLIMITED); return;
        case ItemStep::End: walk_from(level, WalkMode::FromEdge, 0, true, UNLIMITED); return;
        case ItemStep::PageUp:
        case ItemStep::PageDown: {
            const bool up = step == ItemStep::PageUp;
            Walk fresh = walk(level);
            if (const auto scroll = scroll_of(level))
                page_in_view(std::move(fresh), level, *scroll, current, up);
            else
                page(level, fresh, current, up);
            return;
        }
    }
}

void Items::page(uint32_t level, const Walk& w, std::optional<size_t> current, bool up) const {
    if (w.total == 0) return;
    // What lies at a position, for the visibility rule: its entry and, for a list, the row.
    struct At {
        const Entry* entry = nullptr;
        size_t row = 0;
    };
    // Where each entry's positions start and each plain entry's record, found once.
    std::vector<size_t> starts;
    starts.reserve(w.entries.size());
    size_t end = 0;
    for (const Entry& e : w.entries) {
        starts.push_back(end);
        end += e.rows ? e.rows->count.get_untracked() : 1;
    }
    // Each plain entry's record, by entry index. The measuring task records the entries in walk
    // order, leaving out empty answers, so one pass pairs them; records in any other order are
    // looked up by id (the first record of an id counts).
    std::vector<const Measured*> by_entry;
    std::unordered_map<uint64_t, const Measured*> by_id;
    if (w.measured) {
        const std::vector<Measured>& measured = *w.measured;
        by_entry.assign(w.entries.size(), nullptr);
        size_t next = 0;
        for (size_t i = 0; i < w.entries.size() && next < measured.size(); ++i)
            if (!w.entries[i].rows && measured[next].id == w.entries[i].id) by_entry[i] = &measured[next++];
        if (next != measured.size()) {
            by_entry.clear();
            by_id.reserve(measured.size());
            for (const Measured& m : measured) by_id.try_emplace(m.id, &m);
        }
    }
    const auto at = [&](size_t position) {
        if (position >= end) return At{};
        const size_t i = size_t(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
        return At{&w.entries[i], position - starts[i]};
    };
    const auto record = [&](const Entry& e) -> const Measured* {
        if (!by_entry.empty()) return by_entry[size_t(&e - w.entries.data())];
        const auto found = by_id.find(e.id);
        return found == by_id.end() ? nullptr : found->second;
    };
    const auto visible = [&](size_t position) {
        const At a = at(position);
        if (!a.entry) return false;
        if (a.entry->rows) {
            const auto& window = a.entry->rows->window;
            return window && a.row >= window->first && a.row <= window->second;
        }
        const Measured* m = record(*a.entry);
        return !m || (m->top >= -0.5f && m->bottom <= w.visible + 0.5f);
    };
    long long s = up ? (current ? static_cast<long long>(*current) - 1 : static_cast<long long>(w.total) - 1)
                     : (current ? static_cast<long long>(*current) + 1 : 0);
    if (s < 0 || s >= static_cast<long long>(w.total)) return;
    const size_t first = static_cast<size_t>(s);
    size_t t = first;
    if (visible(first)) {
        if (up)
            while (t > 0 && visible(t - 1)) --t;
        else
            while (t + 1 < w.total && visible(t + 1)) ++t;
    } else {
        const At a = at(first);
        if (!a.entry->rows) {
            if (const Measured* m = record(*a.entry)) {
                const auto plain_record = [&](size_t position) -> const Measured* {
                    const At b = at(position);
                    if (!b.entry || b.entry->rows) return nullptr;
                    return record(*b.entry);
                };
                if (up) {
                    if (first != 0) {
                        const float threshold = m->bottom - w.visible - 0.5f;
                        while (t > 0) {
                            const Measured* above = plain_record(t - 1);
                            if (!above || above->top < threshold) break;
                            --t;
                        }
                    }
                } else {
                    const float threshold = m->top + w.visible + 0.5f;
                    while (t + 1 < w.total) {
                        const Measured* below = plain_record(t + 1);
                        if (!below || below->bottom > threshold) break;
                        ++t;
                    }
                }
            }
        } else {
            const size_t r = a.row;
            const size_t count = a.entry->rows->count.get_untracked();
            const size_t b = first - r;
            const auto& window = a.entry->rows->window;
            const size_t size = window ? std::max<size_t>(window->second - window->first + 1, 1) : 1;
            if (up)
                t = std::max(first > size - 1 ? first - (size - 1) : 0, b);
            else
                t = std::min(first + size - 1, b + count - 1);
        }
    }
    const size_t tries = (t > first ? t - first : first - t) + 1;
    walk_from(level, WalkMode::AtStart, t, !up, tries);
}

void Items::point(uint64_t key, ElementRef element) const {
    m_inner->pending.reset();
    m_inner->keyed.replace(std::nullopt);
    m_inner->pointed = key;
    if (m_inner->active.get_untracked() != std::optional<uint64_t>(key)) element.focus();
}

void Items::bind_keys(uint64_t id, Signal<bool> focused, Memo<bool> open) const {
    const auto active = m_inner->active;
    reactive::create_effect([focused, active, id] {
        if (focused.get())
            active.set(id);
        else if (active.get_untracked() == std::optional<uint64_t>(id))
            active.set(std::nullopt);
    });
    reactive::cleanup_boxed([active, id] {
        if (active.handle().live() && active.get_untracked() == std::optional<uint64_t>(id)) active.set(std::nullopt);
    });
    const Memo<bool> enabled = reactive::computed([focused, open] { return focused.get() && open.get(); });
    keys::bind(enabled, keys::When::NotEditing, false, std::span<const NavEntry>(NAVIGATION),
               [items = *this, id](ItemStep s) { items.step(id, s); });
}

void Items::bind_entry_keys(Signal<bool> mounted, std::function<bool()> open) const {
    const auto active = m_inner->active;
    const Memo<bool> enabled = reactive::computed([mounted, open = std::move(open), active] {
        return mounted.get() && open() && !active.get().has_value();
    });
    keys::bind(enabled, keys::When::NotEditing, false, std::span<const NavEntry>(NAVIGATION),
               [items = *this](ItemStep s) {
                   if (const auto pointed = items.pointed())
                       items.step(*pointed, s);
                   else
                       items.step_in(0, false, 0, s);
               });
}

Stored<std::optional<Keyed>> Items::keyed() const { return m_inner->keyed; }
Signal<std::optional<uint64_t>> Items::active() const { return m_inner->active; }
std::optional<uint64_t> Items::pointed() const { return m_inner->pointed; }
void Items::set_pointed(std::optional<uint64_t> id) const { m_inner->pointed = id; }
bool Items::has_pending() const { return m_inner->pending.has_value(); }
std::vector<Entry> Items::entries() const { return m_inner->entries; }
void Items::mark_order() const { *m_inner->order = true; }

std::optional<LevelScroll> Items::scroll_of(uint32_t level) const {
    for (auto it = m_inner->scrolls.rbegin(); it != m_inner->scrolls.rend(); ++it)
        if (it->level == level) return *it;
    return std::nullopt;
}

ElNode items_scroll(const Items& items, uint32_t level, Prop<Children> children) {
    using kiv_core::element::host::Scroll;
    const ElementRef container = ambient::element_ref();
    const Signal<float> offset = Signal<float>::new_(0.0f);
    items.add_scroll(container, offset, level);
    auto scroll = Scroll();
    bind_ref(scroll.node(), container);
    return std::move(scroll)
        .style_with([](kiv_core::element::style::StyleRefinement& r) {
            kiv_core::element::style::setters::number(r, kiv_core::style::StyleKey::FlexShrink,
                                                      kiv_core::element::reactive::Reactive<float>(1.0f));
        })
        .min_h(0.0f)
        .listen_scroll(EventKind::Scroll, builder::Listener<kiv_core::element::events::Point>::of_event(
                                              [offset](const kiv_core::element::events::Point& p) { offset.set(p.y.value); }))
        .child(children)
        .into_element();
}

}  // namespace kiv_base::menu
