#include "kiv-base/kit/status_line/status_line.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/theme/theme.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/fatal.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace kiv_base::status_line {

namespace {

using kiv_core::element::builder::View;
using kiv_core::element::reactive::cleanup_boxed;
using kiv_core::element::reactive::computed;
using kiv_core::element::reactive::create_effect;

// Claim numbers are unique in the process, so claims from two runtimes never meet in one list.
std::atomic<uint64_t> g_next_claim{1};

std::vector<uint64_t>& list_of(Line& line, uint8_t kind) { return kind == TOAST ? line.urgent : line.ordinary; }

bool listed(const std::vector<uint64_t>& list, uint64_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Removes the claim from its list, touching the line only when it is there: every write of the line
// tells every claim's memo.
void unlist(Signal<Line> line, uint8_t kind, uint64_t id) {
    if (!line.handle().live()) return;
    const bool there = line.with_untracked([&](const Line& l) { return listed(kind == TOAST ? l.urgent : l.ordinary, id); });
    if (!there) return;
    line.update([&](Line& l) {
        auto& list = list_of(l, kind);
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
    });
}

}  // namespace

std::optional<uint64_t> Line::shown() const {
    if (!urgent.empty()) return urgent.back();
    if (!ordinary.empty()) return ordinary.back();
    return std::nullopt;
}

Signal<Line> line_state() { return kiv_core::element::ambient::global<Line>(); }

Memo<bool> claim(uint8_t kind, std::function<bool()> wish) {
    if (kind != TOAST && kind != TOOLTIP)
        kiv_core::fatal(fmt::format("a status line claim is a toast (0) or a tooltip (1), not kind {}", kind));
    const uint64_t id = g_next_claim.fetch_add(1, std::memory_order_relaxed);
    const Signal<Line> line = line_state();
    create_effect([line, kind, id, wish = std::move(wish)] {
        if (wish()) {
            const bool there =
                line.with_untracked([&](const Line& l) { return listed(kind == TOAST ? l.urgent : l.ordinary, id); });
            if (!there) line.update([&](Line& l) { list_of(l, kind).push_back(id); });
        } else {
            unlist(line, kind, id);
        }
    });
    cleanup_boxed([line, kind, id] { unlist(line, kind, id); });
    return computed([line, kind, id] {
        return line.with([&](const Line& l) {
            if (kind == TOAST) return !l.urgent.empty() && l.urgent.back() == id;
            return l.urgent.empty() && !l.ordinary.empty() && l.ordinary.back() == id;
        });
    });
}

ElNode row() {
    View bar;
    bar.absolute();
    bar.left(0);
    bar.right(0);
    bar.bottom(0);
    bar.h(terminal::line_height());
    bar.bg([] { return theme::current()->background; });
    bar.flex_row();
    bar.items_center();
    kiv_core::element::style::setters::keyword(bar.node().style, kiv_core::style::StyleKey::Overflow, "hidden");
    bar.pointer_events(kiv_core::props::PointerEvents::BoxNone);
    return std::move(bar).focusable(false);
}

ElNode line(Reactive<bool> visible, ElNode content) {
    return kiv_core::element::flow::when(std::move(visible), [content = std::move(content)] {
               return View(row()).child(content);
           })
        .into_element();
}

}  // namespace kiv_base::status_line
