#include "kiv-base/plot/sankey/sankey.h"

#include "kiv-base/plot/marks/class.h"
#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/pie/pie_var.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/animated/node.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/log/log.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/style/patch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>

namespace kiv_base::plot::sankey {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace host = kiv_core::element::host;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
namespace cpath = kiv_core::canvas::path;
using kiv_core::animation::ops::MathOp;
using kiv_core::element::animated::AnimatedNode;
using kiv_core::element::builder::LiveNode;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;
using pie::Var;

using Links = std::variant<std::vector<layout::Link>, BadLink>;
using GraphHandle = std::shared_ptr<const layout::Graph>;

// The links read from the table, shared: a read of the memo, and the layout handed to the blocking
// pool, take the handle instead of a copy of tens of thousands of links. Equal when the links are.
struct SankeyLinksHandle {
    std::shared_ptr<const Links> links;
    bool operator==(const SankeyLinksHandle& o) const {
        return links == o.links || (links && o.links && *links == *o.links);
    }
};

// A sum that stops at the largest finite double instead of reaching infinity.
double sankey_view_add(double a, double b) {
    const double s = a + b;
    return std::isfinite(s) ? s : std::numeric_limits<double>::max();
}

// The NaN-ignoring smaller and larger of two floats.
float sankey_view_min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float sankey_view_max(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

// The overhang of the link canvases: half the minimum link width rounded up, plus the mark
// overhang; none in the terminal idiom.
float sankey_link_overflow(float min_link_width) {
    const float w = min_link_width > 0 ? min_link_width : 0.0f;
    return w / 2;
}

float sankey_link_overhang(float min_link_width) {
    if (mark_overhang() == 0.0f) return 0.0f;
    const float m = sankey_link_overflow(min_link_width);
    return (m > 0.0f ? std::min(std::ceil(m), MAX_MARK_OVERFLOW) : 0.0f) + mark_overhang();
}

// A coordinate moving from `a` to `b` over the progress: a constant where it does not move.
Var sankey_live(const std::optional<AnimatedNode>& progress, std::optional<float> a, float b) {
    if (!progress || !a || *a == b) return Var(b);
    return Var::of(progress->math(MathOp::Multiply, b - *a).math(MathOp::Add, *a), b);
}

// The first position of each key of a list, in one table of twice the list's length (a power of
// two) probed in a row from the key's hash: made in one pass with one allocation, where a map of
// nodes allocates one per key (and frees them all again when the next pose comes).
struct SankeyKeyTable {
    static constexpr uint32_t EMPTY = std::numeric_limits<uint32_t>::max();
    std::vector<std::pair<LinkKey, uint32_t>> slots;
    int shift = 64;

    size_t home(const LinkKey& k) const {
        const uint64_t h = ((static_cast<uint64_t>(k.source) << 32 | k.target) ^
                            (static_cast<uint64_t>(k.occurrence) * 0xC2B2AE3D27D4EB4Full)) *
                           0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> shift);
    }

    template <class List, class KeyOf>
    void build(const List& list, const KeyOf& key_of) {
        // (A list holds at most `Generator::MAX_LINKS` keys, so its positions fit 32 bits.)
        int bits = 4;
        while ((size_t{1} << bits) < 2 * list.size()) ++bits;
        shift = 64 - bits;
        slots.assign(size_t{1} << bits, {LinkKey{}, EMPTY});
        const size_t mask = slots.size() - 1;
        for (size_t i = 0; i < list.size(); ++i) {
            const LinkKey& k = key_of(list[i]);
            for (size_t at = home(k);; at = (at + 1) & mask) {
                if (slots[at].second == EMPTY) {
                    slots[at] = {k, static_cast<uint32_t>(i)};
                    break;
                }
                if (slots[at].first == k) break;  // the first wins
            }
        }
    }

    std::optional<size_t> find(const LinkKey& k) const {
        if (slots.empty()) return std::nullopt;
        const size_t mask = slots.size() - 1;
        for (size_t at = home(k);; at = (at + 1) & mask) {
            if (slots[at].second == EMPTY) return std::nullopt;
            if (slots[at].first == k) return slots[at].second;
        }
    }
};

// Finds link keys in a list: at the position a caller remembers first (where the key stood in
// the last list, which a new layout of the same links keeps) or next to it (where a link more or
// less before it moves it). The first few keys found elsewhere (a link that came or went) are
// looked for along the list, which costs less than a table of every key; past them a table is
// made, so that a list shuffled through costs one pass more, not one per key.
constexpr uint32_t SANKEY_SCANS_BEFORE_TABLE = 8;
template <class List, class KeyOf>
struct SankeyKeyFinder {
    const List* list = nullptr;
    KeyOf key_of;
    mutable std::optional<SankeyKeyTable> table;
    mutable uint32_t scans = 0;

    std::optional<size_t> find(const LinkKey& key, uint32_t& hint) const {
        if (!list) return std::nullopt;
        for (const uint32_t at : {hint, hint - 1, hint + 1}) {
            // (hint − 1 wraps past the end at 0.)
            if (at < list->size() && key_of((*list)[at]) == key) {
                hint = at;
                return at;
            }
        }
        std::optional<size_t> at;
        if (!table && scans < SANKEY_SCANS_BEFORE_TABLE) {
            ++scans;
            for (size_t i = 0; i < list->size(); ++i) {
                if (key_of((*list)[i]) == key) {
                    at = i;  // the first wins, as in the table
                    break;
                }
            }
        } else {
            if (!table) {
                table.emplace();
                table->build(*list, key_of);
            }
            at = table->find(key);
        }
        if (at) hint = static_cast<uint32_t>(*at);
        return at;
    }
};
struct SankeyRibbonKey {
    const LinkKey& operator()(const std::pair<LinkKey, layout::Ribbon>& r) const { return r.first; }
};
using SankeyRibbonFinder = SankeyKeyFinder<std::vector<std::pair<LinkKey, layout::Ribbon>>, SankeyRibbonKey>;

// Where each key's ribbon is in the shown poses (the first of a key), for every link canvas.
struct SankeyRibbonIndex {
    std::optional<PoseShown> shown;
    SankeyRibbonFinder to, from;
    bool operator==(const SankeyRibbonIndex& o) const { return shown == o.shown; }
};
struct SankeyRibbonHandle {
    std::shared_ptr<const SankeyRibbonIndex> index;
    bool operator==(const SankeyRibbonHandle& o) const {
        return index == o.index || (index && o.index && *index == *o.index);
    }
};

SankeyRibbonHandle sankey_ribbon_index(const std::optional<PoseShown>& shown) {
    auto index = std::make_shared<SankeyRibbonIndex>();
    index->shown = shown;
    if (index->shown) {
        index->to.list = index->shown->to.ribbons.get();
        if (index->shown->from) index->from.list = index->shown->from->ribbons.get();
    }
    return SankeyRibbonHandle{std::move(index)};
}

// `ribbons` through the index; the hints are where the key stood in the target and start lists.
std::optional<RibbonPair> sankey_ribbons_at(const SankeyRibbonIndex& index, const LinkKey& key, uint32_t& to_hint,
                                            uint32_t& from_hint) {
    if (!index.shown) return std::nullopt;
    const std::optional<size_t> at = index.to.find(key, to_hint);
    if (!at) return std::nullopt;
    const layout::Ribbon& target = (*index.shown->to.ribbons)[*at].second;
    RibbonPair pair{target, std::nullopt};
    if (index.shown->from) {
        if (const std::optional<size_t> was = index.from.find(key, from_hint)) {
            pair.start = (*index.shown->from->ribbons)[*was].second;
        } else {
            float w = index.shown->to.min_link_width;
            if (!(w > 0)) w = 0;
            const float m0 = (target.y0_top + target.y0_bottom) / 2, m1 = (target.y1_top + target.y1_bottom) / 2;
            pair.start = layout::Ribbon{target.x0, m0 - w / 2, m0 + w / 2, target.x1, m1 - w / 2, m1 + w / 2};
        }
    }
    return pair;
}

using SankeyKeys = std::shared_ptr<const std::vector<std::pair<uint64_t, LinkKey>>>;
struct SankeyGraphKey {
    const LinkKey& operator()(const std::pair<uint64_t, LinkKey>& k) const { return k.second; }
};
using SankeyRowFinder = SankeyKeyFinder<std::vector<std::pair<uint64_t, LinkKey>>, SankeyGraphKey>;

// The dimming of every link canvas of one sankey: one effect follows the active row and moves only
// the dim values whose target changes (those of the links touching the row left and the row
// entered), so a hover costs what those links need, not a run per link. A link's target is what
// `dimmed` gives it.
//
// A link made before any row was active starts dimmed (d = 1), which the hover level of 0 hides:
// until its target first differs, it shares one opacity of the hub's, 1 − dim × level, and has no
// value of its own. The first active row that touches it gives it its own value and binds its
// opacity to that, so mounting thousands of links makes no animated value per link.
struct SankeyDimEntry {
    uint32_t source = 0, target = 0;
    uint32_t dim_bits = 0;
    // The link canvas's owner, which keeps the value made for it later.
    reactive::Owner owner;
    std::optional<kiv_core::element::animated::AnimatedValue> d;
    // The link's opacity while it has a value of its own.
    std::optional<AnimatedNode> opacity;
    // Set when the link takes a value of its own; its opacity binding follows it.
    std::optional<Signal<bool>> owned;
    float last = 0;
    bool alive = true;
};
using SankeyDimRef = std::shared_ptr<SankeyDimEntry>;

struct SankeyDimHub {
    PlotContext context;
    // The sankey's owner, which keeps the shared nodes below.
    reactive::Owner owner;
    // −dim times the plot's hover level, one node for every link canvas made with that dim, and
    // that plus 1: the opacity of every link still dimmed by default.
    std::optional<AnimatedNode> factor, shared;
    uint32_t factor_dim = 0;
    size_t entries = 0;
    // The live links touching each node row.
    std::vector<std::vector<SankeyDimRef>> by_row;
    std::vector<SankeyDimRef> pending;  // made since the last active row, not yet set by one
    std::optional<uint32_t> last_row;
    size_t dead = 0;

    // The factor (and shared opacity) for a dim, made anew under the sankey's owner when it changes.
    void use_dim(float dim) {
        const uint32_t bits = std::bit_cast<uint32_t>(dim);
        if (factor && factor_dim == bits) return;
        owner.scope([&] {
            factor = context.hover_opacity.node().math(MathOp::Multiply, -dim);
            shared = factor->math(MathOp::Add, 1.0f);
        });
        factor_dim = bits;
    }

    // Gives a link its own dim value at `value`, under the link canvas's owner.
    void own(SankeyDimEntry& e, float value) {
        reactive::untracked([&] {
            e.owner.scope([&] {
                e.d = ambient::animated_value(value);
                use_dim(std::bit_cast<float>(e.dim_bits));
                e.opacity = e.d->node().math(MathOp::Multiply, *factor).math(MathOp::Add, 1.0f);
            });
        });
        if (e.owned) e.owned->set(true);
    }

    void apply(SankeyDimEntry& e, uint32_t row, const std::optional<kiv_core::element::animated::Spring>& spring) {
        if (!e.alive) return;
        const float goal = row == e.source || row == e.target ? 0.0f : 1.0f;
        if (e.last == goal) return;
        if (!e.d) {
            // The shared opacity holds the link at d = 1 so far.
            own(e, spring ? e.last : goal);
            e.last = goal;
            if (spring) (void)e.d->spring(*spring, goal);
            return;
        }
        e.last = goal;
        if (spring)
            (void)e.d->spring(*spring, goal);
        else
            e.d->set(goal);
    }

    std::optional<kiv_core::element::animated::Spring> spring() const {
        const std::optional<PlotMotion> m = context.motion.get_untracked();
        if (!m || !m->pointer || reactive::untracked([] { return ambient::reduce_motion(); })) return std::nullopt;
        return m->pointer;
    }

    void apply_row(uint32_t r, uint32_t row, const std::optional<kiv_core::element::animated::Spring>& spring) {
        if (r >= by_row.size()) return;
        // A link given its own value changes no list: the row's list stays as it is.
        for (const SankeyDimRef& e : by_row[r]) apply(*e, row, spring);
    }

    void follow(uint32_t row) {
        const auto moving = spring();
        if (!last_row) {
            // The first active row: the plot's hover level has been 0 so far, so only the links
            // touching the row move (at once: unseen while the level is 0); the rest wait dimmed.
            apply_row(row, row, std::nullopt);
        } else if (*last_row != row) {
            for (uint32_t r : {*last_row, row}) apply_row(r, row, moving);
            for (const SankeyDimRef& e : pending) apply(*e, row, moving);
        } else {
            for (const SankeyDimRef& e : pending) apply(*e, row, moving);
        }
        pending.clear();
        last_row = row;
    }

    void compact() {
        if (dead * 2 < entries + 16) return;
        for (auto& list : by_row) std::erase_if(list, [](const SankeyDimRef& e) { return !e->alive; });
        std::erase_if(pending, [](const SankeyDimRef& e) { return !e->alive; });
        entries -= dead;
        dead = 0;
    }

    // Binds a link canvas's opacity to its dimming, kept while the calling owner lives. Before the
    // first active row a link starts dimmed, which shows nothing while the hover level is 0.
    void bind(const std::shared_ptr<SankeyDimHub>& self, host::CanvasView& view, uint32_t source, uint32_t target,
              float dim) {
        const std::optional<uint32_t> now = context.highlight.get_untracked();
        auto entry = std::make_shared<SankeyDimEntry>();
        entry->source = source, entry->target = target;
        entry->dim_bits = std::bit_cast<uint32_t>(dim);
        entry->owner = reactive::Owner::current();
        ++entries;
        const uint32_t top = std::max(source, target);
        if (top >= by_row.size()) by_row.resize(size_t(top) + 1);
        by_row[source].push_back(entry);
        if (target != source) by_row[target].push_back(entry);
        reactive::cleanup_boxed([self, entry] {
            entry->alive = false;
            ++self->dead;
            self->compact();
        });
        use_dim(dim);
        if (now || last_row) {
            // A row is (or was) active: the link starts undimmed, with a value of its own.
            own(*entry, 0.0f);
            entry->last = 0;
            if (now)
                apply(*entry, *now, spring());
            else
                pending.push_back(entry);
            std::move(view).bind(StyleKey::Opacity, *entry->opacity);
            return;
        }
        entry->last = 1;
        entry->owned = Signal<bool>::new_(false);
        const std::optional<AnimatedNode> common = shared;
        view.node().bind_attr<std::optional<LiveNode>>(
            std::make_shared<std::function<std::optional<LiveNode>()>>([entry, common]() -> std::optional<LiveNode> {
                // Tracked: the binding moves to the link's own value once it has one.
                if (entry->owned->get() && entry->opacity) return entry->opacity->live();
                return common ? common->live() : std::nullopt;
            }),
            [](kiv_core::element::builder::Attrs& a, std::optional<LiveNode> live) {
                if (!live || !*live) return;
                const uint32_t id = (*live)->id();
                a.decls.emplace_back(kiv_core::style::StyleDecl::bind(id, kiv_core::style::live_slot(StyleKey::Opacity)),
                                     std::move(*live));
            });
    }
};

// The live shape of one node or link canvas: one animated value per coordinate (a node's x, y,
// width and height; a ribbon's x0, y0 top, y0 bottom, x1, y1 top, y1 bottom and middle x). The
// painter records the values once; a move glides them from where they are to the new pose over the
// plot's `update` timing, so no painter runs again while the shape stays. `present` follows
// whether the target pose has the shape at all, the one change that records the painter anew.
constexpr size_t SANKEY_NODE_COORDS = 4, SANKEY_RIBBON_COORDS = 7;
struct SankeyShapeEntry {
    bool link = false;
    uint32_t node = 0;
    LinkKey key;
    std::array<kiv_core::element::animated::AnimatedValue, SANKEY_RIBBON_COORDS> values;
    std::array<float, SANKEY_RIBBON_COORDS> goal{};
    bool placed = false;
    bool shown = false;
    Signal<bool> present;
    // A background canvas's box: the target ribbon's bounding box (x, y, width, height).
    bool boxed = false;
    Signal<std::array<float, 4>> box;
    bool alive = true;
    // Where the key stood in the last target, start and graph key lists.
    uint32_t to_hint = 0, from_hint = 0, row_hint = 0;
    // The links table row of the link (none while the graph has no such link).
    std::optional<uint64_t> row;
    size_t count() const { return link ? SANKEY_RIBBON_COORDS : SANKEY_NODE_COORDS; }
};
using SankeyShapeRef = std::shared_ptr<SankeyShapeEntry>;

bool sankey_same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The bounding box of a ribbon's target coordinates (x0, y0 top, y0 bottom, x1, y1 top, y1 bottom).
std::array<float, 4> sankey_ribbon_box(const float* r) {
    const float top = sankey_view_min(r[1], r[4]);
    const float bottom = sankey_view_max(r[2], r[5]);
    return {r[0], top, r[3] - r[0], bottom - top};
}

// The target coordinates of a shape in the shown pair and, while a move runs, its start ones (the
// rules of `Pose::lerp`: an entering node grows from its centre line, an entering ribbon from bands
// of the minimum link width). False when the target pose has no such shape.
bool sankey_shape_coords(const SankeyRibbonIndex& index, SankeyShapeEntry& e, float* to, float* from,
                         bool& moving) {
    moving = false;
    if (!index.shown) return false;
    const PoseShown& shown = *index.shown;
    if (!e.link) {
        if (e.node >= shown.to.nodes->size()) return false;
        const pose::NodePose& b = (*shown.to.nodes)[e.node];
        to[0] = b.x, to[1] = b.y, to[2] = b.width, to[3] = b.height;
        if (shown.from) {
            moving = true;
            const pose::NodePose a = e.node < shown.from->nodes->size()
                                         ? (*shown.from->nodes)[e.node]
                                         : pose::NodePose{b.x, b.y + b.height / 2, b.width, 0, b.side};
            from[0] = a.x, from[1] = a.y, from[2] = a.width, from[3] = a.height;
        }
        return true;
    }
    const std::optional<RibbonPair> pair = sankey_ribbons_at(index, e.key, e.to_hint, e.from_hint);
    if (!pair) return false;
    // The next move starts from this target list.
    if (!pair->start) e.from_hint = e.to_hint;
    const auto put = [](const layout::Ribbon& r, float* out) {
        out[0] = r.x0, out[1] = r.y0_top, out[2] = r.y0_bottom, out[3] = r.x1, out[4] = r.y1_top,
        out[5] = r.y1_bottom, out[6] = r.mx();
    };
    put(pair->target, to);
    if (pair->start) {
        moving = true;
        put(*pair->start, from);
    }
    return true;
}

// The links table row of a key's link in a graph.
std::optional<uint64_t> sankey_row_of(const layout::Graph* graph, const SankeyRowFinder& keys, const LinkKey& key,
                                      uint32_t& hint) {
    if (!graph) return std::nullopt;
    const std::optional<size_t> at = keys.find(key, hint);
    if (!at) return std::nullopt;
    return graph->links[(*keys.list)[*at].first].index;
}

// Every live shape of one sankey, moved together when the mover publishes a new pair.
struct SankeyShapes {
    PlotContext context;
    std::vector<SankeyShapeRef> entries;
    size_t dead = 0;
    // Counts the changes of any link's row, which the link canvases' classes follow.
    Signal<uint64_t> rows_changed = Signal<uint64_t>::new_(0);
    // The key finder of the graph's keys, shared by every link canvas made for them.
    SankeyKeys finder_keys;
    std::shared_ptr<SankeyRowFinder> finder;

    const SankeyRowFinder& rows_finder(const SankeyKeys& keys) {
        if (!finder || finder_keys != keys) {
            finder_keys = keys;
            finder = std::make_shared<SankeyRowFinder>(SankeyRowFinder{keys.get(), {}, std::nullopt});
        }
        return *finder;
    }

    // Follows a new graph: the links whose row in the links table moved, and one notice for them.
    void follow_rows(const layout::Graph* graph, const SankeyKeys& keys) {
        const SankeyRowFinder& found = rows_finder(keys);
        bool changed = false;
        for (const SankeyShapeRef& e : entries) {
            if (!e->alive || !e->link) continue;
            const std::optional<uint64_t> row = sankey_row_of(graph, found, e->key, e->row_hint);
            if (row != e->row) {
                e->row = row;
                changed = true;
            }
        }
        if (changed) rows_changed.set(rows_changed.get_untracked() + 1);
    }

    // Moves one shape to what `index` shows: at once without a move (or without a timing to move
    // with), gliding the coordinates whose target changed while a move runs (gathered in `glides`,
    // which the caller sends over `timing`).
    void place(SankeyShapeEntry& e, const SankeyRibbonIndex& index,
               const std::optional<kiv_core::element::animated::Timing>& timing,
               kiv_core::element::animated::Glides& glides) {
        std::array<float, SANKEY_RIBBON_COORDS> to{}, from{};
        bool moving = false;
        const bool has = sankey_shape_coords(index, e, to.data(), from.data(), moving);
        if (has != e.shown) {
            e.shown = has;
            e.present.set(has);
        }
        if (!has) return;
        const size_t n = e.count();
        for (size_t k = 0; k < n; ++k) {
            if (moving && timing) {
                if (!e.placed) {
                    e.values[k].set(from[k]);
                    if (!sankey_same_bits(from[k], to[k])) glides.add(e.values[k], to[k]);
                } else if (!sankey_same_bits(e.goal[k], to[k])) {
                    glides.add(e.values[k], to[k]);
                }
            } else if (!e.placed || !sankey_same_bits(e.goal[k], to[k])) {
                e.values[k].set(to[k]);
            }
        }
        e.goal = to;
        e.placed = true;
        if (e.boxed) {
            const auto box = sankey_ribbon_box(to.data());
            const auto now = e.box.get_untracked();
            bool same = true;
            for (size_t k = 0; k < box.size(); ++k) same = same && sankey_same_bits(now[k], box[k]);
            if (!same) e.box.set(box);
        }
    }

    std::optional<kiv_core::element::animated::Timing> timing(const SankeyRibbonIndex& index) const {
        if (!index.shown || !index.shown->from) return std::nullopt;
        const auto t = moves::update_timing(context);
        if (!t || !(t->duration > 0)) return std::nullopt;
        return t;
    }

    // Every shape at once: the coordinates that glide start together, as one batch.
    void follow(const SankeyRibbonIndex& index) {
        const auto t = timing(index);
        kiv_core::element::animated::Glides glides;
        if (t) glides.reserve(entries.size() * SANKEY_RIBBON_COORDS);
        for (const SankeyShapeRef& e : entries)
            if (e->alive) place(*e, index, t, glides);
        if (t) glides.send(*t);
    }

    void compact() {
        if (dead * 2 < entries.size() + 16) return;
        std::erase_if(entries, [](const SankeyShapeRef& e) { return !e->alive; });
        dead = 0;
    }

    // A shape placed where `index` shows it, kept while the calling owner lives.
    SankeyShapeRef make(const std::shared_ptr<SankeyShapes>& self, bool link, uint32_t node, const LinkKey& key,
                        const SankeyRibbonIndex& index, bool boxed = false, const layout::Graph* graph = nullptr,
                        const SankeyKeys& keys = nullptr) {
        auto entry = std::make_shared<SankeyShapeEntry>();
        entry->link = link;
        entry->boxed = boxed;
        entry->node = node;
        entry->key = key;
        if (link) entry->row = sankey_row_of(graph, rows_finder(keys), key, entry->row_hint);
        std::array<float, SANKEY_RIBBON_COORDS> to{}, from{};
        bool moving = false;
        const bool has = sankey_shape_coords(index, *entry, to.data(), from.data(), moving);
        const auto t = has && moving ? timing(index) : std::nullopt;
        std::array<float, SANKEY_RIBBON_COORDS> initial{};
        for (size_t k = 0; k < entry->count(); ++k) initial[k] = !has ? 0.0f : t ? from[k] : to[k];
        kiv_core::element::animated::AnimatedValue::make_many(
            ambient::executor(), std::span<const float>(initial.data(), entry->count()),
            std::span(entry->values.data(), entry->count()));
        if (t) {
            kiv_core::element::animated::Glides glides;
            for (size_t k = 0; k < entry->count(); ++k)
                if (!sankey_same_bits(from[k], to[k])) glides.add(entry->values[k], to[k]);
            glides.send(*t);
        }
        entry->goal = to;
        entry->placed = has;
        entry->shown = has;
        entry->present = Signal<bool>::new_(has);
        if (boxed) entry->box = Signal<std::array<float, 4>>::new_(sankey_ribbon_box(to.data()));
        entries.push_back(entry);
        reactive::cleanup_boxed([self, entry] {
            entry->alive = false;
            ++self->dead;
            self->compact();
        });
        return entry;
    }
};

// A sankey canvas records a dozen operations or so and keeps them as long as it shows: with tens
// of thousands of canvases, growing each list from a few entries and keeping the room the last
// doubling left weighs more than the recordings. A painter gets room for what a node or ribbon
// records before it draws, and the recording keeps only what it used.
constexpr size_t SANKEY_CLIP_OPS = 7, SANKEY_VIEW_PAINTS = 4;
struct SankeyRoom {
    size_t ops = 0, paints = 0, values = 0;
};
host::Painter sankey_room(host::Painter p, const PlotContext& ctx, SankeyRoom room) {
    // The appearing clip: a closed band of four points, one of them live.
    if (ctx.appearing.get_untracked()) {
        room.ops += SANKEY_CLIP_OPS;
        room.values += 1;
    }
    p.drawing.ops.reserve(p.drawing.ops.size() + room.ops);
    p.drawing.paints.reserve(p.drawing.paints.size() + room.paints);
    p.drawing.slots.reserve(p.drawing.slots.size() + room.values);
    p.live.reserve(p.live.size() + room.values);
    return p;
}
host::Painter sankey_recorded(host::Painter p) {
    p.drawing.ops.shrink_to_fit();
    p.drawing.slots.shrink_to_fit();
    p.drawing.paints.shrink_to_fit();
    p.live.shrink_to_fit();
    return p;
}

// The painter number of a shape's coordinate: its live value, settling where it was last sent.
kiv_core::canvas::Num sankey_shape_num(host::Painter& p, const SankeyShapeEntry& e, size_t k) {
    return pie::num(p, Var::of(e.values[k].node(), e.goal[k]));
}

// The node painter: the node's rectangle, moving and growing from its centre line as the pose does.
host::Painter sankey_paint_node(host::Painter p, const PlotContext& ctx, const SankeyShapeEntry& shape,
                                float radius) {
    // The paint placeholders, then the rectangle (begin, rectangle) with its fill and stroke.
    const bool shown = shape.present.get_untracked();
    p = sankey_room(std::move(p), ctx,
                    {SANKEY_VIEW_PAINTS + (shown ? 4 : 0), SANKEY_VIEW_PAINTS, shown ? SANKEY_NODE_COORDS : 0});
    p = std::move(p)
            .fill_style_from_view(host::ViewColor::current_color())
            .stroke_style_from_view(host::ViewColor::none())
            .line_width_from_view()
            .line_dash_from_view();
    if (!shape.present.get()) return p;
    p = ctx.clip(std::move(p), mark_overhang()).begin_path();
    const auto nx = sankey_shape_num(p, shape, 0), ny = sankey_shape_num(p, shape, 1);
    const auto nw = sankey_shape_num(p, shape, 2), nh = sankey_shape_num(p, shape, 3);
    if (radius > 0) {
        const auto r = kiv_core::canvas::Num::of(radius);
        p = std::move(p).path(cpath::RoundRect{nx, ny, nw, nh, {r, r, r, r}});
    } else {
        p = std::move(p).path(cpath::Rect{nx, ny, nw, nh});
    }
    return std::move(p).fill().stroke();
}

// A ribbon's closed band over a shape's live coordinates (the path `trace` appends).
host::Painter sankey_trace_shape(host::Painter p, const SankeyShapeEntry& shape) {
    const auto X0 = sankey_shape_num(p, shape, 0), T0 = sankey_shape_num(p, shape, 1);
    const auto B0 = sankey_shape_num(p, shape, 2), X1 = sankey_shape_num(p, shape, 3);
    const auto T1 = sankey_shape_num(p, shape, 4), B1 = sankey_shape_num(p, shape, 5);
    const auto M = sankey_shape_num(p, shape, 6);
    return std::move(p)
        .begin_path()
        .path(cpath::MoveTo{X0, T0})
        .path(cpath::BezierCurveTo{M, T0, M, T1, X1, T1})
        .path(cpath::LineTo{X1, B1})
        .path(cpath::BezierCurveTo{M, B1, M, B0, X0, B0})
        .close_path();
}

// The link painter: the ribbon over its live coordinates, or a background canvas's fill of the
// target ribbon's box.
host::Painter sankey_paint_link(host::Painter painter, const PlotContext& ctx, float min_link_width,
                                const SankeyShapeEntry& shape, bool background,
                                const std::function<bool()>& default_fill) {
    const float d = sankey_link_overhang(min_link_width);
    // The paint placeholders, then the band (begin, move, two curves, a line, close) with its fill
    // and stroke; a background canvas fills the band (or an empty path) with the view's background.
    const bool shown = shape.present.get_untracked();
    const size_t ops = background ? (shown ? 7 : 2) : SANKEY_VIEW_PAINTS + (shown ? 8 : 0);
    painter = sankey_room(std::move(painter), ctx,
                          {ops, background ? size_t(1) : SANKEY_VIEW_PAINTS, shown ? SANKEY_RIBBON_COORDS : 0});
    if (!background)
        painter = std::move(painter)
                      .fill_style_from_view(default_fill() ? host::ViewColor::current_color() : host::ViewColor::none())
                      .stroke_style_from_view(host::ViewColor::none())
                      .line_width_from_view()
                      .line_dash_from_view();
    if (!shape.present.get()) {
        if (background) return std::move(painter).begin_path().fill_background_from_view(0, 0, 0, 0);
        return painter;
    }
    painter = sankey_trace_shape(ctx.clip(std::move(painter), d), shape);
    if (!background) return std::move(painter).fill().stroke();
    // The background box follows the target ribbon, recorded anew when that changes.
    const Signal<std::array<float, 4>> box = shape.box;
    const auto [bx, by, bw, bh] = box.get();
    return std::move(painter).fill_background_from_view(bx, by, bw, bh);
}

// The class of a link canvas, from the per-link-row classes at its link's row.
std::optional<SharedString> sankey_link_class(const SankeyShapes& shapes, const SankeyShapeEntry& shape,
                                              const Signal<RowClasses>& classes) {
    const RowClasses now = classes.get();
    (void)shapes.rows_changed.get();
    if (!now || !shape.row || *shape.row >= now->size()) return std::nullopt;
    return (*now)[*shape.row];
}

// The link canvases stand in groups of `SANKEY_GROUP_ROWS` rows of the links table, each group a
// full-size view of its own: a link that appears or goes reconciles and lays out the canvases of
// its group, not every link's. The groups follow the table's order, so the canvases draw in link
// order as one list would.
constexpr uint64_t SANKEY_GROUP_ROWS = 256;
using SankeyGroup = std::shared_ptr<const std::vector<LinkItem>>;

// The items of each group, by the links-table row of each item's link (`items` follows `keys`).
std::vector<SankeyGroup> sankey_groups(const layout::Graph* graph, const SankeyKeys& keys,
                                       const std::vector<LinkItem>& items) {
    if (!graph || !keys || keys->size() != items.size() || items.empty()) return {};
    std::vector<std::vector<LinkItem>> groups;
    for (size_t i = 0; i < items.size(); ++i) {
        const uint64_t at = (*keys)[i].first;
        const uint64_t row = at < graph->links.size() ? graph->links[at].index : i;
        const uint64_t group = row / SANKEY_GROUP_ROWS;
        // Rows rise along the list; a lower one joins the last group, keeping the drawing order.
        const size_t k = groups.empty() ? static_cast<size_t>(group) : std::max<size_t>(group, groups.size() - 1);
        if (k >= groups.size()) groups.resize(k + 1);
        groups[k].push_back(items[i]);
    }
    std::vector<SankeyGroup> out;
    out.reserve(groups.size());
    for (auto& g : groups) out.push_back(std::make_shared<const std::vector<LinkItem>>(std::move(g)));
    return out;
}

// A full-size view holding one group's canvases.
ElNode sankey_group_view(ElNode canvases) {
    return View()
        .style_with([](StyleRefinement& r) {
            setters::keyword(r, StyleKey::Position, "absolute");
            setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                             kiv_core::geometry::Points(0));
        })
        .child(std::move(canvases))
        .into_element();
}

}  // namespace

// Named (not file-local): the layout task's coroutine frame holds these.
namespace detail {

using LayoutResult = std::variant<layout::Graph, Problem>;

// The link keys and the pose a pool layout made for its graph (the pose at `width`, the minimum
// link width when it started), taken by the memos while that graph is the one drawn.
struct SankeyLaid {
    GraphHandle graph;
    SankeyKeys keys;
    std::optional<pose::Pose> pose;
    float width = 0;
};

// What a pool layout brings back beside its result: the graph's link keys and its pose at the
// minimum link width read when it started, and whether the graph equals the one drawn then, all
// made on the worker so that the turn it lands in only publishes them.
struct PoolLayout {
    std::optional<Problem> problem;
    GraphHandle graph;
    bool same = false;
    SankeyLaid laid;
};

// The layout started on the blocking pool; `drawn` is the graph drawn when it started (the
// handles are immutable and counted atomically, so the worker may read it).
ambient::Blocking<PoolLayout> start_layout(layout::Generator settings, uint64_t node_count,
                                           std::shared_ptr<const Links> links, GraphHandle drawn, float width) {
    return ambient::blocking([settings, node_count, links = std::move(links), drawn = std::move(drawn), width] {
        PoolLayout out;
        LayoutResult result = run_layout(settings, node_count, *links);
        auto* g = std::get_if<layout::Graph>(&result);
        if (!g) {
            out.problem = std::get<Problem>(std::move(result));
            return out;
        }
        if (drawn && *drawn == *g) {
            out.same = true;
            return out;
        }
        out.graph = std::make_shared<const layout::Graph>(std::move(*g));
        auto keys = std::make_shared<const std::vector<std::pair<uint64_t, LinkKey>>>(link_keys(*out.graph));
        pose::Pose pose = pose::Pose::of(*out.graph, width, *keys);
        out.laid = SankeyLaid{out.graph, std::move(keys), std::move(pose), width};
        return out;
    });
}

ambient::Async<ambient::Unit> sankey_layout_task(layout::Generator settings, uint64_t node_count,
                                                 std::shared_ptr<const Links> links, Signal<GraphHandle> graph,
                                                 Stored<uint64_t> generation, uint64_t mine, Stored<LayoutLog> log,
                                                 std::shared_ptr<SankeyLaid> laid, float width) {
    const GraphHandle drawn = graph.get_untracked();
    PoolLayout landed = co_await start_layout(settings, node_count, std::move(links), drawn, width);
    // A newer input has its own run under way: this result is stale, the drawing stays.
    if (generation.get() != mine) co_return;
    GraphHandle next;
    if (landed.problem) {
        *laid = SankeyLaid{};
        next = log.with([&](LayoutLog& l) { return lay_out_result(LayoutResult{*landed.problem}, node_count, l); });
    } else {
        // A graph: the problem log starts again, as `lay_out_result` has it.
        log.with([](LayoutLog& l) { l.problem.reset(); });
        if (landed.same) co_return;  // the drawn graph again: nothing changes
        next = landed.graph;
        *laid = std::move(landed.laid);
    }
    const GraphHandle now = graph.get_untracked();
    // A new graph differs from the drawn one, which the worker compared it with.
    if (landed.graph || !(now == next || (now && next && *now == *next))) graph.set(std::move(next));
    co_return;
}

}  // namespace detail

float LinkItem::dim_value() const { return std::bit_cast<float>(dim); }

float clamp_dim(float dim) {
    if (std::isnan(dim)) return dim;
    return dim < 0 ? 0.0f : dim > 1 ? 1.0f : dim;
}

std::vector<double> throughput(uint64_t node_count, std::span<const layout::Link> links) {
    std::vector<double> out(node_count, 0.0), in(node_count, 0.0);
    for (const layout::Link& l : links) {
        if (l.source >= node_count || l.target >= node_count) continue;
        out[l.source] = sankey_view_add(out[l.source], l.value);
        in[l.target] = sankey_view_add(in[l.target], l.value);
    }
    std::vector<double> values(node_count, 0.0);
    for (uint64_t i = 0; i < node_count; ++i) {
        const double a = out[i], b = in[i];
        values[i] = std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
    }
    return values;
}

std::vector<LinkItem> link_items(const layout::Graph* graph, float hover_dim) {
    if (!graph) return {};
    return link_items(link_keys(*graph), hover_dim);
}

std::vector<LinkItem> link_items(std::span<const std::pair<uint64_t, LinkKey>> keys, float hover_dim) {
    std::vector<LinkItem> items;
    items.reserve(keys.size());
    const uint32_t bits = std::bit_cast<uint32_t>(clamp_dim(hover_dim));
    for (const auto& [index, key] : keys) items.push_back({key, bits});
    return items;
}

std::optional<uint64_t> link_of(const layout::Graph& graph, const LinkKey& key) {
    uint32_t seen = 0;
    for (uint64_t i = 0; i < graph.links.size(); ++i) {
        const layout::LinkLayout& l = graph.links[i];
        if (l.source != key.source || l.target != key.target) continue;
        if (seen == key.occurrence) return i;
        ++seen;
    }
    return std::nullopt;
}

std::optional<RibbonPair> ribbons(const std::optional<PoseShown>& shown, const LinkKey& key) {
    if (!shown) return std::nullopt;
    const auto find = [&key](const pose::Pose& pose) -> const layout::Ribbon* {
        for (const auto& [k, r] : *pose.ribbons)
            if (k == key) return &r;
        return nullptr;
    };
    const layout::Ribbon* target = find(shown->to);
    if (!target) return std::nullopt;
    RibbonPair pair{*target, std::nullopt};
    if (shown->from) {
        if (const layout::Ribbon* start = find(*shown->from)) {
            pair.start = *start;
        } else {
            float w = shown->to.min_link_width;
            if (!(w > 0)) w = 0;
            const float m0 = (target->y0_top + target->y0_bottom) / 2, m1 = (target->y1_top + target->y1_bottom) / 2;
            pair.start = layout::Ribbon{target->x0, m0 - w / 2, m0 + w / 2, target->x1, m1 - w / 2, m1 + w / 2};
        }
    }
    return pair;
}

host::Painter trace(host::Painter p, const AnimatedNode& progress, const layout::Ribbon& b,
                    const std::optional<layout::Ribbon>& a) {
    std::optional<AnimatedNode> moving;
    if (a) moving = progress;
    const auto at = [&](float layout::Ribbon::*field) {
        return sankey_live(moving, a ? std::optional((*a).*field) : std::nullopt, b.*field);
    };
    const Var x0 = at(&layout::Ribbon::x0), t0 = at(&layout::Ribbon::y0_top), b0 = at(&layout::Ribbon::y0_bottom);
    const Var x1 = at(&layout::Ribbon::x1), t1 = at(&layout::Ribbon::y1_top), b1 = at(&layout::Ribbon::y1_bottom);
    const Var m = sankey_live(moving, a ? std::optional(a->mx()) : std::nullopt, b.mx());
    const auto X0 = pie::num(p, x0), T0 = pie::num(p, t0), B0 = pie::num(p, b0);
    const auto X1 = pie::num(p, x1), T1 = pie::num(p, t1), B1 = pie::num(p, b1), M = pie::num(p, m);
    return std::move(p)
        .begin_path()
        .path(cpath::MoveTo{X0, T0})
        .path(cpath::BezierCurveTo{M, T0, M, T1, X1, T1})
        .path(cpath::LineTo{X1, B1})
        .path(cpath::BezierCurveTo{M, B1, M, B0, X0, B0})
        .close_path();
}

AnimatedNode dimmed(const PlotContext& context, uint32_t source, uint32_t target, float dim) {
    const auto d = ambient::animated_value(0.0f);
    const auto last = reactive::stored<float>(0.0f);
    const auto highlight = context.highlight;
    const auto motion = context.motion;
    reactive::create_effect([d, last, highlight, motion, source, target] {
        const std::optional<uint32_t> row = highlight.get();
        if (!row) return;
        const float goal = *row == source || *row == target ? 0.0f : 1.0f;
        if (last.get() == goal) return;
        last.replace(goal);
        const std::optional<PlotMotion> m = motion.get_untracked();
        const auto spring = m ? m->pointer : std::nullopt;
        if (!spring || reactive::untracked([] { return ambient::reduce_motion(); })) {
            d.set(goal);
            return;
        }
        (void)d.spring(*spring, goal);
    });
    return d.node()
        .math(MathOp::Multiply, context.hover_opacity.node())
        .math(MathOp::Multiply, -dim)
        .math(MathOp::Add, 1.0f);
}

uint64_t layout_work(uint64_t node_count, uint64_t link_count, uint32_t passes) {
    return (node_count + link_count) * (static_cast<uint64_t>(passes) + 1);
}

ElNode Sankey::view(Props& props, uint32_t node) {
    const auto context = plot_context(node);
    if (!context) {
        kiv_core::log::warn("kiv_base::plot", "`{}` draws only inside a `Plot`", "Sankey");
        return layer(View().into_element());
    }
    const PlotContext ctx = *context;
    const SankeyProps p = props;
    const auto data = ctx.data;

    // 1. Node count; 2. links; 3. the problem log; 4. the layout.
    const Memo<uint64_t> node_count = reactive::computed([data] { return static_cast<uint64_t>(data.get().len); });
    const Memo<SankeyLinksHandle> links = reactive::computed(
        [l = p.links] { return SankeyLinksHandle{std::make_shared<const Links>(read_links(l.get().rows))}; });
    const auto log = reactive::stored<LayoutLog>(LayoutLog{});
    const auto graph = Signal<GraphHandle>::new_(nullptr);
    const auto generation = reactive::stored<uint64_t>(0);
    const auto laid = std::make_shared<detail::SankeyLaid>();
    {
        const auto size = ctx.size;
        reactive::create_effect([size, p, node_count, links, log, graph, generation, laid] {
            const PlotSize box = size.get();
            layout::Generator settings;
            settings.node_width = p.node_width.get().value;
            settings.node_padding = p.node_padding.get().value;
            settings.align = p.node_align.get();
            settings.iterations = p.iterations.get();
            settings.value_scale = p.value_scale.get();
            const uint64_t n = node_count.get();
            const std::shared_ptr<const Links> read = links.get().links;
            const uint64_t mine = generation.with([](uint64_t& g) { return ++g; });
            const auto publish = [graph](GraphHandle next) {
                const GraphHandle now = graph.get_untracked();
                if (!(now == next || (now && next && *now == *next))) graph.set(std::move(next));
            };
            const std::optional<layout::Generator> ready =
                log.with([&](LayoutLog& l) { return lay_out_settings(box.width, box.height, settings, l); });
            if (!ready) {
                *laid = detail::SankeyLaid{};
                publish(nullptr);
                return;
            }
            const auto* list = std::get_if<std::vector<layout::Link>>(read.get());
            const uint64_t link_count = list ? list->size() : 0;
            const bool refused = n > layout::Generator::MAX_NODES || link_count > layout::Generator::MAX_LINKS;
            if (!list || refused || layout_work(n, link_count, ready->passes()) <= FRAME_WORK) {
                *laid = detail::SankeyLaid{};
                publish(log.with([&](LayoutLog& l) { return lay_out_result(run_layout(*ready, n, *read), n, l); }));
                return;
            }
            // More than a frame's work: on the blocking pool, the drawing kept until it lands.
            const float width = pose::min_link_width(p.min_link_width.get_untracked().value);
            auto task = std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(ambient::spawn<ambient::Unit>(
                detail::sankey_layout_task(*ready, n, read, graph, generation, mine, log, laid, width)));
            reactive::cleanup_boxed([task] {
                if (*task) std::move(**task).cancel();
            });
        });
    }

    // The graph's link keys, found once per layout for the pose, the link items and the link rows.
    // (A pool layout brings them, and its pose, made on the worker.)
    const Memo<SankeyKeys> graph_keys = reactive::computed([graph, laid]() -> SankeyKeys {
        const GraphHandle g = graph.get();
        if (!g) return nullptr;
        if (laid->graph == g && laid->keys) return laid->keys;
        return std::make_shared<const std::vector<std::pair<uint64_t, LinkKey>>>(link_keys(*g));
    });

    // 5. The pose and its mover.
    const Memo<std::optional<pose::Pose>> pose_memo =
        reactive::computed([graph, graph_keys, laid, mlw = p.min_link_width]() -> std::optional<pose::Pose> {
            const GraphHandle g = graph.get();
            const float w = pose::min_link_width(mlw.get().value);
            const SankeyKeys keys = graph_keys.get();
            if (!g || !keys) return std::nullopt;
            if (laid->graph == g && laid->pose && sankey_same_bits(laid->width, w)) return laid->pose;
            return pose::Pose::of(*g, w, *keys);
        });
    const auto mover = moves::Moves<pose::Pose>::make(ctx, pose_memo);

    // 6. The hit entry.
    ctx.add_hit_with(
        [graph](Point at) -> std::optional<uint32_t> {
            const GraphHandle g = graph.get_untracked();
            if (!g) return std::nullopt;
            for (const layout::NodeLayout& v : g->nodes) {
                const float h = sankey_view_max(v.y1 - v.y0, 1.0f);
                if (v.x0 <= at.x && at.x <= v.x0 + (v.x1 - v.x0) && v.y0 <= at.y && at.y <= v.y0 + h)
                    return static_cast<uint32_t>(v.index);
            }
            return std::nullopt;
        },
        [graph](uint32_t row) -> std::optional<Point> {
            const GraphHandle g = graph.get_untracked();
            if (!g || row >= g->nodes.size()) return std::nullopt;
            const layout::NodeLayout& v = g->nodes[row];
            if (!(v.value > 0)) return std::nullopt;
            return Point{(v.x0 + v.x1) / 2, (v.y0 + v.y1) / 2};
        });

    // 7. Link items; 8. the graph's node count.
    const Memo<std::vector<LinkItem>> items = reactive::computed(
        [graph_keys, dim = p.hover_dim] {
            const SankeyKeys keys = graph_keys.get();
            if (!keys) return std::vector<LinkItem>{};
            return link_items(*keys, dim.get().value);
        });
    const Memo<uint64_t> graph_nodes = reactive::computed([graph]() -> uint64_t {
        const GraphHandle g = graph.get();
        return g ? g->nodes.size() : 0;
    });

    // 9. Row classes, only for a diagram that can draw: past the size gate, or with a link whose
    // source or target is no row's index, no row is classed (no class function runs over rows
    // nothing shows).
    const Memo<bool> drawable = reactive::computed([node_count, links] {
        return links.with([&](const SankeyLinksHandle& read) {
            const auto* list = std::get_if<std::vector<layout::Link>>(read.links.get());
            return list && node_count.get() <= layout::Generator::MAX_NODES &&
                   list->size() <= layout::Generator::MAX_LINKS;
        });
    });
    const auto link_rows = [rows = p.links, drawable] { return drawable.get() ? rows.get().rows : Rows{}; };
    const auto node_classes = row_classes([data, drawable] { return drawable.get() ? data.get() : Rows{}; },
                                          [c = p.node_class] { return c.get(); });
    const auto link_classes = row_classes(link_rows,
                                          [c = p.link_class]() -> std::optional<RowClass> {
                                              const auto v = c.get();
                                              if (!v) return std::nullopt;
                                              return v->classes;
                                          });
    const auto background_classes = row_classes(link_rows,
                                                [c = p.link_background_class]() -> std::optional<RowClass> {
                                                    const auto v = c.get();
                                                    if (!v) return std::nullopt;
                                                    return v->classes;
                                                });

    // 10. Node values (raw sums, before any value scale), made with the labels: a diagram without
    // labels sums nothing.
    const auto node_values = [node_count, links] {
        return reactive::computed([node_count, links]() -> Shared<double> {
            const uint64_t n = node_count.get();
            const std::shared_ptr<const Links> read = links.get().links;
            if (const auto* list = std::get_if<std::vector<layout::Link>>(read.get())) return share(throughput(n, *list));
            return share(std::vector<double>(n, 0.0));
        });
    };

    // Each key's ribbon in the shown poses and its row in the links table, found once per change.
    const Memo<SankeyRibbonHandle> ribbon_index =
        reactive::computed([shown = mover.shown] { return sankey_ribbon_index(shown.get()); });

    // One dimming for every link canvas.
    const auto dims = std::make_shared<SankeyDimHub>(SankeyDimHub{ctx, reactive::Owner::current()});
    reactive::create_effect([dims, highlight = ctx.highlight] {
        const std::optional<uint32_t> row = highlight.get();
        if (row) dims->follow(*row);
    });

    // The live shapes of every canvas, moved together as the mover publishes a pair.
    const auto shapes = std::make_shared<SankeyShapes>(SankeyShapes{ctx, {}, 0});
    reactive::create_effect([shapes, ribbon_index] { shapes->follow(*ribbon_index.get().index); });
    // The rows serve the link and link background classes alone: while neither is given, a new
    // graph leaves them as they were, and the pass that finds them runs when one comes.
    reactive::create_effect([shapes, graph, graph_keys, lc = p.link_class, bc = p.link_background_class] {
        const GraphHandle g = graph.get();
        const SankeyKeys keys = graph_keys.get();
        if (!lc.get().has_value() && !bc.get().has_value()) return;
        shapes->follow_rows(g.get(), keys);
    });

    // The painters of every canvas share one copy of the plot's context: a copy of their own each
    // would weigh more than what most of them record.
    const auto painting = std::make_shared<const PlotContext>(ctx);

    // The link canvases: a ribbon each; the background ones under them.
    const auto mlw = p.min_link_width;
    const auto link_canvas = [painting, mlw, ribbon_index, graph, graph_keys, dims, shapes](
                                 const LinkItem& item, bool background, Signal<RowClasses> classes,
                                 Prop<Style> style, std::function<bool()> default_fill) {
        const LinkKey key = item.key;
        const float x = item.dim_value();
        const SankeyShapeRef shape =
            shapes->make(shapes, true, 0, key, *ribbon_index.get_untracked().index, background,
                         graph.get_untracked().get(), graph_keys.get_untracked());
        auto overflow = [mlw] { return sankey_link_overflow(mlw.get().value); };
        auto paint = [painting, mlw, shape, background, default_fill](host::Painter painter) {
            return sankey_recorded(sankey_paint_link(std::move(painter), *painting, mlw.get().value, *shape, background,
                                                     default_fill));
        };
        auto dress = [dims, shapes, shape, classes, style, key, x](host::CanvasView& view) {
            std::move(view)
                .app_class([shapes, shape, classes] { return sankey_link_class(*shapes, *shape, classes); })
                .inline_style(style);
            if (x > 0) dims->bind(dims, view, key.source, key.target, x);
        };
        return mark_canvas_reaching(*painting, overflow, paint, {}, dress);
    };

    const auto background_style = p.link_background_style;
    const auto background_class = p.link_background_class;
    // The link items in their groups, and the groups' canvases.
    const Memo<std::vector<SankeyGroup>> groups = reactive::computed([graph, graph_keys, items] {
        const GraphHandle g = graph.get();
        return sankey_groups(g.get(), graph_keys.get(), items.get());
    });
    const Memo<uint64_t> group_count =
        reactive::computed([groups] { return static_cast<uint64_t>(groups.get().size()); });
    using LinkCanvas = std::function<ElNode(const LinkItem&)>;
    const auto grouped = [groups, group_count](LinkCanvas canvas) {
        return kiv_core::element::flow::each(
            [group_count] {
                std::vector<uint32_t> out(group_count.get());
                for (uint32_t i = 0; i < out.size(); ++i) out[i] = i;
                return out;
            },
            [](const uint32_t& i) { return i; },
            [groups, canvas](reactive::ReadSignal<uint32_t> index, reactive::ReadSignal<size_t>) {
                const uint32_t k = index.get_untracked();
                const Memo<std::vector<LinkItem>> mine = reactive::computed([groups, k] {
                    const std::vector<SankeyGroup> now = groups.get();
                    return k < now.size() && now[k] ? *now[k] : std::vector<LinkItem>{};
                });
                return sankey_group_view(kiv_core::element::flow::each(
                    [mine] { return mine.get(); },
                    [](const LinkItem& i) { return std::tuple(i.key.source, i.key.target, i.key.occurrence, i.dim); },
                    [canvas](reactive::ReadSignal<LinkItem> item, reactive::ReadSignal<size_t>) {
                        return canvas(item.get_untracked());
                    }));
            });
    };
    auto backgrounds = kiv_core::element::flow::when(
        [background_class, background_style] {
            return background_class.get().has_value() || !(background_style.get() == Style{});
        },
        [grouped, link_canvas, background_classes, background_style] {
            return grouped([link_canvas, background_classes, background_style](const LinkItem& item) {
                return link_canvas(item, true, background_classes, background_style, [] { return false; });
            });
        });
    const auto link_class = p.link_class;
    const auto link_style = p.link_style;
    auto ribbons_list = grouped([link_canvas, link_classes, link_class, link_style](const LinkItem& item) {
        return link_canvas(item, false, link_classes, link_style, [link_class, link_style] {
            return !link_class.get().has_value() && link_style.get() == Style{};
        });
    });

    const auto corner = p.node_corner_radius;
    const auto node_style = p.node_style;
    auto nodes = kiv_core::element::flow::each(
        [graph_nodes] {
            std::vector<uint32_t> out(graph_nodes.get());
            for (uint32_t i = 0; i < out.size(); ++i) out[i] = i;
            return out;
        },
        [](const uint32_t& i) { return i; },
        [painting, corner, node_classes, node_style, shapes, ribbon_index](reactive::ReadSignal<uint32_t> index,
                                                                           reactive::ReadSignal<size_t>) {
            const uint32_t i = index.get_untracked();
            const SankeyShapeRef shape = shapes->make(shapes, false, i, LinkKey{}, *ribbon_index.get_untracked().index);
            auto paint = [painting, corner, shape](host::Painter painter) {
                return sankey_recorded(sankey_paint_node(std::move(painter), *painting, *shape, corner.get().value));
            };
            auto dress = [node_classes, node_style, i](host::CanvasView& view) {
                std::move(view)
                    .app_class([node_classes, i]() -> std::optional<SharedString> {
                        const RowClasses now = node_classes.get();
                        if (!now || i >= now->size()) return std::nullopt;
                        return (*now)[i];
                    })
                    .inline_style(node_style);
            };
            return mark_canvas_reaching(*painting, [] { return 0.0f; }, paint, {}, dress);
        });

    const auto node_label = p.node_label;
    const auto value_label = p.value_label;
    auto label_layer = kiv_core::element::flow::when(
        [node_label, value_label] { return node_label.get().has_value() || value_label.get().has_value(); },
        [ctx, mover, graph_nodes, node_values, p, data] {
            label::LabelInputs inputs{ctx,
                                      mover,
                                      graph_nodes,
                                      series::texts([data] { return data.get(); },
                                                    [l = p.node_label] { return l.get(); }),
                                      label::values(data, node_values(), p.value_label),
                                      p};
            return label::labels(inputs);
        });

    return layer(View()
                     .style_with([](StyleRefinement& r) {
                         setters::keyword(r, StyleKey::Position, "absolute");
                         setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                                          kiv_core::geometry::Points(0));
                     })
                     .child(std::move(backgrounds))
                     .child(std::move(ribbons_list))
                     .child(std::move(nodes))
                     .child(std::move(label_layer))
                     .into_element());
}

}  // namespace kiv_base::plot::sankey
