#include "kiv-base/emoji_picker/rows.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"

namespace kiv_base::emoji_picker {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace flow = kiv_core::element::flow;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::ops::AccessibilityRole;

template <class T, class F>
decltype(auto) emoji_tracked(const Prop<T>& prop, F&& f) {
    return kiv_core::element::reactive::Node(prop.handle()).template with<T>("a prop", std::forward<F>(f));
}

}  // namespace

ElNode header_row(const Picker& picker, RowMemo value, const RowProps& props) {
    const auto shown = picker.shown;
    const auto tone = picker.skin_tone;
    const auto labels = props.group_labels;
    const Memo<std::optional<EmojiGroup>> group = reactive::computed([value, shown, tone, labels]() -> std::optional<EmojiGroup> {
        const auto r = value.get();
        if (!r || r->kind != grid::Row::Kind::Header) return std::nullopt;
        const EmojiSkinTone t = tone.get();
        return shown.with([&](const Shown& s) -> std::optional<EmojiGroup> {
            if (!s.grid || r->section >= s.grid->sections.size()) return std::nullopt;
            const auto [id, first_row] = s.grid->sections[r->section];
            EmojiGroup g;
            g.id = id;
            g.label = emoji_tracked(labels, [&](const EmojiGroupLabels& l) { return l.of(id); });
            const size_t next = size_t(first_row) + 1;
            if (next < s.grid->rows.size() && s.grid->rows[next].kind == grid::Row::Kind::Cells &&
                s.grid->rows[next].start < s.grid->cells.size()) {
                const data::Catalog& catalog = data::catalog();
                const uint32_t emoji = s.grid->cells[s.grid->rows[next].start];
                if (emoji < catalog.rows.size()) g.first = toned(catalog.rows[emoji], t);
            }
            return g;
        });
    });
    const auto render = props.render_group;
    const Memo<bool> custom = reactive::computed([render] { return render.get().has_value(); });
    const auto style = props.group_style;
    // Every row is as tall as the cells rows measure, headers included.
    const auto height = picker.row_height;
    return View()
        .role(AccessibilityRole::Header)
        .focusable(false)
        .h([height] { return kiv_core::geometry::Length(kiv_core::geometry::Points(height.get())); })
        .app_class(props.group_class)
        .inline_style([style] { return style.get().style; })
        .child(flow::dynamic(flow::render_fn([custom, group, render]() -> flow::Elements {
            flow::Elements out;
            if (custom.get()) {
                out.push_back(flow::dynamic(flow::render_fn([group, render]() -> flow::Elements {
                    flow::Elements inner;
                    const auto renderer = render.get();
                    const auto g = group.get();
                    if (renderer && g) inner.push_back(renderer->render(*g, SharedString("group:" + std::string(log_name(g->id)))));
                    return inner;
                })));
            } else {
                out.push_back(Text([group] {
                                  const auto g = group.get();
                                  return g ? g->label : SharedString();
                              }).into_element());
            }
            return out;
        })))
        .into_element();
}

ElNode cell(const Picker& picker, Memo<Run> run, uint32_t column, const RowProps& props) {
    const Memo<Cell> number = reactive::computed([run, column]() -> Cell {
        const auto [start, count] = run.get();
        if (column >= count) return std::nullopt;
        return start + column;
    });
    const auto shown = picker.shown;
    const Memo<std::optional<uint32_t>> catalogue_row = reactive::computed([number, shown]() -> std::optional<uint32_t> {
        const Cell n = number.get();
        if (!n) return std::nullopt;
        return shown.with([&](const Shown& s) -> std::optional<uint32_t> {
            if (!s.grid || *n >= s.grid->cells.size()) return std::nullopt;
            return s.grid->cells[*n];
        });
    });
    const auto tone = picker.skin_tone;
    const auto indexed = picker.indexed;
    const Picker p = picker;
    const Memo<std::optional<EmojiEntry>> entry =
        reactive::computed([tone, indexed, catalogue_row, p]() -> std::optional<EmojiEntry> {
            tone.get();
            indexed.with([](const Indexed&) {});
            const auto row = catalogue_row.get();
            if (!row) return std::nullopt;
            return reactive::untracked([&] { return p.entry(*row); });
        });
    const Memo<bool> empty = reactive::computed([number] { return !number.get().has_value(); });
    const Memo<bool> lit = reactive::computed([number, p] {
        const Cell n = number.get();
        return n && p.lit_of(*n).get() == n;
    });
    const auto render = props.render_item;
    const Memo<bool> custom = reactive::computed([render] { return render.get().has_value(); });
    const Memo<SharedString> label = reactive::computed([entry] {
        return entry.with([](const std::optional<EmojiEntry>& e) { return e ? e->label : SharedString(); });
    });
    const Stored<bool> pressed_in = reactive::stored(false);
    const bool desktop = ambient::is_desktop();
    const bool terminal = ambient::idiom() == kiv_core::platform::Idiom::Terminal;

    auto view = View()
                    .role(AccessibilityRole::Option)
                    .focusable(false)
                    .label(label)
                    .accessibility_elements_hidden(empty)
                    .style_when(empty,
                                [](kiv_core::element::style::StyleRefinement& r) {
                                    kiv_core::element::style::setters::keyword(r, kiv_core::style::StyleKey::Visibility,
                                                                               "hidden");
                                })
                    .project_focused(lit);
    // In character cells the cells keep the picker's own look.
    if (!terminal) {
        const auto style = props.item_style;
        View styled = std::move(view).app_class(props.item_class).inline_style([style] { return style.get().style; });
        view = std::move(styled);
    }
    View listening =
        std::move(view)
            .on_mouse_move([p, number](const kiv_core::ops::MouseEvent& e) {
                if (e.pressed_button) return;
                const Cell at = number.get_untracked();
                if (!at) return;
                const PointerAt point{e.page_position.x.value, e.page_position.y.value};
                if (p.pointer.replace(point) == point) return;
                if (p.highlight.get_untracked() == at) return;
                p.set_highlight(at, true);
            })
            .on_press_down([p, number, pressed_in, desktop] {
                if (!desktop) return;
                pressed_in.replace(true);
                if (const Cell at = number.get_untracked()) p.choose(*at);
            })
            .on_press([p, number, pressed_in] {
                if (pressed_in.replace(false)) return;
                if (const Cell at = number.get_untracked()) p.choose(*at);
            })
            .child(flow::dynamic(flow::render_fn([custom, render, entry]() -> flow::Elements {
                flow::Elements out;
                if (custom.get()) {
                    out.push_back(flow::dynamic(flow::render_fn([render, entry]() -> flow::Elements {
                        flow::Elements inner;
                        const auto renderer = render.get();
                        const auto e = entry.get();
                        if (renderer && e) inner.push_back(renderer->render(*e, SharedString("item:" + e->base.str())));
                        return inner;
                    })));
                } else {
                    out.push_back(Text([entry] {
                                      return entry.with([](const std::optional<EmojiEntry>& e) {
                                          return e ? e->emoji : SharedString();
                                      });
                                  }).into_element());
                }
                return out;
            })));
    return std::move(listening).into_element();
}

ElNode cells_row(const Picker& picker, RowMemo value, const RowProps& props) {
    const Memo<Run> run = reactive::computed([value]() -> Run {
        const auto r = value.get();
        if (!r || r->kind != grid::Row::Kind::Cells) return {0, 0};
        return {r->start, r->count};
    });
    const auto height = picker.row_height;
    const auto columns = props.columns;
    const Picker p = picker;
    const RowProps parts = props;
    return View()
        .flex_row()
        .app_class(props.row_class)
        .inline_style(props.row_style)
        .on_layout([height](const kiv_core::geometry::Bounds<kiv_core::geometry::Points>& bounds) {
            const float h = bounds.size.height.value;
            if (h > 0 && h != height.get_untracked()) height.set(h);
        })
        .child(flow::dynamic(flow::render_fn([p, run, columns, parts]() -> flow::Elements {
            const uint32_t n = grid::effective_columns(columns.get());
            flow::Elements out;
            out.reserve(n);
            for (uint32_t c = 0; c < n; ++c) out.push_back(cell(p, run, c, parts));
            return out;
        })))
        .into_element();
}

ElNode row(const Picker& picker, const RowProps& props, const kiv_core::element::builder::Position& position) {
    const auto shown = picker.shown;
    const RowMemo value = reactive::computed([shown, position]() -> std::optional<grid::Row> {
        const size_t at = position.index();
        return shown.with([&](const Shown& s) -> std::optional<grid::Row> {
            if (!s.grid || at >= s.grid->rows.size()) return std::nullopt;
            return s.grid->rows[at];
        });
    });
    const Memo<bool> is_header = reactive::computed([value] {
        const auto r = value.get();
        return r && r->kind == grid::Row::Kind::Header;
    });
    return flow::dynamic(flow::render_fn([picker, props, value, is_header]() -> flow::Elements {
        flow::Elements out;
        if (is_header.get())
            out.push_back(header_row(picker, value, props));
        else
            out.push_back(cells_row(picker, value, props));
        return out;
    }));
}

}  // namespace kiv_base::emoji_picker
