// The editor's element tree: the root, the scroll container, the content view with its block rows
// and overlay layers, and the native text input; each block's view by its kind.

#include "kiv-base/rich_editor/view/render.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/lib/bind_ref.h"
#include "kiv-base/rich_editor/tables/table_map.h"
#include "kiv-base/rich_editor/view/node_view.h"
#include "kiv-base/rich_editor/view/parts.h"
#include "kiv-base/rich_editor/view/table.h"
#include "kiv-base/rich_editor/view/table_chrome.h"
#include "kiv-base/theme/theme.h"
#include "kiv-core/element/tokens.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/platform/os.h"
#include "kiv-core/style/keys.h"

#include "kiv-core/element/builder/listener.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace kiv_base::rich_editor::view::render {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;
namespace flow = kiv_core::element::flow;
namespace setters = kiv_core::element::style::setters;
namespace responder = kiv_core::element::responder;
namespace ops = kiv_core::ops;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::style::StyleKey;

bool render_cells() { return kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal; }

geometry::Rect render_rect_of(const kiv_core::element::events::Rect& b) {
    return geometry::Rect{b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value};
}

void render_grow(ElNode& n, bool basis_zero) {
    setters::number(n.style, StyleKey::FlexGrow, 1.0f);
    setters::number(n.style, StyleKey::FlexShrink, 1.0f);
    if (basis_zero) setters::length(n.style, StyleKey::FlexBasis, Length(Points(0)));
    else setters::keyword(n.style, StyleKey::FlexBasis, "auto");
}

// The tag of a node type's DOM output ("hr", "blockquote", ...), when it names one.
std::string render_dom_tag(const model::NodeType& type) {
    const model::Json& dom = type.spec().to_dom;
    if (dom.is_array() && !dom.empty() && dom[0].is_string()) return dom[0].get<std::string>();
    if (dom.is_string()) return dom.get<std::string>();
    return {};
}

bool render_extra_is(const model::NodeType& type, std::string_view key, std::string_view value) {
    const auto& extra = type.spec().extra;
    auto it = extra.find(std::string(key));
    return it != extra.end() && it->second.is_string() && it->second.get_ref<const std::string&>() == value;
}

// The end of a node's range that starts at `pos`.
size_t render_node_end(const model::Node& node, size_t pos) {
    if (node.is_text()) return pos + node.text_len();
    if (node.is_leaf()) return pos + 1;
    return pos + node.content_size() + 2;
}

size_t render_depth(const model::Node& doc, size_t pos) {
    auto at = model::ResolvedPos::resolve(doc, pos);
    return at ? at.value().depth() : 0;
}

// The chrome's resize preview when it is for the table at `pos`.
std::optional<table::TablePreview> render_preview_for(const Rv& rv, size_t pos) {
    std::optional<table::TablePreview> p = rv.table_preview().get();
    if (p && p->kind != table::TablePreview::Kind::Drop && p->table == pos) return p;
    return std::nullopt;
}

// What a block's look is made of besides the tables: its type and attributes, the classes of the
// node decorations over it exactly, and whether it is node-selected and focused.
struct BlockLookOf {
    std::string type;
    model::Attrs attrs;
    std::vector<std::string> decorated;
    bool selected = false;
    bool focused = false;
};

bool operator==(const BlockLookOf& a, const BlockLookOf& b) {
    return a.selected == b.selected && a.focused == b.focused && a.type == b.type && a.attrs == b.attrs &&
           a.decorated == b.decorated;
}

// The block's classes and style, from the node tables, its node decorations and its states. What
// they are made of is worked out first and compared: an edit shifts the position of every block
// after it and a caret step moves the selection, yet only a block whose look changed is restyled.
template <class B>
B render_block_look(B el, const Rv& rv, ReadSignal<BlockItem> row) {
    const auto classes = rv.props().classes;
    const auto styles = rv.props().styles;
    const auto look = reactive::computed([rv, row]() -> BlockLookOf {
        const BlockItem item = row.get();
        (void)rv.decorations_version().get();
        BlockLookOf out;
        out.type = std::string(item.node.type().name());
        out.attrs = item.node.attrs();
        out.selected = node_selected(rv, item);
        out.focused = node_focused(rv, item.node, item.pos);
        const size_t end = render_node_end(item.node, item.pos);
        reactive::untracked([&] {
            for (const state::Decoration& d : rv.decorations_in(item.pos, end))
                if (d.kind() == state::Decoration::Kind::Node && d.from() == item.pos && d.to() == end)
                    if (const model::Json* cls = d.attrs().get("class"); cls && cls->is_string())
                        out.decorated.push_back(cls->get<std::string>());
        });
        return out;
    });
    // A list whose items draw markers keeps room in its start padding for the markers that hang left
    // of its items; the application's classes, after it, may set another.
    const bool marked = !render_cells() && marker_kind(row.get_untracked().node.type());
    auto classed = std::move(el).app_class([look, classes, marked] {
        const BlockLookOf of = look.get();
        return prop_with(classes, [&](const parts::RichEditorClasses& c) {
            std::vector<std::string> all;
            if (marked) all.push_back(kMarkerRoomClass);
            for (std::string& s : parts::lookup(c.nodes, of.type, of.attrs)) all.push_back(std::move(s));
            for (const std::string& d : of.decorated) all.push_back(d);
            if (of.selected)
                if (const auto& s = c.get(parts::Part::SelectedNode)) all.emplace_back(s->view());
            if (of.focused)
                if (const auto& f = c.get(parts::Part::FocusedNode)) all.emplace_back(f->view());
            return parts::join(all);
        });
    });
    return std::move(classed).inline_style([look, styles] {
        const BlockLookOf of = look.get();
        return prop_with(styles, [&](const parts::RichEditorStyles& s) {
            std::vector<parts::Style> extra = parts::lookup_style(s.nodes, of.type, of.attrs);
            if (of.selected)
                if (const auto& st = s.get(parts::Part::SelectedNode)) extra.push_back(*st);
            if (of.focused)
                if (const auto& st = s.get(parts::Part::FocusedNode)) extra.push_back(*st);
            return parts::parts_style(s, {}, extra);
        });
    });
}

// The content column of list items in cells and of task items.
ElNode render_content_column(const Rv& rv, uint64_t key, std::vector<ElNode> content) {
    auto column = builder::View().min_w(Points(0)).on_layout([rv, key](const kiv_core::element::events::Rect& b) {
        rv.set_content_offset(key, geometry::Point{b.origin.x.value, b.origin.y.value});
    });
    render_grow(column.node(), true);
    for (ElNode& c : content) column = std::move(column).child(std::move(c));
    return std::move(column).into_element();
}

// The content view's pointer and touch listeners: the mouse model on desktop hosts (press, drag
// through the responder, release), taps, double taps and long presses on touch-first ones.
builder::View content_listeners(const Rv& rv, builder::View content, bool desktop) {
    const auto mods_of = [](const ops::PressEvent& e) {
        return controller::PressModifiers{e.modifiers.control, e.modifiers.alt, e.modifiers.shift, e.modifiers.platform};
    };
    content = std::move(content)
                  .on_press_down([rv, desktop, mods_of](const ops::PressEvent& e) {
                      if (!desktop) {
                          rv.touch_press_in();
                          return;
                      }
                      const float x = e.position.x.value, y = e.position.y.value;
                      if (rv.on_checkbox(x, y)) return;  // the box takes the press
                      rv.press(mods_of(e), std::max<uint32_t>(e.click_count, 1), x, y, e.page_position.x.value, e.page_position.y.value);
                  })
                  .on_mouse_move([rv](const ops::MouseEvent& e) {
                      rv.set_pointer_origin(e.position.x.value, e.position.y.value, e.page_position.x.value, e.page_position.y.value);
                  });
    if (!desktop) {
        content = std::move(content)
                      .on_press([rv, mods_of](const ops::PressEvent& e) {
                          rv.touch_tap(mods_of(e), e.click_count, e.position.x.value, e.position.y.value, e.page_position.x.value,
                                       e.page_position.y.value);
                      })
                      .on_long_press([rv](const ops::PressEvent& e) {
                          rv.touch_long_press(e.position.x.value, e.position.y.value, e.page_position.x.value, e.page_position.y.value);
                      })
                      .on(ops::EventKind::PressUp, [rv](const ops::EventPayload&) { rv.touch_press_out(); });
    }
    content = std::move(content)
                  .on_responder_grant([rv, desktop](const responder::ResponderEvent&) {
                      if (!desktop) rv.touch_granted();
                  })
                  .on_responder_move([rv, desktop](const responder::ResponderEvent& e) {
                      if (desktop) rv.drag_to(e.page.x.value, e.page.y.value);
                      else rv.touch_moved(e.page.x.value, e.page.y.value);
                  })
                  .on_responder_release([rv, desktop](const responder::ResponderEvent&) {
                      if (desktop) rv.release();
                      else rv.touch_released();
                  })
                  .on_responder_terminate([rv, desktop](const responder::ResponderEvent&) {
                      if (desktop) rv.release();
                      else rv.touch_released();
                  });
    responder::of(content.node()).keeps_touch = true;
    content = std::move(content).claim_touches(responder::TouchClaim::deciding([rv, desktop](const responder::ClaimRequest& request) {
        if (auto p = rv.content_point(request.page.x.value, request.page.y.value))
            if (rv.on_checkbox(p->x, p->y)) return;
        request.claim = desktop;
    }));
    return std::move(content).claim_touches(responder::TouchClaim::deciding(
        [rv, desktop](const responder::ClaimRequest& request) { request.claim = !desktop && rv.touch_claims_move(); },
        responder::ClaimPhase::Move));
}

// The hole a node view leaves for its node's editable content: the content's rows, or its text for a
// textblock, in a view whose place in the content element is recorded as the content's frame.
ElNode render_slot(const Rv& rv, ReadSignal<BlockItem> row, uint64_t key, const model::Node& node) {
    const auto ref = kiv_core::element::ambient::element_ref();
    const uint64_t slot_key = key | tree::kViewContentBit;
    ElNode content = node.type().is_textblock() ? text_block(rv, row, slot_key) : blocks(rv, key);
    ElNode el = builder::View()
                    .on_layout([rv, ref, slot_key](const kiv_core::element::events::Rect&) {
                        (void)kiv_core::element::ambient::spawn<kiv_core::element::ambient::Unit>(
                            [](Rv rv, kiv_core::element::element_ref::ElementRef ref,
                               uint64_t slot_key) -> kiv_core::element::ambient::Async<kiv_core::element::ambient::Unit> {
                                auto slot_answer = ref.measure();
                                const auto slot = co_await slot_answer;
                                auto content_answer = rv.content_ref().measure();
                                const auto content = co_await content_answer;
                                if (!slot || !content) co_return;
                                rv.set_frame(slot_key, std::nullopt,
                                             geometry::Rect{slot->page_x - content->page_x, slot->page_y - content->page_y, slot->width, slot->height});
                                co_return;
                            }(rv, ref, slot_key));
                    })
                    .child(std::move(content))
                    .test_id("rich-slot-" + std::to_string(key))
                    .into_element();
    bind_ref(el, ref);
    return el;
}

// A block drawn by its node view: the view renders once per element; a changed node it does not
// take in place (or a new decoration set it refuses) renders a new element, the old one destroyed.
ElNode render_node_view_block(const Rv& rv, ReadSignal<BlockItem> row, uint64_t key, std::shared_ptr<const node_view::NodeView> view) {
    const BlockItem first = row.get_untracked();
    const auto node = reactive::Signal<model::Node>::new_(first.node);
    const auto selected = reactive::Signal<bool>::new_(false);
    const auto decorations = reactive::Signal<std::vector<state::Decoration>>::new_({});
    const auto rebuild = reactive::Signal<uint64_t>::new_(0);
    const auto pos = std::make_shared<std::optional<size_t>>(first.pos);
    reactive::create_effect([rv, row, view, node, decorations, rebuild, pos] {
        const BlockItem r = row.get();
        (void)rv.decorations_version().get();
        *pos = r.pos;
        reactive::untracked([&] {
            std::vector<state::Decoration> around = rv.decorations_in(r.pos, r.pos + r.node.node_size());
            if (!node.get_untracked().same(r.node)) {
                if (!view->update(r.node, around)) rebuild.set(rebuild.get_untracked() + 1);
                node.set(r.node);
            }
            if (!decorations.with_untracked([&](const std::vector<state::Decoration>& d) { return d == around; }))
                decorations.set(std::move(around));
        });
    });
    reactive::create_effect([rv, row, selected] {
        const BlockItem r = row.get();
        const bool now = node_selected(rv, r);
        if (selected.get_untracked() != now) selected.set(now);
    });
    reactive::cleanup_boxed([pos] { pos->reset(); });
    return flow::dynamic(flow::render_fn([rv, row, key, view, node, selected, decorations, rebuild, pos]() -> std::vector<ElNode> {
        (void)rebuild.get();
        return reactive::untracked([&] {
            const model::Node n = node.get_untracked();
            node_view::NodeViewCx cx{rv.session(), [pos] { return *pos; }, node.read_only(), selected.read_only(), decorations.read_only(),
                                     std::nullopt};
            if (view->has_content(n)) cx.content = render_slot(rv, row, key, n);
            std::vector<ElNode> out;
            out.push_back(view->render(std::move(cx), n));
            reactive::cleanup_boxed([view] { view->destroy(); });
            return out;
        });
    }));
}

// The document's blocks built at once; later ones stand in by a guessed height until the engine
// asks for them or the selection's head enters them.
constexpr size_t RENDER_EAGER_BLOCKS = 48;
// A stand-in's height: its text in lines of about this many characters, at this line height.
constexpr size_t RENDER_GUESS_LINE_CHARS = 72;
constexpr float RENDER_GUESS_LINE = 24.0f;

// A standing block's row: where the row is, and the block's place in it once built; what every
// closure of the row shares, held once.
struct BlockPlace {
    Rv rv;
    ReadSignal<BlockItem> item;
    geometry::Rect row;
    std::optional<geometry::Rect> inner;

    // The block's frame: its place in the row plus the row's place (the row's own before then).
    void report() const {
        const BlockItem r = item.get_untracked();
        geometry::Rect frame = row;
        if (inner) {
            frame = *inner;
            frame.x += row.x;
            frame.y += row.y;
        }
        rv.set_frame(r.key, r.parent, frame);
    }
};

// Whether each standing block has been asked for, by row key.
struct RenderStandingRows {
    std::unordered_map<uint64_t, reactive::Signal<bool>> rows;
};

float render_guessed_height(const model::Node& node) {
    // A textblock or a leaf, as most blocks are, without the walk's list.
    if (node.is_textblock() || node.is_leaf())
        return float(1 + node.content_size() / RENDER_GUESS_LINE_CHARS) * RENDER_GUESS_LINE;
    size_t lines = 0;
    // Walked with a list of its own: the depth is the document's, which pasted content sets.
    std::vector<const model::Node*> pending{&node};
    while (!pending.empty()) {
        const model::Node& n = *pending.back();
        pending.pop_back();
        if (n.is_textblock() || n.is_leaf()) {
            lines += 1 + n.content_size() / RENDER_GUESS_LINE_CHARS;
            continue;
        }
        n.content().for_each([&](const model::Node& child, size_t, size_t) { pending.push_back(&child); });
    }
    return float(std::max<size_t>(lines, 1)) * RENDER_GUESS_LINE;
}

// The document block whose range holds `pos` (its edges included).
const BlockItem* render_top_block_at(const Rv& rv, size_t pos) {
    const std::vector<BlockItem>& top = rv.tree().children(0);
    auto it = std::upper_bound(top.begin(), top.end(), pos, [](size_t p, const BlockItem& b) { return p < b.pos; });
    if (it == top.begin()) return nullptr;
    --it;
    return pos <= render_node_end(it->node, it->pos) ? &*it : nullptr;
}

// Whether a document block is the one just before or just after the block holding `head`. An Enter
// makes such a block beside the caret's, in the view: standing in, it would be asked for by the
// engine straight away and laid out a second time.
bool render_next_to_head(const Rv& rv, const BlockItem& row, size_t head) {
    const BlockItem* holder = render_top_block_at(rv, head);
    if (!holder || holder->key == row.key) return false;
    return render_node_end(row.node, row.pos) == holder->pos || render_node_end(holder->node, holder->pos) == row.pos;
}

// A stand-in row's test id, written in place: one is made for each of a long document's rows.
struct RenderStandingTestId {
    static constexpr std::string_view PREFIX = "rich-standing-";
    char text[PREFIX.size() + 20];
    size_t size;
    explicit RenderStandingTestId(uint64_t key) {
        std::copy(PREFIX.begin(), PREFIX.end(), text);
        size = size_t(std::to_chars(text + PREFIX.size(), std::end(text), key).ptr - text);
    }
    std::string_view view() const { return {text, size}; }
};

// A document block standing in: a row of its guessed height (its frame reported) until it is
// asked for; then the row holds the block itself, built once, and takes its height. The block
// reports its frame as its place in the row plus the row's place.
ElNode render_standing_block(const Rv& rv, ReadSignal<BlockItem> row, const std::shared_ptr<RenderStandingRows>& standing,
                             float guess) {
    const BlockItem first = row.get_untracked();
    const uint64_t key = first.key;
    const auto built = reactive::Signal<bool>::new_(false);
    standing->rows.insert_or_assign(key, built);
    reactive::cleanup_boxed([standing, key] { standing->rows.erase(key); });
    const auto place = std::make_shared<BlockPlace>(BlockPlace{rv, row, {}, std::nullopt});
    ElNode el = builder::View()
                    .on_layout([place](const kiv_core::element::events::Rect& b) {
                        place->row = render_rect_of(b);
                        place->report();
                    })
                    .test_id(RenderStandingTestId(key).view())
                    .into_element();
    setters::length(el.style, StyleKey::Height, builder::reactive_of<Length>([built, guess] {
        return built.get() ? Length::automatic() : Length(Points(guess));
    }));
    builder::append_listener(el, ops::EventKind::ViewableItemsChange,
                             builder::Listener<ops::EventPayload>::without_event([built] {
                                 if (!built.get_untracked()) built.set(true);
                             }));
    builder::detail::append_child(el, flow::dynamic(flow::render_fn([built, standing, key, place]() -> std::vector<ElNode> {
        const bool now = built.get();
        return reactive::untracked([&] {
            std::vector<ElNode> out;
            if (!now) return out;
            standing->rows.erase(key);
            place->inner = place->row;
            place->inner->x = place->inner->y = 0;
            out.push_back(block(place->rv, place->item, [place](const geometry::Rect& inner) {
                place->inner = inner;
                place->report();
            }));
            return out;
        });
    })));
    return el;
}

// A run of stand-in blocks is cut where a block's key is a multiple of this (rows take their keys
// in order), so an edit changes the one run it falls in and no run after it; a run of keys handed
// out otherwise is cut at twice as many blocks.
constexpr uint64_t RENDER_RUN_KEYS = 64;
constexpr uint32_t RENDER_RUN_MOST = 2 * RENDER_RUN_KEYS;
// Set in a run's row key, apart from the keys of the blocks' own rows.
constexpr uint64_t RENDER_RUN_BIT = uint64_t(1) << 63;

// The document's column as the view shows it. A block has a row of its own once it was among the
// first ones when first seen, holds the selection's head or was asked for; until then the
// stand-ins between such blocks are one row, a run of their summed guessed heights, which leaves
// its blocks to rows of their own once the engine asks for it. A long document (or a long paste)
// thus makes a row for each run rather than for each block, and lays out and scrolls as the
// stand-ins would: each block is guessed once, when first needed, and keeps that height while it
// stands in (in a run or in a row of its own), whatever an edit does to it meanwhile.
struct RenderColumn {
    // What the column knows of a block, by row key.
    struct Slot {
        float guess = 0;     // none yet (a guess is never below a line)
        bool seen = false;   // was one of the document's blocks
        bool loose = false;  // has a row of its own (for good)
        bool eager = false;  // was among the first ones when first seen: built at once
    };
    // Row keys are handed out in order and never twice: the slots start at the lowest key of the
    // document they were made for, and start again when a new document takes its place.
    std::vector<Slot> slots;
    uint64_t base = 0;
    // The column's rows while any run stands (else the tree's own list is the column).
    std::vector<BlockItem> rows;
    // Written when blocks leave their runs.
    reactive::Signal<uint64_t> opened;

    const Slot* find(uint64_t key) const {
        return key >= base && key - base < slots.size() ? &slots[size_t(key - base)] : nullptr;
    }
    Slot& slot(uint64_t key) {
        if (key < base) {
            slots.insert(slots.begin(), size_t(base - key), Slot{});
            base = key;
        }
        const size_t at = size_t(key - base);
        if (at >= slots.size()) slots.resize(at + 1 + at / 2);
        return slots[at];
    }
    bool is_loose(uint64_t key) const {
        const Slot* s = find(key);
        return s && s->loose;
    }
    bool is_eager(uint64_t key) const {
        const Slot* s = find(key);
        return s && s->eager;
    }
    void loosen(uint64_t key) { slot(key).loose = true; }
    void open() { opened.update([](uint64_t& n) { ++n; }); }

    float guess(const BlockItem& b) {
        Slot& s = slot(b.key);
        if (s.guess == 0) s.guess = render_guessed_height(b.node);
        return s.guess;
    }
    // A document none of whose blocks were seen (a new one in place of the last) starts the
    // slots again from its own keys.
    void restart_for(const std::vector<BlockItem>& top) {
        if (top.empty()) return;
        uint64_t lowest = UINT64_MAX;
        for (const BlockItem& b : top) {
            if (const Slot* s = find(b.key); s && s->seen) return;
            lowest = std::min(lowest, b.key);
        }
        slots.clear();
        base = lowest;
    }

    // The column's rows for the tree's current blocks.
    const std::vector<BlockItem>& update(const Rv& rv) {
        const std::vector<BlockItem>& top = rv.tree().children(0);
        restart_for(top);
        bool runs = false;
        for (size_t i = 0; i < top.size(); ++i) {
            Slot& s = slot(top[i].key);
            if (!s.seen) {
                s.seen = true;
                if (i < RENDER_EAGER_BLOCKS) s.loose = s.eager = true;
            }
            runs = runs || !s.loose;
        }
        if (const BlockItem* holder = render_top_block_at(rv, rv.state().selection().head())) loosen(holder->key);
        rows.clear();
        if (!runs) return top;
        size_t run_at = SIZE_MAX;
        for (const BlockItem& b : top) {
            if (is_loose(b.key)) {
                rows.push_back(b);
                run_at = SIZE_MAX;
                continue;
            }
            const float h = guess(b);
            if (run_at != SIZE_MAX && b.key % RENDER_RUN_KEYS != 0 && rows[run_at].run < RENDER_RUN_MOST) {
                BlockItem& r = rows[run_at];
                ++r.run;
                r.run_height += h;
                continue;
            }
            run_at = rows.size();
            BlockItem& r = rows.emplace_back(BlockItem{b.node, b.key | RENDER_RUN_BIT, b.pos, b.parent, b.kind, false});
            r.run = 1;
            r.run_height = h;
        }
        return rows;
    }

    // Calls `f` with each block of the run `run` stands for, in order.
    template <typename F>
    static void each_of_run(const Rv& rv, const BlockItem& run, F&& f) {
        const std::vector<BlockItem>& top = rv.tree().children(0);
        auto it = std::lower_bound(top.begin(), top.end(), run.pos, [](const BlockItem& b, uint64_t p) { return b.pos < p; });
        for (uint32_t n = 0; n < run.run && it != top.end(); ++n, ++it) f(*it);
    }
};

// A run's row: its summed guessed height until the engine asks for it (it comes near the view),
// when its blocks take rows of their own. It reports no frame: the engine makes its view only when
// it asks for it, and the stand-ins that take its place report theirs as they come near the view.
ElNode render_run(const Rv& rv, ReadSignal<BlockItem> row, const std::shared_ptr<RenderColumn>& column) {
    const uint64_t key = row.get_untracked().key & ~RENDER_RUN_BIT;
    // The height alone: an edit before the run moves it without changing it.
    const auto height = reactive::computed([row] { return row.with([](const BlockItem& r) { return r.run_height; }); });
    ElNode el = builder::View().test_id("rich-run-" + std::to_string(key)).into_element();
    setters::length(el.style, StyleKey::Height, builder::reactive_of<Length>([height] { return Length(Points(height.get())); }));
    builder::append_listener(el, ops::EventKind::ViewableItemsChange,
                             builder::Listener<ops::EventPayload>::without_event([rv, row, column] {
                                 bool opened = false;
                                 RenderColumn::each_of_run(rv, row.get_untracked(), [&](const BlockItem& b) {
                                     opened = opened || !column->is_loose(b.key);
                                     column->loosen(b.key);
                                 });
                                 if (opened) column->open();
                             }));
    return el;
}

}  // namespace

BlockKind block_kind(const Rv& rv, const model::NodeType& type) {
    if (rv.node_view(type.name())) return BlockKind::CustomView;
    if (type.is_textblock()) return BlockKind::Textblock;
    if (!type.is_atom()) return BlockKind::Container;
    if (render_extra_is(type, "render", "image")) return BlockKind::ImageBlock;
    return BlockKind::Leaf;
}

std::optional<SharedString> part_class_of(const kiv_core::element::prop::Prop<parts::RichEditorClasses>& classes,
                                          std::vector<parts::Part> list) {
    return prop_with(classes, [&](const parts::RichEditorClasses& c) { return parts::parts_class(c, list); });
}

parts::Style part_style_of(const kiv_core::element::prop::Prop<parts::RichEditorStyles>& styles, std::vector<parts::Part> list) {
    return prop_with(styles, [&](const parts::RichEditorStyles& s) { return parts::parts_style(s, list); });
}

bool node_selected(const Rv& rv, const BlockItem& row) {
    (void)rv.selection_version().get();
    return reactive::untracked([&] {
        const state::Selection sel = rv.state().selection();
        return sel.kind() == state::Selection::Kind::Node && sel.from() == row.pos;
    });
}

bool node_focused(const Rv& rv, const model::Node& node, size_t pos) {
    if (!rv.focused().get() || !rv.props().editable.get()) return false;
    (void)rv.selection_version().get();
    const auto mode = rv.props().focus_mode.get();
    return reactive::untracked([&] {
        const state::EditorState st = rv.state();
        const state::Selection& sel = st.selection();
        const size_t from = sel.ranges().front().from.pos(), to = sel.ranges().front().to.pos();
        const size_t end = render_node_end(node, pos);
        const bool meets = from == to ? (pos < from && from < end) : (pos < to && from < end);
        if (!meets) return false;
        if (!mode) return true;
        if (mode->view() == "deepest") return render_depth(st.doc(), pos) + 1 == std::max<size_t>(render_depth(st.doc(), from), 1);
        if (mode->view() == "shallowest") return render_depth(st.doc(), pos) == 0;
        return true;
    });
}

ElNode blocks(const Rv& rv, uint64_t parent_key) {
    const auto rows_now = [rv, parent_key] {
        (void)rv.doc_version().get();
        return reactive::untracked([&] { return rv.tree().children(parent_key); });
    };
    if (parent_key != 0)
        return flow::each(reactive::computed(rows_now), [](const BlockItem& row) { return row.key; },
                          [rv](ReadSignal<BlockItem> row, ReadSignal<size_t>) { return block(rv, row); });
    // The document's own blocks past the first ones stand in until the engine asks for them (near
    // the viewport), and the block holding the selection's head is built at once, so that a long
    // document builds, lays out and mounts only what is near the view or the caret.
    const auto standing = std::make_shared<RenderStandingRows>();
    const auto column = std::make_shared<RenderColumn>();
    column->opened = reactive::Signal<uint64_t>::new_(0);
    reactive::create_effect([rv, standing, column] {
        (void)rv.selection_version().get();
        (void)rv.doc_version().get();
        reactive::untracked([&] {
            const BlockItem* holder = render_top_block_at(rv, rv.state().selection().head());
            if (!holder) return;
            // A head that went into a run takes its block out of it, to be built at once.
            if (!column->is_loose(holder->key)) {
                column->loosen(holder->key);
                column->open();
                return;
            }
            if (standing->rows.empty()) return;
            if (auto found = standing->rows.find(holder->key); found != standing->rows.end() && !found->second.get_untracked())
                found->second.set(true);
        });
    });
    // The document's rows change with every edit (an edit moves the blocks after it): the list is
    // read where the tree holds it, neither copied for each edit nor kept in a memo that would copy
    // and compare it once more.
    // Stand-ins between blocks with rows of their own are runs (see `RenderColumn`): while none
    // stands, the column is the tree's list itself.
    const std::function<const std::vector<BlockItem>&()> held_rows = [rv, column]() -> const std::vector<BlockItem>& {
        (void)rv.doc_version().get();
        (void)column->opened.get();
        return *reactive::untracked([&] { return &column->update(rv); });
    };
    return flow::each_held<BlockItem, uint64_t>(
        held_rows, [](const BlockItem& row) { return row.key; },
        [rv, standing, column](ReadSignal<BlockItem> row, ReadSignal<size_t>) -> flow::Elements {
            const BlockItem first = row.get_untracked();
            if (first.run) return flow::into_elements(render_run(rv, row, column));
            const size_t head = rv.state().selection().head();
            if (column->is_eager(first.key) || (first.pos <= head && head <= render_node_end(first.node, first.pos)) ||
                render_next_to_head(rv, first, head))
                return flow::into_elements(block(rv, row));
            return flow::into_elements(render_standing_block(rv, row, standing, column->guess(first)));
        });
}

ElNode block(const Rv& rv, ReadSignal<BlockItem> row, std::function<void(const geometry::Rect&)> placed) {
    const BlockItem first = row.get_untracked();
    const model::NodeType type = first.node.type();
    const BlockKind kind = block_kind(rv, type);
    const bool cells = render_cells();
    const uint64_t key = first.key;
    auto frame = [rv, row, placed](const kiv_core::element::events::Rect& b) {
        if (placed) {
            placed(render_rect_of(b));
            return;
        }
        const BlockItem r = row.get_untracked();
        rv.set_frame(r.key, r.parent, render_rect_of(b));
    };
    const std::string tag = render_dom_tag(type);
    if (kind == BlockKind::Leaf && cells && tag == "hr") {
        return builder::View()
            .on_layout(frame)
            .child(terminal::line_colored([](size_t n) { return terminal::rule(n); }))
            .into_element();
    }
    auto outer = render_block_look(builder::View().on_layout(frame), rv, row).test_id("rich-block-" + std::to_string(key));

    // A list item: its parent's type draws a marker.
    std::optional<ElNode> marker_el;
    {
        const state::EditorState st = rv.state();
        auto at = model::ResolvedPos::resolve(st.doc(), first.pos);
        if (at && marker_kind(at.value().parent().type())) {
            if (cells) outer = std::move(outer).flex_row();
            else setters::keyword(outer.node().style, StyleKey::Position, "relative");
            marker_el = marker(rv, row, cells);
        }
    }

    // Table roles.
    const auto role = kind == BlockKind::CustomView ? std::nullopt : tables::table_role(type);
    std::optional<ElNode> cell_highlight;
    if (role == tables::TableRole::Table) {
        const table::TableOptions options = table::options(type);
        setters::keyword(outer.node().style, StyleKey::Display, "grid");
        outer = std::move(outer)
                    .grid_template_columns([rv, row, options] {
                        const BlockItem r = row.get();
                        return SharedString(table::column_template(r.node, options, render_preview_for(rv, r.pos)));
                    })
                    .grid_template_rows([rv, row] {
                        const BlockItem r = row.get();
                        return SharedString(table::row_template(r.node, render_preview_for(rv, r.pos)));
                    })
                    .style_when([row] { return table::all_columns_sized(row.get().node); },
                                [](kiv_core::element::style::StyleRefinement& r) { setters::keyword(r, StyleKey::Width, "max-content"); })
                    .border_color([] { return theme::current()->border; });
        setters::number(outer.node().style, StyleKey::BorderTopWidth, 1.0f);
        setters::number(outer.node().style, StyleKey::BorderLeftWidth, 1.0f);
        if (cells) {
            setters::number(outer.node().style, StyleKey::BorderRightWidth, 1.0f);
            setters::number(outer.node().style, StyleKey::BorderBottomWidth, 1.0f);
        }
    } else if (role == tables::TableRole::Cell || role == tables::TableRole::HeaderCell) {
        const auto place = reactive::computed([rv, row] {
            (void)rv.doc_version().get();
            const BlockItem r = row.get();
            return reactive::untracked([&] {
                return table::placement(rv.state().doc(), r.pos).value_or(std::array<int16_t, 4>{1, 2, 1, 2});
            });
        });
        setters::keyword(outer.node().style, StyleKey::Position, "relative");
        outer = std::move(outer)
                    .min_w(Points(0))
                    .col_start([place] { return place.get()[0]; })
                    .col_end([place] { return place.get()[1]; })
                    .row_start([place] { return place.get()[2]; })
                    .row_end([place] { return place.get()[3]; })
                    .px(Points(8))
                    .py(Points(4))
                    .border_color([] { return theme::current()->border; });
        setters::number(outer.node().style, StyleKey::BorderRightWidth, 1.0f);
        setters::number(outer.node().style, StyleKey::BorderBottomWidth, 1.0f);
        if (role == tables::TableRole::HeaderCell) outer = std::move(outer).bg([] { return theme::current()->muted; });
        const auto classes = rv.props().classes;
        const auto styles = rv.props().styles;
        cell_highlight = flow::when(
            [rv, row] {
                (void)rv.selection_version().get();
                const uint64_t pos = row.get().pos;
                return reactive::untracked([&] { return table::cell_selected(rv.state().selection(), pos); });
            },
            [classes, styles] {
                return builder::View()
                    .absolute()
                    .inset_0()
                    .pointer_events(kiv_core::props::PointerEvents::None)
                    .bg([] {
                        const auto theme = theme::current();
                        if (theme->tokens)
                            if (auto found = theme->tokens->color("selection")) return *found;
                        return theme->primary.opacity(0.22f);
                    })
                    .app_class([classes] { return part_class_of(classes, {parts::Part::SelectedCell}); })
                    .inline_style([styles] { return part_style_of(styles, {parts::Part::SelectedCell}); })
                    .test_id("rich-selected-cell");
            })
                             .into_element();
    }

    // Content by kind.
    std::vector<ElNode> content;
    switch (kind) {
        case BlockKind::Textblock: content.push_back(text_block(rv, row, key)); break;
        case BlockKind::Container: {
            ElNode list = blocks(rv, key);
            if (cells && tag == "blockquote") list = terminal::quoted(std::move(list));
            content.push_back(std::move(list));
            break;
        }
        case BlockKind::ImageBlock:
            content.push_back(flow::dynamic(flow::render_fn([row] {
                std::vector<ElNode> out;
                out.push_back(image_of(row.get().node));
                return out;
            })));
            break;
        case BlockKind::Leaf: break;
        case BlockKind::CustomView: {
            const auto view = rv.node_view(type.name());
            if (auto drawn = std::dynamic_pointer_cast<const node_view::NodeView>(view)) {
                content.push_back(render_node_view_block(rv, row, key, std::move(drawn)));
            } else if (view && view->has_content(first.node)) {
                if (type.is_textblock()) content.push_back(text_block(rv, row, key | tree::kViewContentBit));
                else content.push_back(blocks(rv, key));
            }
            break;
        }
    }

    if (cell_highlight) outer = std::move(outer).child(std::move(*cell_highlight));
    if (render_extra_is(type, "render", "task")) {
        outer = std::move(outer).flex_row();
        auto holder = task_checkbox(rv, row);
        // The box's place in its item, for presses that the box takes.
        holder = builder::View(std::move(holder))
                     .on_layout([rv, key](const kiv_core::element::events::Rect& b) { rv.set_task_box(key, render_rect_of(b)); })
                     .into_element();
        outer = std::move(outer).child(std::move(holder)).child(render_content_column(rv, key, std::move(content)));
    } else if (marker_el && cells) {
        outer = std::move(outer).child(std::move(*marker_el)).child(render_content_column(rv, key, std::move(content)));
    } else {
        if (marker_el) outer = std::move(outer).child(std::move(*marker_el));
        for (ElNode& c : content) outer = std::move(outer).child(std::move(c));
    }
    return std::move(outer).into_element();
}

ElNode render(const Rv& rv) {
    const bool desktop = kiv_core::element::ambient::is_desktop();
    const auto classes = rv.props().classes;
    const auto styles = rv.props().styles;

    auto content = builder::View()
                       .min_h(Length(DefiniteLength::fraction(1.0f)))
                       .on_layout([rv](const kiv_core::element::events::Rect& b) {
                           rv.set_content_height(b.size.height.value);
                           rv.place();
                       })
                       .app_class([classes] { return part_class_of(classes, {parts::Part::Content}); })
                       .inline_style([styles] { return part_style_of(styles, {parts::Part::Content}); })
                       .test_id("rich-content");
    setters::keyword(content.node().style, StyleKey::Position, "relative");
    setters::keyword(content.node().style, StyleKey::Cursor, "text");
    content = content_listeners(rv, std::move(content), desktop);

    const auto anchor_ref = kiv_core::element::ambient::element_ref();
    const auto bubble_shown = rv.props().bubble_menu;
    const auto anchor_box = reactive::computed([rv, bubble_shown] {
        // Without a bubble menu the anchor has nothing to place.
        if (!bubble_shown.get()) return geometry::Rect{};
        (void)rv.selection_version().get();
        (void)rv.layout_version().get();
        (void)rv.doc_version().get();
        return reactive::untracked([&] { return bubble_anchor_box(rv); });
    });
    ElNode anchor = builder::View()
                        .absolute()
                        .pointer_events(kiv_core::props::PointerEvents::None)
                        .left([anchor_box] { return Length(Points(anchor_box.get().x)); })
                        .top([anchor_box] { return Length(Points(anchor_box.get().y)); })
                        .w([anchor_box] { return Length(Points(anchor_box.get().width)); })
                        .h([anchor_box] { return Length(Points(anchor_box.get().height)); })
                        .test_id("rich-bubble-anchor")
                        .into_element();
    bind_ref(anchor, anchor_ref);
    const auto bubble = rv.props().bubble_menu;
    const auto placement = rv.props().bubble_menu_placement;
    const auto offset = rv.props().bubble_menu_offset;
    ElNode bubble_menu = flow::when([bubble] { return bubble.get().has_value(); },
                                    [bubble, anchor_ref, placement, offset] {
                                        namespace overlay_of = kiv_core::element::host::overlay;
                                        ElNode overlay = kiv_core::element::host::Overlay()
                                                             .anchor_content(anchor_ref)
                                                             .child(flow::dynamic(flow::render_fn([bubble] {
                                                                 std::vector<ElNode> out;
                                                                 if (const auto slot = bubble.get()) out.push_back(slot->element());
                                                                 return out;
                                                             })))
                                                             .test_id("rich-bubble-menu")
                                                             .into_element();
                                        overlay_of::placement(overlay, reactive::reactive_of<ops::Placement>([placement] { return placement.get(); }));
                                        overlay_of::align(overlay, reactive::Reactive<ops::Align>(ops::Align::Center));
                                        overlay_of::offset(overlay, reactive::reactive_of<float>([offset] { return offset.get().value; }));
                                        return overlay;
                                    })
                             .into_element();

    // The blocks in a column of their own, apart from the overlay layers: a caret step or a moved
    // highlight lays out the layers again, not the long column, whose place is the document's
    // origin for the geometry.
    ElNode column = builder::View()
                        .on_layout([rv](const kiv_core::element::events::Rect& b) {
                            rv.set_content_offset(0, geometry::Point{b.origin.x.value, b.origin.y.value});
                        })
                        .child(blocks(rv, 0))
                        .test_id("rich-blocks")
                        .into_element();
    content = std::move(content)
                  .child(std::move(column))
                  .child(table::controls(rv))
                  .child(gap_cursor(rv))
                  .child(drop_cursor(rv))
                  .child(caret(rv))
                  .child(selection_handles(rv))
                  .child(std::move(anchor))
                  .child(std::move(bubble_menu));
    ElNode content_el = std::move(content).into_element();
    bind_ref(content_el, rv.content_ref());

    ElNode scroll = kiv_core::element::host::Scroll()
                        .listen_scroll(ops::EventKind::Scroll,
                                       builder::Listener<kiv_core::element::events::ScrollEvent>::of_event(
                                           [rv](const kiv_core::element::events::ScrollEvent& e) {
                                               rv.set_scroll(e.offset.y.value, geometry::Point{e.size.width.value, e.size.height.value});
                                           }))
                        .on_layout([rv](const kiv_core::element::events::Rect& b) {
                            rv.set_scroll(rv.scroll_y().get_untracked(), geometry::Point{b.size.width.value, b.size.height.value});
                        })
                        .child(std::move(content_el))
                        .test_id("rich-scroll")
                        .into_element();
    render_grow(scroll, false);
    kiv_core::element::host::set(scroll, ops::Prop(ops::prop::Scroll{ops::ScrollProp(
                                             ops::scroll_prop::KeyboardShouldPersistTaps{ops::KeyboardPersistTaps::Always})}));
    bind_ref(scroll, rv.scroller_ref());

    // The sink stands beside the scroll container, outside the scrolled content.
    auto frame = builder::View().child(std::move(scroll)).child(sink(rv));
    setters::keyword(frame.node().style, StyleKey::Position, "relative");
    setters::keyword(frame.node().style, StyleKey::Overflow, "hidden");
    render_grow(frame.node(), false);

    auto root = builder::View()
                    .text_color([] { return theme::current()->foreground; })
                    .app_class([classes] { return part_class_of(classes, {parts::Part::Root}); })
                    .inline_style([styles] { return part_style_of(styles, {parts::Part::Root}); })
                    .child(std::move(frame))
                    .test_id("rich-editor");
    setters::keyword(root.node().style, StyleKey::Position, "relative");
    setters::keyword(root.node().style, StyleKey::Overflow, "hidden");
    return std::move(root).into_element();
}

}  // namespace kiv_base::rich_editor::view::render
