// A textblock's inline content: pieces and runs, the text element with its spans, leaves and images.

#include "kiv-base/rich_editor/view/parts.h"
#include "kiv-base/rich_editor/view/render.h"
#include "kiv-base/rich_editor/view/node_view.h"
#include "kiv-base/rich_editor/view/table.h"
#include "kiv-base/kit/link_hint/link_hint.h"
#include "kiv-base/theme/theme.h"
#include "kiv-core/element/tokens.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/services.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/os.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kiv_base::rich_editor::view::render {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
namespace ops = kiv_core::ops;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;

constexpr int32_t kCompositionSide = 2147483647;

struct InlineInsertion {
    size_t offset = 0;
    int32_t side = 0;
    bool composition = false;
    std::optional<std::string> text;  // the widget's class, or the marked text
};

struct InlineClassRange {
    size_t from = 0;
    size_t to = 0;
    std::optional<std::string> cls;
};

// A forward walk over a UTF-8 text by UTF-16 offsets; `split` is set when the last target fell
// inside a surrogate pair (the walk then stands before the pair).
struct InlineCursor {
    size_t byte = 0;
    uint32_t unit = 0;
    bool split = false;
    void advance(std::string_view text, uint32_t target) {
        auto [b, u] = kiv_core::text::seek(text, byte, unit, target);
        byte = b;
        unit = u;
        split = u < target;
    }
};

// The text of [cursor, target) (the cursor then stands at target), an unpaired half of a
// surrogate pair at either cut written as U+FFFD.
std::string inline_slice(std::string_view text, InlineCursor& c, uint32_t target) {
    std::string out;
    if (c.split) {
        kiv_core::text::append_utf8(out, U'\uFFFD');
        c.byte += kiv_core::text::utf8_length_at(text, c.byte);
        c.unit += 2;
        c.split = false;
    }
    const size_t from = c.byte;
    if (target > c.unit) c.advance(text, target);
    out.append(text.substr(from, c.byte - from));
    if (c.split) kiv_core::text::append_utf8(out, U'\uFFFD');
    return out;
}

const std::string* inline_string_attr(const model::Attrs& attrs, std::string_view key) {
    const model::Json* v = attrs.get(key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

bool inline_blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

// A text block's selection rectangles.
struct InlineRects {
    std::vector<geometry::Rect> rects;
};

bool operator==(const InlineRects& a, const InlineRects& b) {
    if (a.rects.size() != b.rects.size()) return false;
    for (size_t i = 0; i < a.rects.size(); ++i)
        if (!(a.rects[i] == b.rects[i])) return false;
    return true;
}

geometry::Rect inline_rect_of(const kiv_core::element::events::Rect& b) {
    return geometry::Rect{b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value};
}

}  // namespace

bool Piece::operator==(const Piece& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
        case Kind::Text: return text == o.text && marks == o.marks && classes == o.classes;
        case Kind::Atom: return node->same(*o.node) && offset == o.offset && has_text == o.has_text && text == o.text;
        case Kind::Widget: return widget_class == o.widget_class;
        case Kind::Composition: return text == o.text;
        case Kind::Empty: return true;
    }
    return true;
}

std::optional<std::string> leaf_text_of(const Rv* rv, const model::Node& node) {
    const model::NodeType& type = node.type();
    if (rv && rv->node_view(type.name())) return std::nullopt;
    const auto& extra = type.spec().extra;
    if (auto it = extra.find("render"); it != extra.end() && it->second == "image") return std::nullopt;
    if (type.spec().leaf_text && kiv_core::text::utf16_length(*type.spec().leaf_text) == 1) return std::nullopt;
    if (type.spec().render_text) {
        std::string text = type.spec().render_text->text(node);
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

Inline inline_of(const model::Node& block, size_t start, const std::vector<state::Decoration>& decorations,
                 const std::optional<CompositionAt>& composition, const Rv* rv) {
    const size_t size = block.content_size();
    const size_t end = start + size;
    std::vector<size_t> cuts;
    std::vector<InlineClassRange> ranges;
    std::vector<InlineInsertion> insertions;
    for (const state::Decoration& d : decorations) {
        switch (d.kind()) {
            case state::Decoration::Kind::Inline: {
                if (!(d.from() < end && start < d.to() && d.from() < d.to())) break;
                const size_t a = std::max(d.from(), start) - start, b = std::min(d.to(), end) - start;
                cuts.push_back(a);
                cuts.push_back(b);
                const std::string* cls = inline_string_attr(d.attrs(), "class");
                ranges.push_back(InlineClassRange{a, b, cls ? std::optional<std::string>(*cls) : std::nullopt});
                break;
            }
            case state::Decoration::Kind::Widget: {
                if (!(start <= d.from() && d.from() <= end)) break;
                cuts.push_back(d.from() - start);
                const std::string* cls = inline_string_attr(d.spec(), "class");
                insertions.push_back(InlineInsertion{d.from() - start, d.side(), false,
                                                     cls ? std::optional<std::string>(*cls) : std::nullopt});
                break;
            }
            case state::Decoration::Kind::Node: break;
        }
    }
    if (composition && composition->text && !composition->text->empty() && start <= composition->pos &&
        composition->pos <= end) {
        cuts.push_back(composition->pos - start);
        insertions.push_back(InlineInsertion{composition->pos - start, kCompositionSide, true, composition->text});
    }
    std::stable_sort(insertions.begin(), insertions.end(), [](const InlineInsertion& a, const InlineInsertion& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.side < b.side;
    });
    // Cuts sorted once: each text node takes those strictly inside it in order.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    Inline out;
    out.size = size;
    uint32_t o = 0;
    size_t next = 0;
    const auto emit_up_to = [&](size_t at) {
        while (next < insertions.size() && insertions[next].offset <= at) {
            const InlineInsertion& ins = insertions[next++];
            Piece piece;
            geometry::Run run;
            run.doc_start = ins.offset;
            run.text_start = o;
            if (ins.composition) {
                piece.kind = Piece::Kind::Composition;
                piece.text = *ins.text;
                run.text_len = kiv_core::text::utf16_length(piece.text);
                run.side = kCompositionSide;
            } else {
                piece.kind = Piece::Kind::Widget;
                piece.widget_class = ins.text;
                run.text_len = 1;
                run.side = ins.side;
            }
            o += run.text_len;
            out.pieces.push_back(std::move(piece));
            out.runs.push_back(run);
        }
    };
    size_t cut_at = 0;
    block.content().for_each([&](const model::Node& child, size_t p, size_t) {
        const size_t child_size = child.node_size();
        if (child.is_text()) {
            const std::string& text = child.text();
            while (cut_at < cuts.size() && cuts[cut_at] <= p) ++cut_at;
            InlineCursor cursor;
            size_t a = p;
            const auto segment = [&](size_t b) {
                emit_up_to(a);
                Piece piece;
                piece.kind = Piece::Kind::Text;
                piece.text = inline_slice(text, cursor, uint32_t(b - p));
                piece.marks = child.marks();
                for (const InlineClassRange& r : ranges)
                    if (r.from <= a && r.to >= b && r.cls) piece.classes.push_back(*r.cls);
                out.runs.push_back(geometry::Run{a, b - a, o, uint32_t(b - a), 0});
                o += uint32_t(b - a);
                out.pieces.push_back(std::move(piece));
                a = b;
            };
            while (cut_at < cuts.size() && cuts[cut_at] < p + child_size) segment(cuts[cut_at++]);
            segment(p + child_size);
            return;
        }
        emit_up_to(p);
        Piece piece;
        piece.kind = Piece::Kind::Atom;
        piece.node = child;
        piece.offset = p;
        std::optional<std::string> text = leaf_text_of(rv, child);
        uint32_t len = uint32_t(child_size);
        if (text) {
            piece.has_text = true;
            len = kiv_core::text::utf16_length(*text);
            piece.text = std::move(*text);
        }
        out.runs.push_back(geometry::Run{p, child_size, o, len, 0});
        o += len;
        out.pieces.push_back(std::move(piece));
    });
    emit_up_to(size);
    if (o == 0) {
        out.pieces.push_back(Piece{});
        out.runs.push_back(geometry::Run{0, 0, 0, 1, -1});
        out.text_len = 1;
        return out;
    }
    out.text_len = o;
    return out;
}

std::optional<std::pair<SharedString, std::optional<SharedString>>> link_destination(const std::vector<model::Mark>& marks) {
    for (const model::Mark& m : marks) {
        if (m.type().name() != "link") continue;
        const std::string* href = inline_string_attr(m.attrs(), "href");
        if (!href || inline_blank(*href)) return std::nullopt;
        std::optional<SharedString> title;
        if (const std::string* t = inline_string_attr(m.attrs(), "title"); t && !inline_blank(*t)) title = SharedString(*t);
        return std::pair(SharedString(*href), title);
    }
    return std::nullopt;
}

std::optional<float> size_attr(const model::Json* value) {
    if (!value) return std::nullopt;
    double v = 0;
    if (value->is_number()) {
        v = value->get<double>();
    } else if (value->is_string()) {
        const std::string& s = value->get_ref<const std::string&>();
        const char* first = s.data();
        const char* last = s.data() + s.size();
        auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
        if (ec != std::errc() || ptr != last || s.empty()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // "inf", "nan" and negative sizes are no size.
    if (!std::isfinite(v) || v < 0 || v > double(std::numeric_limits<float>::max())) return std::nullopt;
    return float(v);
}

ElNode image_of(const model::Node& node) {
    const std::string* src = inline_string_attr(node.attrs(), "src");
    const std::string source = src ? *src : std::string();
    const std::optional<float> width = size_attr(node.attrs().get("width"));
    const std::optional<float> height = size_attr(node.attrs().get("height"));
    using NaturalSize = std::optional<std::pair<float, float>>;
    const auto natural = reactive::Signal<NaturalSize>::new_(std::nullopt);
    if (!source.empty() && !(width && height)) {
        namespace task = kiv_core::element::task;
        using Measured = tl::expected<task::ImageSize, std::string>;
        kiv_core::element::ambient::spawn<task::Unit>(task::poll_fn<task::Unit>(
            [natural, source, answer = std::optional<task::Answer<Measured>>()](task::Context& cx) mutable -> std::optional<task::Unit> {
                if (!answer) {
                    auto request = kiv_core::element::services::image_size(source);
                    answer = std::move(request.handle);
                    kiv_core::element::ambient::act(std::move(request.action));
                }
                auto ready = answer->poll(cx);
                if (!ready) return std::nullopt;
                if (*ready) natural.try_set(NaturalSize(std::pair{float((*ready)->width), float((*ready)->height)}));
                return task::Unit{};
            }));
    }
    builder::Image image{kiv_core::element::asset::ImageSrc::from_uri(SharedString(source))};
    if (const std::string* alt = inline_string_attr(node.attrs(), "alt")) image = std::move(image).label(SharedString(*alt));
    return std::move(image)
        .w([width, height, natural] {
            if (width) return kiv_core::geometry::Length(Points(*width));
            const auto n = natural.get();
            if (n && n->first > 0 && n->second > 0)
                return kiv_core::geometry::Length(Points(height ? *height * n->first / n->second : n->first));
            return kiv_core::geometry::Length(Points(0));
        })
        .h([width, height, natural] {
            if (height) return kiv_core::geometry::Length(Points(*height));
            const auto n = natural.get();
            if (n && n->first > 0 && n->second > 0)
                return kiv_core::geometry::Length(Points(width ? *width * n->second / n->first : n->second));
            return kiv_core::geometry::Length(Points(0));
        })
        .into_element();
}

namespace {

// The node classes and style of an inline leaf.
template <class B>
B inline_node_look(B el, const Rv& rv, const model::Node& node) {
    const auto classes = rv.props().classes;
    const auto styles = rv.props().styles;
    auto classed = std::move(el).app_class([classes, node] {
        return prop_with(classes, [&](const parts::RichEditorClasses& c) { return parts::join(parts::lookup(c.nodes, node.type().name(), node.attrs())); });
    });
    return std::move(classed).inline_style([styles, node] {
        return prop_with(styles, [&](const parts::RichEditorStyles& s) {
            return parts::parts_style(s, {}, parts::lookup_style(s.nodes, node.type().name(), node.attrs()));
        });
    });
}

// Reports an inline box's width for its block's attachments.
std::function<void(const kiv_core::element::events::Rect&)> inline_box(const Rv& rv, uint64_t block_key, size_t rel) {
    return [rv, block_key, rel](const kiv_core::element::events::Rect& b) { rv.set_attachment(block_key, rel, b.size.width.value); };
}

}  // namespace

ElNode leaf(const Rv& rv, const model::Node& node, uint64_t block_key, size_t rel_pos, ReadSignal<BlockItem> row,
            std::optional<std::string> text) {
    const model::NodeType& type = node.type();
    // A node view that draws its atom: rendered once for this piece, destroyed with it. Its place
    // follows its block (edits before the block move it) and its node selection the editor's.
    if (auto drawn = std::dynamic_pointer_cast<const node_view::NodeView>(rv.node_view(type.name()))) {
        const auto pos = std::make_shared<std::optional<size_t>>();
        const auto selected = reactive::Signal<bool>::new_(false);
        reactive::create_effect([rv, row, rel_pos, pos, selected] {
            const size_t at = row.get().pos + 1 + rel_pos;
            *pos = at;
            (void)rv.selection_version().get();
            const bool now = reactive::untracked([&] {
                const state::Selection sel = rv.state().selection();
                return sel.kind() == state::Selection::Kind::Node && sel.from() == at;
            });
            if (selected.get_untracked() != now) selected.set(now);
        });
        reactive::cleanup_boxed([pos] { pos->reset(); });
        node_view::NodeViewCx cx{rv.session(),
                                 [pos]() -> std::optional<size_t> { return *pos; },
                                 reactive::Signal<model::Node>::new_(node).read_only(),
                                 selected.read_only(),
                                 reactive::Signal<std::vector<state::Decoration>>::new_({}).read_only(),
                                 std::nullopt};
        ElNode el = drawn->render(std::move(cx), node);
        reactive::cleanup_boxed([drawn] { drawn->destroy(); });
        return inline_node_look(builder::View(), rv, node).on_layout(inline_box(rv, block_key, rel_pos)).child(std::move(el)).into_element();
    }
    const auto& extra = type.spec().extra;
    if (auto it = extra.find("render"); it != extra.end() && it->second == "image") {
        return inline_node_look(builder::View(), rv, node)
            .on_layout(inline_box(rv, block_key, rel_pos))
            .child(image_of(node))
            .into_element();
    }
    if (!text) {
        if (type.spec().leaf_text && kiv_core::text::utf16_length(*type.spec().leaf_text) == 1)
            return inline_node_look(builder::Text(SharedString(*type.spec().leaf_text)), rv, node).into_element();
        return inline_node_look(builder::View(), rv, node).on_layout(inline_box(rv, block_key, rel_pos)).into_element();
    }
    return inline_node_look(builder::Text(SharedString(*text)), rv, node).into_element();
}

ElNode text_block(const Rv& rv, ReadSignal<BlockItem> item, uint64_t frame_key) {
    const uint64_t key = item.get_untracked().key;
    const auto pieces = reactive::computed([rv, item] {
        (void)rv.decorations_version().get();
        const BlockItem row = item.get();
        const size_t start = row.pos + 1;
        const size_t end = start + row.node.content_size();
        std::optional<CompositionAt> composition;
        if (auto marked = rv.composition().get())
            composition = CompositionAt{reactive::untracked([&] { return rv.state().selection().head(); }), std::move(marked)};
        Inline made = inline_of(row.node, start, rv.decorations_in(start, end), composition, &rv);
        reactive::untracked([&] { rv.set_runs(row.key, made.runs, made.size, made.text_len); });
        return made;
    });
    const auto placeholder = reactive::computed([rv, item] { return placeholder_text(rv, item.get()); });
    const bool cells = kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal;
    const auto classes = rv.props().classes;
    const auto styles = rv.props().styles;

    auto spans = flow::dynamic(flow::render_fn([rv, item, pieces, placeholder, key, cells, classes, styles]() {
        std::vector<ElNode> out;
        const Inline in = pieces.get();
        for (const Piece& piece : in.pieces) {
            switch (piece.kind) {
                case Piece::Kind::Text: {
                    // The first of its marks that has a view draws the span.
                    std::shared_ptr<const node_view::MarkView> drawn;
                    const model::Mark* drawn_mark = nullptr;
                    for (const model::Mark& m : piece.marks)
                        if ((drawn = rv.mark_view(m.type().name()))) {
                            drawn_mark = &m;
                            break;
                        }
                    if (drawn) {
                        out.push_back(drawn->render(*drawn_mark, piece.text));
                        break;
                    }
                    auto span = builder::Text(SharedString(piece.text))
                                    .app_class([classes, marks = piece.marks, extra = piece.classes] {
                                        return prop_with(classes, [&](const parts::RichEditorClasses& c) {
                                            std::vector<std::string> all;
                                            for (const model::Mark& m : marks)
                                                for (auto& s : parts::lookup(c.marks, m.type().name(), m.attrs())) all.push_back(std::move(s));
                                            for (const std::string& s : extra) all.push_back(s);
                                            return parts::join(all);
                                        });
                                    })
                                    .inline_style([styles, marks = piece.marks] {
                                        return prop_with(styles, [&](const parts::RichEditorStyles& s) {
                                            std::vector<parts::Style> all;
                                            for (const model::Mark& m : marks)
                                                for (auto& st : parts::lookup_style(s.marks, m.type().name(), m.attrs())) all.push_back(std::move(st));
                                            return parts::parts_style(s, {}, all);
                                        });
                                    });
                    if (!cells)
                        if (auto link = link_destination(piece.marks))
                            span = std::move(span).child(link_hint::link_hint(
                                [href = link->first] { return std::optional<SharedString>(href); },
                                [title = link->second] { return title; }, true));
                    out.push_back(std::move(span).into_element());
                    break;
                }
                case Piece::Kind::Atom:
                    out.push_back(leaf(rv, *piece.node, key, piece.offset, item,
                                       piece.has_text ? std::optional<std::string>(piece.text) : std::nullopt));
                    break;
                case Piece::Kind::Widget: {
                    auto widget = builder::View();
                    if (piece.widget_class) widget = std::move(widget).app_class(SharedString(*piece.widget_class));
                    out.push_back(std::move(widget).into_element());
                    break;
                }
                case Piece::Kind::Composition: {
                    auto marked = builder::Text(SharedString(piece.text));
                    setters::keyword(marked.node().style, StyleKey::TextDecorationLine, "underline");
                    marked = std::move(marked)
                                 .app_class([classes] { return part_class_of(classes, {parts::Part::Composition}); })
                                 .inline_style([styles] { return part_style_of(styles, {parts::Part::Composition}); });
                    out.push_back(std::move(marked).test_id("rich-composition").into_element());
                    break;
                }
                case Piece::Kind::Empty: out.push_back(builder::Text(SharedString("\u200b")).into_element()); break;
            }
        }
        if (in.pieces.size() == 1 && in.pieces.front().kind == Piece::Kind::Empty)
            if (auto text = placeholder.get()) {
                out.push_back(builder::Text(SharedString(*text))
                                  .text_color([] { return theme::current()->muted_foreground; })
                                  .app_class([classes] { return part_class_of(classes, {parts::Part::Placeholder}); })
                                  .inline_style([styles] { return part_style_of(styles, {parts::Part::Placeholder}); })
                                  .test_id("rich-placeholder")
                                  .into_element());
            }
        return out;
    }));

    auto text = builder::Text()
                    .on(ops::EventKind::TextLayout,
                        [rv, key](const ops::EventPayload& payload) {
                            const auto* layout = payload.get_if<ops::payload::TextLayout>();
                            if (!layout) return;
                            std::vector<geometry::Line> lines;
                            lines.reserve(layout->lines.size());
                            for (const auto& l : layout->lines) {
                                geometry::Line line;
                                line.text = l.text;
                                line.x = l.bounds.origin.x.value;
                                line.y = l.bounds.origin.y.value;
                                line.width = l.bounds.size.width.value;
                                line.height = l.bounds.size.height.value;
                                line.ascent = l.ascender;
                                line.descent = l.descender;
                                lines.push_back(std::move(line));
                            }
                            rv.set_lines(key, geometry::lines_from_texts(std::move(lines)));
                        })
                    .child(std::move(spans))
                    .test_id("rich-text-" + std::to_string(key));

    // The selection's rectangles over this block. Only a block the selection reaches follows the
    // layout: the others stay still while layout reports arrive from every block, and the layer is
    // built again only when its rectangles changed (an edit elsewhere moves every block's position).
    const auto selected = reactive::computed([rv, key, item]() -> InlineRects {
        InlineRects out;
        (void)rv.selection_version().get();
        const BlockItem row = item.get();
        const bool reached = reactive::untracked([&] {
            const state::Selection sel = rv.state().selection();
            const auto& main = sel.ranges().front();
            return main.from.pos() != main.to.pos() && main.from.pos() <= row.pos + row.node.node_size() &&
                   main.to.pos() >= row.pos;
        });
        if (!reached) return out;
        (void)rv.layout_version().get();
        reactive::untracked([&] {
            // The main range of text, all and other selections; selected cells are the table
            // chrome's to highlight, a selected node its class's.
            const state::Selection sel = rv.state().selection();
            if (sel.kind() == state::Selection::Kind::Node || table::is_cell_selection(sel)) return;
            const auto& range = sel.ranges().front();
            if (range.from.pos() == range.to.pos()) return;
            out.rects = rv.geometry().text_range_rects(key, range.from.pos(), range.to.pos());
        });
        return out;
    });
    auto selection = flow::dynamic(flow::render_fn([selected, classes, styles]() {
        std::vector<ElNode> out;
        for (const geometry::Rect& r : selected.get().rects) {
            auto box = builder::View()
                           .absolute()
                           .left(Points(r.x))
                           .top(Points(r.y))
                           .w(Points(r.width))
                           .h(Points(r.height))
                           .pointer_events(kiv_core::props::PointerEvents::None)
                           .bg([] {
                               const auto theme = theme::current();
                               if (theme->tokens)
                                   if (auto found = theme->tokens->color("selection")) return *found;
                               return theme->primary.opacity(0.22f);
                           })
                           .app_class([classes] { return part_class_of(classes, {parts::Part::Selection}); })
                           .inline_style([styles] { return part_style_of(styles, {parts::Part::Selection}); })
                           .test_id("rich-selection");
            out.push_back(std::move(box).into_element());
        }
        return out;
    }));

    auto wrapper = builder::View()
                       .on_layout([rv, key, frame_key](const kiv_core::element::events::Rect& b) {
                           rv.set_text_bounds(key, frame_key, inline_rect_of(b));
                       })
                       .child(std::move(selection))
                       .child(std::move(text));
    setters::keyword(wrapper.node().style, StyleKey::Position, "relative");
    return std::move(wrapper).into_element();
}

}  // namespace kiv_base::rich_editor::view::render
