#include "kiv-base/emoji_picker/picker.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/ops/command.h"

#include <algorithm>

namespace kiv_base::emoji_picker {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;

void picker_emit(uint32_t instance, EmojiPickerEvent event) {
    reactive::emit(instance, std::make_unique<EmojiPickerEvent>(std::move(event)));
}

}  // namespace

Picker Picker::make(Memo<Indexed> indexed, Memo<Shown> shown, Memo<bool> searching, uint32_t instance,
                    Prop<EmojiSkinTone> skin_tone) {
    const Signal<Cell> highlight = Signal<Cell>::new_(std::nullopt);
    auto slots = std::make_shared<std::array<Signal<Cell>, LIT_SLOTS>>();
    for (auto& slot : *slots) slot = Signal<Cell>::new_(std::nullopt);
    return Picker{indexed,
                  shown,
                  searching,
                  highlight,
                  reactive::stored<std::shared_ptr<const std::array<Signal<Cell>, LIT_SLOTS>>>(std::move(slots)),
                  reactive::stored<std::optional<uint32_t>>(std::nullopt),
                  reactive::stored<std::optional<RowSpan>>(std::nullopt),
                  reactive::stored<std::optional<uint32_t>>(std::nullopt),
                  reactive::stored<std::optional<EmojiGroupId>>(std::nullopt),
                  reactive::stored(false),
                  Signal<float>::new_(40.0f),
                  ambient::element_ref(),
                  reactive::stored<std::optional<PointerAt>>(std::nullopt),
                  instance,
                  std::move(skin_tone)};
}

Signal<Cell> Picker::lit_of(uint32_t cell) const {
    return lit.with([&](const std::shared_ptr<const std::array<Signal<Cell>, LIT_SLOTS>>& slots) {
        return (*slots)[cell % LIT_SLOTS];
    });
}

std::optional<uint32_t> Picker::emoji_of(uint32_t cell) const {
    return shown.with_untracked([&](const Shown& s) -> std::optional<uint32_t> {
        if (!s.grid || cell >= s.grid->cells.size()) return std::nullopt;
        return s.grid->cells[cell];
    });
}

std::optional<uint32_t> Picker::reveal(uint32_t cell) const {
    return shown.with_untracked([&](const Shown& s) -> std::optional<uint32_t> {
        if (!s.grid || cell >= s.grid->cell_rows.size()) return std::nullopt;
        return s.grid->cell_rows[cell];
    });
}

Cell Picker::cell_of(uint32_t row) const {
    return shown.with_untracked([&](const Shown& s) -> Cell {
        if (!s.grid) return std::nullopt;
        const auto& cells = s.grid->cells;
        const auto found = std::find(cells.begin(), cells.end(), row);
        if (found == cells.end()) return std::nullopt;
        return uint32_t(found - cells.begin());
    });
}

void Picker::scroll_within(uint32_t row, RowSpan rows) const {
    const auto [first, last] = rows;
    if (row < first) {
        // A section's first cell row comes into view with its header.
        const bool header_above = row > 0 && shown.with_untracked([&](const Shown& s) {
            return s.grid && row - 1 < s.grid->rows.size() && s.grid->rows[row - 1].kind == grid::Row::Kind::Header;
        });
        release_group_scroll();
        list.scroll_to_index(header_above ? row - 1 : row, 0.0f, 0.0f, false);
    } else if (row > last) {
        release_group_scroll();
        list.scroll_to_index(row, 1.0f, 0.0f, false);
    }
}

void Picker::scroll_to(uint32_t row) const {
    if (const auto rows = viewable_rows.get())
        scroll_within(row, *rows);
    else
        pending_row.replace(row);
}

Cell Picker::move_by(grid::Move move, uint32_t page) const {
    const Cell current = highlight.get_untracked();
    return shown.with_untracked([&](const Shown& s) -> Cell {
        if (!s.grid) return std::nullopt;
        return s.grid->step(current, move, page);
    });
}

std::optional<EmojiEntry> Picker::entry(uint32_t row) const {
    const data::Catalog& catalog = data::catalog();
    if (row >= catalog.rows.size()) return std::nullopt;
    const EmojiSkinTone tone = skin_tone.get_untracked();
    return indexed.with_untracked([&](const Indexed& i) {
        const Annotated* a = i.index ? i.index->annotation(row) : nullptr;
        return entry_of(catalog.rows[row], tone, a ? &a->label : nullptr, a ? &a->keywords : nullptr);
    });
}

void Picker::set_highlight(Cell next, bool quiet) const {
    const std::optional<uint32_t> emoji = next ? emoji_of(*next) : std::nullopt;
    const bool same_emoji = highlighted_emoji.replace(emoji) == emoji;
    const Cell old = highlight.get_untracked();
    if (old != next) {
        reactive::graph().run_updates(false, [&] {
            if (old) lit_of(*old).set(std::nullopt);
            if (next) lit_of(*next).set(next);
            highlight.set(next);
        });
    }
    if (!same_emoji) {
        const std::optional<EmojiEntry> e = emoji ? entry(*emoji) : std::nullopt;
        if (!quiet && e && reactive::untracked([] { return ambient::screen_reader(); }))
            ambient::act(kiv_core::element::task::Action::of(ambient::action::NodeCommand{
                1, kiv_core::ops::Command(kiv_core::ops::command::Announce{e->label.str()})}));
        picker_emit(instance, EmojiPickerEvent::highlight_change(e));
    }
    if (next && !quiet)
        if (const auto row = reveal(*next)) scroll_to(*row);
}

void Picker::follow(bool force, bool quiet) const {
    const bool search = searching.get_untracked();
    const Cell first = shown.with_untracked([](const Shown& s) -> Cell {
        if (!s.grid) return std::nullopt;
        return s.grid->step(std::nullopt, grid::Move::First, 1);
    });
    if (force) {
        if (search)
            set_highlight(first, first ? quiet : true);
        else
            set_highlight(std::nullopt, true);
        return;
    }
    if (const auto row = highlighted_emoji.get())
        if (const Cell at = cell_of(*row)) {
            set_highlight(at, true);
            return;
        }
    set_highlight(search ? first : std::nullopt, true);
}

void Picker::choose(uint32_t cell) const {
    const auto row = emoji_of(cell);
    if (!row) return;
    const auto e = entry(*row);
    if (!e) return;
    picker_emit(instance, EmojiPickerEvent::select(e->emoji, e->base, e->label, skin_tone.get_untracked()));
}

void Picker::report_group(EmojiGroupId group) const {
    if (reported_group.replace(group) != group) picker_emit(instance, EmojiPickerEvent::group_change(group));
}

std::optional<EmojiGroupId> Picker::viewable(uint32_t first, uint32_t) const {
    return shown.with_untracked([&](const Shown& s) -> std::optional<EmojiGroupId> {
        if (!s.grid || first >= s.grid->rows.size()) return std::nullopt;
        const uint32_t section = s.grid->rows[first].section;
        if (section >= s.grid->sections.size()) return std::nullopt;
        return s.grid->sections[section].first;
    });
}

void Picker::seen(std::optional<RowSpan> rows) const {
    viewable_rows.replace(rows);
    if (!rows) return;
    if (const auto row = pending_row.replace(std::nullopt)) scroll_within(*row, *rows);
    if (searching.get_untracked() || group_scroll.get()) return;
    if (const auto group = viewable(rows->first, rows->second)) report_group(*group);
}

void Picker::scrolled_to_group(EmojiGroupId group) const {
    group_scroll.replace(true);
    if (!searching.get_untracked()) report_group(group);
}

void Picker::release_group_scroll() const { group_scroll.replace(false); }

uint32_t Picker::page() const {
    const auto rows = viewable_rows.get();
    if (!rows) return DEFAULT_PAGE;
    return std::max<uint32_t>(rows->second >= rows->first ? rows->second - rows->first + 1 : 1, 1);
}

}  // namespace kiv_base::emoji_picker
