#include "kiv-base/kit/listbox/listbox.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>

namespace kiv_base::listbox {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
using kiv_core::keymap::When;

namespace {

// The whole window: where announcements go.
constexpr uint32_t ROOT_NODE = 1;

template <typename F>
void in_batch(F&& f) {
    reactive::graph().run_updates(false, f);
}

// Reads the items prop tracked, without copying the list.
template <typename F>
decltype(auto) with_items(const Prop<SelectItems>& items, F&& f) {
    return reactive::Node(items.handle()).with<SelectItems>("a prop", std::forward<F>(f));
}

// The number of entries whose row is below `row`.
size_t entries_below(std::span<const Entry> list, size_t row) {
    return static_cast<size_t>(
        std::lower_bound(list.begin(), list.end(), row, [](const Entry& e, size_t r) { return e.row < r; }) -
        list.begin());
}

// The number of entries whose row is at most `row`.
size_t entries_through(std::span<const Entry> list, size_t row) {
    return static_cast<size_t>(
        std::upper_bound(list.begin(), list.end(), row, [](size_t r, const Entry& e) { return r < e.row; }) -
        list.begin());
}

constexpr kiv_core::time::Duration TYPEAHEAD_PAUSE = kiv_core::time::Duration::from_secs(1);

}  // namespace

// --- searches ---

std::optional<size_t> row_of(std::span<const Entry> list, size_t item) {
    const auto at =
        std::lower_bound(list.begin(), list.end(), item, [](const Entry& e, size_t i) { return e.item < i; });
    if (at == list.end() || at->item != item) return std::nullopt;
    return at->row;
}

std::optional<size_t> step_among(std::span<const Entry> list, std::optional<size_t> current, ListStep step) {
    using Kind = ListStep::Kind;
    const size_t n = list.size();
    if (n == 0) return std::nullopt;
    if (!current) {
        switch (step.kind) {
        case Kind::Next:
        case Kind::First:
        case Kind::PageDown: return list.front().item;
        case Kind::Previous:
        case Kind::Last:
        case Kind::PageUp: return list.back().item;
        }
    }
    const size_t i = entries_below(list, *current);
    const bool on = i < n && list[i].row == *current;
    const size_t page = std::max<size_t>(step.page, 1);
    size_t target = 0;
    switch (step.kind) {
    case Kind::Next:
        target = on ? i + 1 : i;
        if (target >= n) target = 0;
        break;
    case Kind::Previous: target = i == 0 ? n - 1 : i - 1; break;
    case Kind::First: target = 0; break;
    case Kind::Last: target = n - 1; break;
    case Kind::PageDown: {
        const size_t base = on ? i : (i == 0 ? 0 : i - 1);
        target = std::min(base + page, n - 1);
        break;
    }
    case Kind::PageUp: {
        const size_t from = std::min(i, n - 1);
        target = from > page ? from - page : 0;
        break;
    }
    }
    return list[target].item;
}

std::optional<size_t> find_typed_among(std::span<const Entry> list, std::optional<size_t> current,
                                       std::span<const std::string> titles, std::string_view typed) {
    const size_t n = list.size();
    if (typed.empty() || n == 0) return std::nullopt;
    // One character pressed again and again searches for that character alone, after the current row.
    const size_t first = kiv_core::text::utf8_length_at(typed, 0);
    const std::string_view head = typed.substr(0, first);
    bool repeated = true;
    for (size_t at = first; at < typed.size(); at += head.size()) {
        if (typed.substr(at, head.size()) != head) {
            repeated = false;
            break;
        }
    }
    std::string_view search = typed;
    size_t start = 0;
    if (repeated) {
        search = head;
        if (current) start = entries_through(list, *current);
    } else if (current) {
        start = entries_below(list, *current);
    }
    for (size_t k = 0; k < n; ++k) {
        const Entry& e = list[(start + k) % n];
        if (e.item < titles.size() && std::string_view(titles[e.item]).starts_with(search)) return e.item;
    }
    return std::nullopt;
}

// --- type-ahead buffer ---

const std::string& Typeahead::push(char32_t c, kiv_core::time::Instant now) {
    if (!last || now.saturating_since(*last) > TYPEAHEAD_PAUSE) buffer.clear();
    last = now;
    std::string one;
    kiv_core::text::append_utf8(one, c);
    buffer += lower(one);
    return buffer;
}

void Typeahead::clear() {
    buffer.clear();
    last.reset();
}

// --- the record ---

Listbox Listbox::make(Prop<SelectItems> items, Prop<bool> searchable, Query query) {
    const auto query_text = kiv_base::Controlled<std::string, std::optional<SharedString>>::make(query.query, {});
    const Memo<Indexed> indexed = reactive::computed([items] {
        return Indexed{with_items(items, [](const SelectItems& list) { return Index::make(list); })};
    });
    const Stored<std::optional<Narrow>> narrowed = reactive::stored<std::optional<Narrow>>(std::nullopt);
    const Memo<Shown> shown = reactive::computed([indexed, query_text, items, narrowed] {
        const std::shared_ptr<const Index> index = indexed.get().index;
        std::string text = lower(query_text.get());
        return with_items(items, [&](const SelectItems& list) {
            return narrowed.with([&](std::optional<Narrow>& remembered) {
                const std::vector<uint32_t> matches = narrow(remembered, index, std::move(text));
                return Shown::make(list, *index, matches);
            });
        });
    });
    auto slots = std::make_shared<std::array<Signal<std::optional<size_t>>, 32>>();
    for (auto& slot : *slots) slot = Signal<std::optional<size_t>>::new_(std::nullopt);
    const Listbox lb{
        query_text,
        indexed,
        shown,
        Signal<std::optional<size_t>>::new_(std::nullopt),
        std::move(slots),
        reactive::stored<std::optional<SharedString>>(std::nullopt),
        reactive::stored(false),
        reactive::stored<std::optional<RowRange>>(std::nullopt),
        reactive::stored<std::optional<size_t>>(std::nullopt),
        ambient::element_ref(),
        reactive::stored<std::optional<kiv_core::geometry::Point<kiv_core::geometry::Points>>>(std::nullopt),
        reactive::stored(Typeahead{}),
        Signal<std::optional<size_t>>::new_(std::nullopt),
        items,
        searchable,
        query,
    };

    // The highlight stays on its value while the rows change, or moves quietly to the first
    // enabled row.
    reactive::create_effect([lb] {
        with_items(lb.items, [](const SelectItems&) { return 0; });
        lb.shown.with([](const Shown&) { return 0; });
        reactive::untracked([&] {
            const auto value = lb.highlighted_value.get();
            if (!value) return;
            const auto current = lb.highlight.get_untracked();
            const std::optional<size_t> target =
                lb.items.with_untracked([&](const SelectItems& list) -> std::optional<size_t> {
                    return lb.shown.with_untracked([&](const Shown& shown) -> std::optional<size_t> {
                        if (shown.enabled.empty()) return std::nullopt;
                        const auto has_value = [&](size_t item) {
                            return item < list.size() && list[item].value == *value;
                        };
                        if (current && row_of(shown.enabled, *current) && has_value(*current)) return current;
                        for (const Entry& e : shown.enabled)
                            if (has_value(e.item)) return e.item;
                        return shown.enabled.front().item;
                    });
                });
            if (target && target != current) lb.set_highlight(target, true);
            if (!target && current) lb.set_highlight(std::nullopt, true);
        });
    });

    // A new controlled query text puts the highlight on the first enabled row while open.
    const Stored<std::optional<SharedString>> seen =
        reactive::stored<std::optional<SharedString>>(std::nullopt);
    reactive::create_effect([lb, seen] {
        const std::optional<SharedString> text = lb.query.query.get();
        const std::optional<SharedString> before = seen.replace(text);
        if (!text || text == before) return;
        reactive::untracked([&] {
            if (lb.open.get()) lb.set_highlight(lb.highlight_first(), false);
        });
    });
    return lb;
}

void Listbox::set_highlight(std::optional<size_t> target, bool quiet) const {
    highlighted_value.replace(target ? value_of(*target) : std::nullopt);
    const std::optional<size_t> current = highlight.get_untracked();
    const auto write = [&] {
        in_batch([&] {
            if (current) (*lit)[*current % 32].set(std::nullopt);
            if (target) (*lit)[*target % 32].set(target);
            highlight.set(target);
        });
    };
    if (!current) {
        if (!target) return;
        write();
    } else {
        if (!target) {
            write();
            return;
        }
        if (*target != *current) write();
    }
    if (quiet) return;

    if (const auto row = reveal(*target)) {
        if (const auto range = visible.get())
            scroll_into_view(*row, *range);
        else
            pending_reveal.replace(row);
    }

    if (!ambient::screen_reader()) return;
    if (!searchable.get_untracked()) {
        active.set(target);
    } else if (const auto title = tell_screen_reader(*target)) {
        ambient::act(kiv_core::element::task::Action::of(ambient::action::NodeCommand{
            ROOT_NODE, kiv_core::ops::Command(kiv_core::ops::command::Announce{title->str()})}));
    }
}

void Listbox::scroll_into_view(size_t row, const RowRange& range) const {
    if (row < range.first) {
        size_t top = row;
        if (row > 0) {
            const bool header_above = shown.with_untracked([&](const Shown& s) {
                return row - 1 < s.rows.size() && std::holds_alternative<Header>(s.rows[row - 1]);
            });
            if (header_above) top = row - 1;
        }
        list.scroll_to_index(static_cast<uint32_t>(top), 0, 0, false);
    } else if (row > range.second) {
        list.scroll_to_index(static_cast<uint32_t>(row), 1, 0, false);
    }
}

void Listbox::viewable(std::optional<RowRange> range) const {
    visible.replace(range);
    if (!range) return;
    const std::optional<size_t> waiting = pending_reveal.replace(std::nullopt);
    if (!waiting) return;
    scroll_into_view(*waiting, *range);
}

std::optional<size_t> Listbox::move_by(ListStep step) const {
    const std::optional<size_t> current = highlight.get_untracked();
    return shown.with_untracked([&](const Shown& s) {
        const std::optional<size_t> row = current ? row_of(s.items, *current) : std::nullopt;
        return step_among(s.enabled, row, step);
    });
}

std::optional<size_t> Listbox::highlight_first() const {
    return shown.with_untracked([](const Shown& s) -> std::optional<size_t> {
        if (s.enabled.empty()) return std::nullopt;
        return s.enabled.front().item;
    });
}

std::optional<size_t> Listbox::reveal(size_t item) const {
    return shown.with_untracked([&](const Shown& s) { return row_of(s.items, item); });
}

Signal<std::optional<size_t>> Listbox::lit_of(size_t item) const { return (*lit)[item % 32]; }

bool Listbox::hovered(size_t item) const {
    return items.with_untracked(
        [&](const SelectItems& list) { return item < list.size() && !list[item].disabled; });
}

std::optional<SharedString> Listbox::value_of(size_t item) const {
    return items.with_untracked([&](const SelectItems& list) -> std::optional<SharedString> {
        if (item >= list.size()) return std::nullopt;
        return list[item].value;
    });
}

std::optional<SharedString> Listbox::tell_screen_reader(size_t item) const {
    return items.with_untracked([&](const SelectItems& list) -> std::optional<SharedString> {
        if (item >= list.size()) return std::nullopt;
        return list[item].title;
    });
}

size_t Listbox::page() const {
    const auto range = visible.get();
    if (!range) return 10;
    return range->second >= range->first ? range->second - range->first + 1 : 1;
}

std::optional<size_t> Listbox::typed(std::string_view text) const {
    const std::optional<size_t> current = highlight.get_untracked();
    const std::shared_ptr<const Index> index = indexed.get_untracked().index;
    return shown.with_untracked([&](const Shown& s) {
        const std::optional<size_t> row = current ? row_of(s.items, *current) : std::nullopt;
        return find_typed_among(s.enabled, row, index->titles, text);
    });
}

std::optional<size_t> Listbox::typed_from(char32_t c, std::optional<size_t> start) const {
    const kiv_core::time::Instant now = kiv_core::time::now();
    const std::string buffer = typeahead.with([&](Typeahead& t) { return t.push(c, now); });
    const std::shared_ptr<const Index> index = indexed.get_untracked().index;
    return shown.with_untracked([&](const Shown& s) {
        const std::optional<size_t> row = start ? row_of(s.items, *start) : std::nullopt;
        return find_typed_among(s.enabled, row, index->titles, buffer);
    });
}

void Listbox::type_ahead(char32_t c) const {
    const std::optional<size_t> found = typed_from(c, highlight.get_untracked());
    if (found) set_highlight(found, false);
}

std::string Listbox::default_query() const {
    const std::optional<SharedString> text = query.default_query.get_untracked();
    return text ? text->str() : std::string();
}

void Listbox::opened(const Pick& pick) const {
    query_text.own.set(default_query());
    open.replace(true);
    pointer.replace(std::nullopt);
    visible.replace(std::nullopt);
    pending_reveal.replace(std::nullopt);
    active.set(std::nullopt);
    typeahead.with([](Typeahead& t) { t.clear(); });
    const std::optional<size_t> initial = reactive::untracked([&] {
        return items.with_untracked([&](const SelectItems& list) {
            return shown.with_untracked([&](const Shown& s) { return pick(list, s); });
        });
    });
    set_highlight(initial, false);
}

void Listbox::closed() const {
    open.replace(false);
    query_text.own.set(default_query());
    active.set(std::nullopt);
    typeahead.with([](Typeahead& t) { t.clear(); });
}

void Listbox::edited(std::string text) const {
    if (query_text.controlled()) return;
    query_text.own.set(std::move(text));
    set_highlight(highlight_first(), false);
}

// --- keys ---

namespace {

struct NavKey {
    std::string_view name;
    bool choose = false;
    // With a search field: bound at all, and when.
    bool with_search = true;
    When search_when = When::Always;
};

constexpr NavKey NAV_KEYS[] = {
    {"up", false, true, When::Always},       {"down", false, true, When::Always},
    {"home", false, true, When::NotEditing}, {"end", false, true, When::NotEditing},
    {"pageup", false, true, When::Always},   {"pagedown", false, true, When::Always},
    {"enter", true, true, When::Always},     {"space", true, false, When::Always},
};

ListStep step_for(std::string_view name, size_t page) {
    if (name == "up") return ListStep::previous();
    if (name == "down") return ListStep::next();
    if (name == "home") return ListStep::first();
    if (name == "end") return ListStep::last();
    if (name == "pageup") return ListStep::page_up(page);
    return ListStep::page_down(page);
}

}  // namespace

void Listbox::bind_keys(OpenState state, std::function<void(size_t)> choose) const {
    const Listbox lb = *this;
    auto chosen = std::make_shared<const std::function<void(size_t)>>(std::move(choose));
    reactive::create_effect([lb, state, chosen] {
        const bool is_open = state.get();
        const bool search = lb.searchable.get();
        if (!is_open) return;
        for (const NavKey& key : NAV_KEYS) {
            if (search && !key.with_search) continue;
            const When when = search ? key.search_when : When::NotEditing;
            const std::string_view name = key.name;
            if (key.choose) {
                ambient::on_key_with(name, ambient::KeyOptions{when, false, false},
                                     [lb, chosen](std::string_view) {
                                         if (const auto item = lb.highlight.get_untracked()) (*chosen)(*item);
                                     });
            } else {
                ambient::on_key_with(name, ambient::KeyOptions{when, true, false},
                                     [lb, name](std::string_view) {
                                         if (const auto target = lb.move_by(step_for(name, lb.page())))
                                             lb.set_highlight(target, false);
                                     });
            }
        }
    });
}

void bind_tab_out(OpenState state, std::function<void()> handler) {
    auto shared = std::make_shared<const std::function<void()>>(std::move(handler));
    reactive::create_effect([state, shared] {
        if (!state.get()) return;
        for (const std::string_view key : {std::string_view("tab"), std::string_view("shift+tab")})
            ambient::on_key_with(key, ambient::KeyOptions{When::Always, false, true},
                                 [shared](std::string_view) { (*shared)(); });
    });
}

void bind_typeahead(Memo<bool> condition, std::function<void(char32_t)> handler) {
    auto shared = std::make_shared<const std::function<void(char32_t)>>(std::move(handler));
    reactive::create_effect([condition, shared] {
        if (!condition.get()) return;
        static constexpr std::string_view KEYS = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (size_t i = 0; i < KEYS.size(); ++i) {
            const char32_t c = static_cast<char32_t>(KEYS[i]);
            ambient::on_key_with(KEYS.substr(i, 1), ambient::KeyOptions{When::NotEditing, false, false},
                                 [shared, c](std::string_view) { (*shared)(c); });
        }
    });
}

}  // namespace kiv_base::listbox
