// The text view's element tree: one document memo over the three sources, keyed block rows that a
// growing text rebuilds only at its end (past the first rows, a row stands in by a guessed height
// until the engine asks for it near the viewport, so a long document builds, lays out and mounts
// only what is near it), the footnote section, the outer view's look and the selection listener,
// and the method receiver.

#include "kiv-base/text_view/view.h"
#include "kiv-base/text_view/html/reader.h"
#include "kiv-base/text_view/view_read.h"
#include "kiv-base/text_view/view_render.h"

#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/builder/on_events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/style/keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace kiv_base::text_view::view {

namespace {

namespace builder = kiv_core::element::builder;
namespace setters = kiv_core::element::style::setters;
namespace reactive = kiv_core::element::reactive;
namespace flow = kiv_core::element::flow;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;

// A document row: the block's place in the document and the block.
struct TextViewRow {
    size_t index = 0;
    Block block;
    bool operator==(const TextViewRow&) const = default;
};

// The rows drawn, and how many document nodes past the drawing bound are left out.
struct TextViewRows {
    std::vector<TextViewRow> rows;
    size_t left_out = 0;
    bool operator==(const TextViewRows&) const = default;
};

struct TextViewRowKey {
    size_t index;
    std::string kind;
    bool operator==(const TextViewRowKey&) const = default;
};

void tv_len(builder::ElNode& n, StyleKey key, float points) {
    setters::length(n.style, key, Length(Points(points)));
}

void tv_line(builder::ElNode& n, float points) {
    setters::line_height(n.style, kiv_core::style::LineHeight{kiv_core::style::LineHeight::Points, points});
}

// The rows built at once; later rows stand in by an estimated height until the engine asks for
// them (near the viewport of the scroll view holding the text view, or at once outside one).
constexpr size_t TV_EAGER_ROWS = 32;
// The guess of a stand-in's height: the block's plain text in lines of about 80 characters at the
// body's line height.
constexpr size_t TV_GUESS_LINE_CHARS = 80;
constexpr float TV_GUESS_LINE = 25.5f;

float tv_guessed_height(const Block& block) {
    std::string text;
    block.write_text(text);
    size_t lines = 0, run = 0;
    for (char c : text) {
        if (c == '\n') {
            lines += 1 + run / TV_GUESS_LINE_CHARS;
            run = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++run;
        }
    }
    lines += 1 + run / TV_GUESS_LINE_CHARS;
    return float(lines) * TV_GUESS_LINE;
}

// The rows standing in, by their block's index: what sets each one's built flag. Rows that went
// away leave dead signals behind, dropped when met.
struct TvStandingRows {
    std::map<size_t, reactive::Signal<bool>> rows;
};

// The first and last lines of a selected text that hold more than white space.
std::optional<std::pair<std::string_view, std::string_view>> tv_outer_lines(std::string_view text) {
    std::optional<std::string_view> first, last;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
            if (!first) first = line;
            last = line;
        }
        at = end + 1;
    }
    if (!first || first->data() == last->data()) return std::nullopt;
    return std::pair{*first, *last};
}

// A selection reaching over rows still standing in builds them, so that the host's selection takes
// in their text: the blocks from the one holding the selection's first line to the one holding its
// last line (found after the first) are built.
void tv_build_selected(TvStandingRows& standing, const Document& d, std::string_view text, std::optional<uint32_t> start) {
    if (standing.rows.empty()) return;
    const auto lines = tv_outer_lines(text);
    if (!lines) return;
    std::string plain;
    std::vector<size_t> starts;
    starts.reserve(d.blocks.size());
    for (const Block& b : d.blocks) {
        if (!plain.empty()) plain += "\n\n";
        starts.push_back(plain.size());
        b.write_text(plain);
    }
    const auto head = selection::locate(plain, lines->first, start);
    if (!head) return;
    const auto tail = selection::locate(std::string_view(plain).substr(head->first), lines->second, std::nullopt);
    if (!tail) return;
    auto block_at = [&](size_t byte) {
        return size_t(std::upper_bound(starts.begin(), starts.end(), byte) - starts.begin()) - 1;
    };
    const size_t from = block_at(head->first), to = block_at(head->first + tail->first);
    for (auto it = standing.rows.lower_bound(from); it != standing.rows.end() && it->first <= to;) {
        it->second.try_set(true);
        it = standing.rows.erase(it);
    }
}

}  // namespace

}  // namespace kiv_base::text_view::view

template <>
struct std::hash<kiv_base::text_view::view::TextViewRowKey> {
    size_t operator()(const kiv_base::text_view::view::TextViewRowKey& k) const noexcept {
        return std::hash<size_t>()(k.index) * 31 + std::hash<std::string>()(k.kind);
    }
};

namespace kiv_base::text_view::view {

ElNode TextView::view(Props& props, uint32_t emitter) {
    // Markdown wins over HTML, which wins over the document; the reader settings are watched only
    // while a text is read.
    // The plugins of the nearest provider, taken once.
    auto plugins = std::make_shared<const extension::MarkdownPlugins>(
        reactive::use_context<extension::MarkdownPlugins>().value_or(extension::MarkdownPlugins{}));
    auto document = reactive::computed([props, plugins]() -> Document {
        auto parser = [&] {
            extension::Parser p;
            p.plugins = *plugins;
            p.options = props.options.get();
            p.extensions = props.extensions.get();
            return p;
        };
        if (const Source md = props.markdown.get()) return read_markdown(parser(), md->view());
        if (const Source html = props.html.get()) {
            Document d;
            d.blocks = html::blocks(parser(), html->view());
            return d;
        }
        if (auto d = props.document.get()) return std::move(*d);
        return Document{};
    });
    // The rows drawn: whole blocks while the drawing bound holds.
    auto drawn = reactive::computed([document] {
        return document.with([](const Document& d) {
            TextViewRows out;
            size_t used = 0;
            for (size_t i = 0; i < d.blocks.size(); ++i) {
                const size_t n = node_count(d.blocks[i]);
                if (out.left_out > 0 || used + n > MAX_DRAWN_NODES) {
                    out.left_out += n;
                    continue;
                }
                used += n;
                out.rows.push_back(TextViewRow{i, d.blocks[i]});
            }
            return out;
        });
    });
    auto rows = reactive::computed([drawn] { return drawn.with([](const TextViewRows& r) { return r.rows; }); });
    auto count = reactive::computed([rows] { return rows.with([](const std::vector<TextViewRow>& r) { return r.size(); }); });
    auto footnotes = reactive::computed([document] {
        return document.with([](const Document& d) { return d.footnotes; });
    });
    const bool cells = kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal;

    auto reported = std::make_shared<selection::ReportedCell>();
    auto held = std::make_shared<const TextViewProps>(props);
    auto standing = std::make_shared<TvStandingRows>();

    ElNode outer = builder::View()
                       .selectable(props.selectable)
                       .on_text_selection_change([reported, emitter, standing, document](
                                                     const kiv_core::element::events::TextSelectionEvent& e) {
                           reported->value = selection::Reported{e.text, e.start};
                           selection::TextViewSelectionEvent event{SharedString(e.text), e.start, e.bounds, e.page_bounds};
                           reactive::emit(emitter, std::make_unique<TextViewEvent>(TextViewEvent::selection_change(std::move(event))));
                           if (e.all) {
                               // Select All takes in the rows still standing in: built, they join
                               // the whole selection when they mount.
                               for (auto& row : standing->rows) row.second.try_set(true);
                               standing->rows.clear();
                           } else {
                               document.with_untracked(
                                   [&](const Document& d) { tv_build_selected(*standing, d, e.text, e.start); });
                           }
                       })
                       .into_element();
    setters::keyword(outer.style, StyleKey::FlexDirection, "column");
    tv_len(outer, StyleKey::Gap, 11.25f);
    tv_len(outer, StyleKey::FontSize, 15);
    // In a character-cell host a line is a row of cells.
    const auto cell = kiv_core::element::ambient::cell_size();
    tv_line(outer, cells && cell ? cell->height.value : 25.5f);
    // Cell forms are counted in characters: where text is still measured in a font, it is the
    // fixed-pitch one, so that a character takes one cell there too.
    if (cells)
        setters::font_family(outer.style, kiv_core::element::builder::reactive_of<SharedString>([] {
            const auto t = theme::current();
            return t->font_mono ? *t->font_mono : SharedString("monospace");
        }));
    setters::color(outer.style, StyleKey::Color,
                   kiv_core::element::builder::reactive_of<AdaptiveColor>([] { return theme::current()->foreground; }));
    if (auto provided = reactive::use_context<parts::TextViewParts>()) {
        parts::PartLooks looks;
        looks.functions = provided->entries;
        looks.apply_functions(outer.style, parts::TextViewPart::Root);
    }
    {
        const auto classes = props.classes;
        const auto styles = props.styles;
        builder::detail::app_class(outer, kiv_core::element::builder::reactive_of<std::optional<SharedString>>([classes] {
                                       return classes.get().get(parts::TextViewPart::Root);
                                   }));
        builder::detail::bound_inline_style(
            outer, std::make_shared<const std::function<builder::Style()>>([styles] {
                const TextViewStyles all = styles.get();
                const auto& s = all.get(parts::TextViewPart::Root);
                return s ? *s : builder::Style();
            }),
            false);
    }

    auto render_row = [props, emitter, plugins, rows, count, cells, standing](reactive::ReadSignal<TextViewRow> item,
                                                          reactive::ReadSignal<size_t> position) {
        auto last = reactive::computed([position, count] { return position.get() + 1 == count.get(); });
        auto before = reactive::computed([position, rows, cells] {
            return rows.with([&](const std::vector<TextViewRow>& list) {
                const size_t i = std::min(position.get(), list.size());
                size_t k = i;
                while (k > 0) {
                    const Block& b = list[k - 1].block;
                    if (cells && blank_in_terminal(b)) {
                        --k;
                        continue;
                    }
                    if (b.get_if<Block::Heading>()) return Before::Heading;
                    if (const auto* q = b.get_if<Block::Blockquote>(); q && q->alert) return Before::Alert;
                    return Before::Other;
                }
                return Before::Nothing;
            });
        });
        // The first rows are built at once. A later row stands in (no content, a guessed height)
        // until the engine asks for it near the viewport, then is built once and stays built.
        const bool eager = position.get_untracked() < TV_EAGER_ROWS;
        auto built = reactive::Signal<bool>::new_(eager);
        ElNode row = builder::View().into_element();
        if (!eager) {
            const float guess = item.with_untracked([](const TextViewRow& r) { return tv_guessed_height(r.block); });
            setters::length(row.style, StyleKey::Height, kiv_core::element::builder::reactive_of<Length>([built, guess] {
                return built.get() ? Length::automatic() : Length(Points(guess));
            }));
            builder::append_listener(row, kiv_core::ops::EventKind::ViewableItemsChange,
                                     builder::Listener<kiv_core::ops::EventPayload>::without_event([built] {
                                         if (!built.get_untracked()) built.set(true);
                                     }));
            standing->rows.insert_or_assign(item.with_untracked([](const TextViewRow& r) { return r.index; }), built);
        }
        builder::detail::append_child(
            row, flow::dynamic(flow::render_of([props, emitter, plugins, item, last, before, built] {
                std::vector<ElNode> out;
                if (!built.get()) return out;
                Cx cx = Cx::read(props, emitter, plugins);
                const TextViewRow r = item.get();
                out.push_back(cx.block(r.block, fmt::format("{}", r.index), last.get(), before.get()));
                return out;
            })));
        return row;
    };
    builder::detail::append_child(
        outer, flow::each(rows,
                          [](const TextViewRow& r) {
                              return TextViewRowKey{r.index, std::string(r.block.kind_name())};
                          },
                          render_row));

    builder::detail::append_child(outer, flow::dynamic(flow::render_of([drawn] {
        const size_t left = drawn.with([](const TextViewRows& r) { return r.left_out; });
        std::vector<ElNode> out;
        if (left > 0) {
            ElNode note = builder::Text(SharedString(fmt::format("{} more document nodes are not drawn", left)))
                              .into_element();
            setters::color(note.style, StyleKey::Color,
                           kiv_core::element::builder::reactive_of<AdaptiveColor>([] { return theme::current()->muted_foreground; }));
            out.push_back(std::move(note));
        }
        return out;
    })));

    builder::detail::append_child(outer, flow::dynamic(flow::render_of([props, emitter, plugins, footnotes, cells] {
        std::vector<ElNode> out;
        const auto notes = footnotes.get();
        if (notes.empty()) return out;
        Cx cx = Cx::read(props, emitter, plugins);
        ElNode section = builder::View().into_element();
        setters::keyword(section.style, StyleKey::FlexDirection, "column");
        tv_len(section, StyleKey::Gap, 4);
        tv_len(section, StyleKey::FontSize, 13);
        tv_line(section, 20.8f);
        setters::color(section.style, StyleKey::Color,
                       kiv_core::element::builder::reactive_of<AdaptiveColor>([] { return theme::current()->muted_foreground; }));
        if (cells) {
            ElNode spacer = builder::View().into_element();
            float h = 0;
            if (auto size = kiv_core::element::ambient::cell_size()) h = size->height.value;
            else {
                const auto m = kiv_core::element::ambient::text_metrics("", "0");
                h = m.ascent + m.descent;
            }
            tv_len(spacer, StyleKey::Height, h);
            builder::detail::append_child(section, std::move(spacer));
        }
        section = cx.parts(std::move(section), {parts::TextViewPart::Footnotes});
        for (const auto& note : notes) {
            ElNode line = builder::View().into_element();
            setters::keyword(line.style, StyleKey::FlexDirection, "row");
            tv_len(line, StyleKey::Gap, 6);
            // The number is the section's marker, not the note's text: a selection passes it by.
            builder::ElNode label = builder::Text(SharedString(fmt::format("{}.", note.index))).into_element();
            setters::keyword(label.style, StyleKey::UserSelect, "none");
            builder::detail::append_child(line, cx.part(std::move(label), parts::TextViewPart::FootnoteLabel));
            builder::detail::append_child(line, cx.with_line(note.children, fmt::format("f{}", note.index), 20.8f));
            builder::detail::append_child(section, cx.part(std::move(line), parts::TextViewPart::Footnote));
        }
        out.push_back(std::move(section));
        return out;
    })));

    reactive::register_api(emitter, TextViewApi{reported, document, held});
    return outer;
}

}  // namespace kiv_base::text_view::view
