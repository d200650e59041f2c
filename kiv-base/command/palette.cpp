#include "kiv-base/command/palette.h"

#include "kiv-base/command/props.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/time/time.h"

#include <algorithm>

namespace kiv_base::command {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;

void report(uint32_t events, CommandEvent event) {
    reactive::emit(events, std::make_unique<CommandEvent>(std::move(event)));
}

// An item or row position of the list walks as the palette keeps it.
At narrow(std::optional<size_t> at) {
    if (!at) return std::nullopt;
    return uint32_t(*at);
}

// The row of the item among the shown items.
std::optional<size_t> row_of(const Shown& shown, At item) {
    if (!item) return std::nullopt;
    return listbox::row_of(shown.items, *item);
}

bool in_enabled(const Shown& shown, uint32_t item) { return listbox::row_of(shown.enabled, item).has_value(); }

At first_enabled(const Shown& shown) {
    if (shown.enabled.empty()) return std::nullopt;
    return shown.enabled.front().item;
}

}  // namespace

Palette Palette::make(Memo<Indexed> indexed, Memo<Shown> shown, uint32_t events, Prop<std::vector<CommandItem>> items,
                      Prop<bool> searchable) {
    Palette p{indexed,
              shown,
              Signal<At>::new_(std::nullopt),
              {},
              reactive::stored<std::optional<SharedString>>(std::nullopt),
              reactive::stored<std::optional<RowRange>>(std::nullopt),
              reactive::stored<At>(std::nullopt),
              ambient::element_ref(),
              reactive::stored<std::optional<PagePoint>>(std::nullopt),
              reactive::stored<listbox::Typeahead>(listbox::Typeahead{}),
              Signal<At>(Signal<At>::new_(std::nullopt)),
              events,
              std::move(items),
              std::move(searchable),
              std::make_shared<ShortcutWarnings>()};
    for (auto& slot : p.lit) slot = Signal<At>::new_(std::nullopt);
    return p;
}

std::optional<SharedString> Palette::id_of(uint32_t item) const {
    return items.with_untracked([&](const std::vector<CommandItem>& list) -> std::optional<SharedString> {
        if (item >= list.size()) return std::nullopt;
        return list[item].id;
    });
}

std::optional<SharedString> Palette::tell_screen_reader(uint32_t item) const {
    return items.with_untracked([&](const std::vector<CommandItem>& list) -> std::optional<SharedString> {
        if (item >= list.size()) return std::nullopt;
        return list[item].label;
    });
}

bool Palette::hovered(uint32_t item) const {
    return items.with_untracked(
        [&](const std::vector<CommandItem>& list) { return item < list.size() && !list[item].disabled; });
}

At Palette::reveal(uint32_t item) const {
    return shown.with_untracked([&](const Shown& s) { return row_of(s, item); });
}

void Palette::set_highlight(At target, bool quiet) const {
    const std::optional<SharedString> id = target ? id_of(*target) : std::nullopt;
    const bool changed = highlighted_id.replace(id) != id;
    const At old = highlight.get_untracked();
    if (old != target) {
        reactive::graph().run_updates(false, [&] {
            if (old) lit_of(*old).set(std::nullopt);
            if (target) lit_of(*target).set(target);
            highlight.set(target);
        });
    }
    if (changed) report(events, CommandEvent::highlight_change(id));
    if (!target || quiet) return;

    if (const At row = reveal(*target)) {
        if (const auto range = visible.get())
            scroll_to(*row, *range);
        else
            pending_reveal.replace(row);
    }
    if (!reactive::untracked([] { return ambient::screen_reader(); })) return;
    if (!searchable.get_untracked()) {
        active.set(target);
    } else if (const auto label = tell_screen_reader(*target)) {
        ambient::act(kiv_core::element::task::Action::of(ambient::action::NodeCommand{
            1, kiv_core::ops::Command(kiv_core::ops::command::Announce{label->str()})}));
    }
}

void Palette::scroll_to(uint32_t row, RowRange range) const {
    const auto [first, last] = range;
    if (row < first) {
        // Keep the group's title in view above its first item.
        const bool header_above = row > 0 && shown.with_untracked([&](const Shown& s) {
            return row - 1 < s.rows.size() && s.rows[row - 1].kind == Row::Kind::Header;
        });
        list.scroll_to_index(header_above ? row - 1 : row, 0.0f, 0.0f, false);
    } else if (row > last) {
        list.scroll_to_index(row, 1.0f, 0.0f, false);
    }
}

void Palette::seen(std::optional<RowRange> range) const {
    visible.replace(range);
    if (!range) return;
    if (const At row = pending_reveal.replace(std::nullopt)) scroll_to(*row, *range);
}

uint32_t Palette::page() const {
    const auto range = visible.get();
    if (!range) return 10;
    return std::max<uint32_t>(range->second - range->first + 1, 1);
}

void Palette::choose(uint32_t item) const {
    const std::optional<SharedString> id =
        items.with_untracked([&](const std::vector<CommandItem>& list) -> std::optional<SharedString> {
            if (item >= list.size() || list[item].disabled) return std::nullopt;
            return list[item].id;
        });
    if (id) report(events, CommandEvent::select(*id));
}

void Palette::follow(bool query_changed, bool first) const {
    const At target = shown.with_untracked([&](const Shown& s) -> At {
        if (query_changed) return first_enabled(s);
        if (const auto id = highlighted_id.get()) {
            const At at = indexed.with_untracked([&](const Indexed& i) -> At {
                const auto found = i.index->ids.find(*id);
                if (found == i.index->ids.end()) return std::nullopt;
                return found->second;
            });
            if (at && in_enabled(s, *at)) return at;
        }
        return first_enabled(s);
    });
    bool quiet = first;
    if (!quiet) quiet = target == highlight.get_untracked();
    set_highlight(target, quiet);
}

At Palette::move_by(listbox::ListStep step) const {
    return shown.with_untracked([&](const Shown& s) {
        return narrow(listbox::step_among(s.enabled, row_of(s, highlight.get_untracked()), step));
    });
}

void Palette::type_ahead(char character) const {
    const At current = highlight.get_untracked();
    const auto now = kiv_core::time::now();
    const std::string typed = typeahead.with([&](listbox::Typeahead& t) { return t.push(char32_t(static_cast<unsigned char>(character)), now); });
    const At found = shown.with_untracked([&](const Shown& s) {
        return indexed.with_untracked([&](const Indexed& i) {
            return narrow(listbox::find_typed_among(s.enabled, row_of(s, current), i.index->texts, typed));
        });
    });
    if (found) set_highlight(found, false);
}

}  // namespace kiv_base::command
