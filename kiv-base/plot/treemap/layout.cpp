#include "kiv-base/plot/treemap/layout.h"

#include "kiv-core/log/log.h"
#include "kiv-core/log/quote.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <optional>
#include <string_view>

namespace kiv_base::plot::treemap::layout {

namespace {

constexpr double TREEMAP_MAX_SUM = std::numeric_limits<double>::max();

// The text as it is quoted in a message: at most `MAX_QUOTED` characters, a cut one ending in "…".
std::string treemap_quoted(std::string_view text) {
    size_t chars = 0, at = 0;
    while (at < text.size() && chars < MAX_QUOTED) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        ++chars;
    }
    if (at >= text.size()) return fmt::format("{}", kiv_core::Quoted{text});
    return fmt::format("{}…", kiv_core::Quoted{text.substr(0, at)});
}

// Floats by a total order: -NaN, -inf, ..., -0, +0, ..., +inf, +NaN.
int32_t treemap_key(float v) {
    int32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits < 0 ? static_cast<int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

float treemap_distance(const Rect& r, float x, float y) {
    const float dx = std::max({r.x0 - x, x - r.x1, 0.0f});
    const float dy = std::max({r.y0 - y, y - r.y1, 0.0f});
    return std::sqrt(dx * dx + dy * dy);
}

// The rows by id: open addressing over a power-of-two table of row numbers (plus one; 0 is a free
// slot), probed linearly. One allocation for a million rows where a node map makes a million.
class TreemapIds {
public:
    TreemapIds(std::span<const SharedString> ids, size_t n) : m_ids(ids) {
        size_t size = 16;
        while (size < n + n / 2 + 1) size *= 2;
        m_slots.assign(size, 0);
        m_mask = size - 1;
    }

    // Adds row `r` under its id; false when an earlier row has that id (which keeps it).
    bool add(size_t r) {
        const std::string_view id = m_ids[r].view();
        for (size_t at = std::hash<std::string_view>{}(id) & m_mask;; at = (at + 1) & m_mask) {
            if (m_slots[at] == 0) {
                m_slots[at] = r + 1;
                return true;
            }
            if (m_ids[m_slots[at] - 1].view() == id) return false;
        }
    }

    std::optional<size_t> find(std::string_view id) const {
        for (size_t at = std::hash<std::string_view>{}(id) & m_mask;; at = (at + 1) & m_mask) {
            if (m_slots[at] == 0) return std::nullopt;
            if (m_ids[m_slots[at] - 1].view() == id) return m_slots[at] - 1;
        }
    }

private:
    std::span<const SharedString> m_ids;
    std::vector<size_t> m_slots;
    size_t m_mask = 0;
};

float treemap_clean(float v, float most) {
    if (!(v > 0)) return 0;  // negative, zero or not a number
    return std::min(v, most);
}

}  // namespace

std::string problem_message(const Problem& problem) {
    struct Visit {
        std::string operator()(const DuplicateId& p) const {
            return fmt::format("`Treemap`: row {}'s id {} is an earlier row's; nothing names it as a parent", p.row,
                               treemap_quoted(p.id.view()));
        }
        std::string operator()(const UnknownParent& p) const {
            return fmt::format("`Treemap`: row {}'s parent {} is no row's id; it is a top-level node", p.row,
                               treemap_quoted(p.parent.view()));
        }
        std::string operator()(const Cycle& p) const {
            return fmt::format("`Treemap`: row {} is its own ancestor; it and what is under it are not drawn", p.row);
        }
    };
    return std::visit(Visit{}, problem);
}

std::vector<std::string> problem_lines(std::span<const Problem> problems) {
    std::vector<std::string> lines;
    const size_t shown = std::min(problems.size(), MAX_PROBLEM_LINES);
    lines.reserve(shown + 1);
    for (size_t i = 0; i < shown; ++i) lines.push_back(problem_message(problems[i]));
    if (problems.size() > shown)
        lines.push_back(fmt::format("`Treemap`: {} more problems with its rows are not listed", problems.size() - shown));
    return lines;
}

void report_problems(std::span<const Problem> problems, std::vector<Problem>& logged) {
    if (std::equal(problems.begin(), problems.end(), logged.begin(), logged.end())) return;
    for (const std::string& line : problem_lines(problems)) kiv_core::log::warn("kiv_base::plot::treemap", "{}", line);
    logged.assign(problems.begin(), problems.end());
}

Tree Tree::build(std::span<const SharedString> ids, std::span<const SharedString> parents,
                 std::span<const double> values) {
    const size_t n = std::min({ids.size(), parents.size(), values.size()});
    Tree t;
    t.parent.assign(n, std::nullopt);
    t.children.resize(n);
    t.value.assign(n, 0.0);
    t.hidden.assign(n, false);

    // Ids: the first row with an id keeps it.
    TreemapIds by_id(ids, n);
    for (size_t r = 0; r < n; ++r) {
        if (!by_id.add(r)) t.problems.push_back(DuplicateId{r, ids[r]});
    }
    // Parents. Rows of one parent often come together: the last parent found is tried first.
    std::string_view last_name;
    std::optional<size_t> last_found;
    for (size_t r = 0; r < n; ++r) {
        const std::string_view name = parents[r].view();
        if (name.empty()) continue;
        if (!last_found || name != last_name) {
            last_name = name;
            last_found = by_id.find(name);
        }
        if (!last_found) t.problems.push_back(UnknownParent{r, parents[r]});
        else t.parent[r] = last_found;
    }
    // Cycles: walk up from every row not yet seen; a walk that meets itself closes a cycle.
    enum : uint8_t { UNSEEN = 0, ON_WALK = 1, DONE = 2 };
    std::vector<uint8_t> state(n, UNSEEN);
    std::vector<size_t> walk;
    for (size_t j = 0; j < n; ++j) {
        if (state[j] != UNSEEN) continue;
        walk.clear();
        size_t r = j;
        bool hide = false;
        for (;;) {
            walk.push_back(r);
            state[r] = ON_WALK;
            if (!t.parent[r]) break;
            const size_t next = *t.parent[r];
            if (state[next] == DONE) {
                hide = t.hidden[next];
                break;
            }
            if (state[next] == ON_WALK) {
                t.problems.push_back(Cycle{next});
                hide = true;
                break;
            }
            r = next;
        }
        for (size_t w : walk) {
            state[w] = DONE;
            t.hidden[w] = hide;
        }
    }
    // Children and roots, each list made once at its size.
    {
        std::vector<size_t> count(n, 0);
        for (size_t r = 0; r < n; ++r)
            if (!t.hidden[r] && t.parent[r]) ++count[*t.parent[r]];
        for (size_t r = 0; r < n; ++r)
            if (count[r] > 0) t.children[r].reserve(count[r]);
    }
    for (size_t r = 0; r < n; ++r) {
        if (t.hidden[r]) continue;
        if (t.parent[r]) t.children[*t.parent[r]].push_back(r);
        else t.roots.push_back(r);
    }
    // Values, post-order from each root, on an explicit stack of (row, next child).
    std::vector<std::pair<size_t, size_t>> stack;
    for (size_t root : t.roots) {
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto& [row, next] = stack.back();
            const auto& kids = t.children[row];
            if (next < kids.size()) {
                stack.emplace_back(kids[next++], 0);
                continue;
            }
            if (kids.empty()) {
                const double v = values[row];
                t.value[row] = std::isfinite(v) && v > 0 ? v : 0.0;
            } else {
                double sum = 0;
                for (size_t k : kids) sum = std::min(sum + t.value[k], TREEMAP_MAX_SUM);
                t.value[row] = sum;
            }
            stack.pop_back();
        }
    }
    return t;
}

float level(std::span<const float> levels, size_t depth) {
    if (levels.empty()) return 0;
    return treemap_clean(levels[std::min(depth, levels.size() - 1)], MAX_PADDING);
}

std::vector<size_t> ordered(const Tree& tree, std::span<const size_t> rows, TreemapSort sort) {
    std::vector<size_t> kept;
    for (size_t r : rows)
        if (tree.value[r] > 0) kept.push_back(r);
    if (sort != TreemapSort::Data)
        std::stable_sort(kept.begin(), kept.end(), [&](size_t a, size_t b) { return tree.value[a] > tree.value[b]; });
    return kept;
}

std::vector<Rect> squarify(std::span<const double> weights, Rect area, double ratio) {
    std::vector<Rect> out(weights.size(), Rect{area.x0, area.y0, area.x0, area.y0});
    if (!(area.x1 > area.x0) || !(area.y1 > area.y0)) return out;
    double m = 0;
    for (double w : weights)
        if (std::isfinite(w) && w > m) m = w;
    if (!(m > 0)) return out;
    std::vector<double> a(weights.size());
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = std::isfinite(weights[i]) && weights[i] > 0 ? weights[i] / m : 0.0;
        total += a[i];
    }
    const double r = std::isnan(ratio) ? 1.0 : std::max(ratio, 1.0);
    double X0 = area.x0, Y0 = area.y0, X1 = area.x1, Y1 = area.y1;
    size_t i = 0;
    const size_t n = a.size();
    while (i < n) {
        const double W = X1 - X0, H = Y1 - Y0;
        const double k = std::max(W / H, H / W) / (r * total);
        double s = a[i], smallest = a[i], largest = a[i];
        double b = k * s * s;
        double worst = std::max(largest / b, b / smallest);
        size_t j = i + 1;
        for (; j < n; ++j) {
            const double s2 = s + a[j];
            const double small2 = std::min(smallest, a[j]), large2 = std::max(largest, a[j]);
            b = k * s2 * s2;
            const double worst2 = std::max(large2 / b, b / small2);
            if (worst2 > worst) break;
            s = s2;
            smallest = small2;
            largest = large2;
            worst = worst2;
        }
        const bool last_row = j == n;
        if (!(s > 0) || !(total > 0)) break;  // only weightless items remain: they keep the empty corner
        if (W < H) {
            const double bottom = last_row ? Y1 : Y0 + H * (s / total);
            double x = X0;
            for (size_t p = i; p < j; ++p) {
                const double x_end = p + 1 == j ? X1 : x + W * a[p] / s;
                out[p] = Rect{static_cast<float>(x), static_cast<float>(Y0), static_cast<float>(x_end),
                              static_cast<float>(bottom)};
                x = x_end;
            }
            Y0 = bottom;
        } else {
            const double right = last_row ? X1 : X0 + W * (s / total);
            double y = Y0;
            for (size_t p = i; p < j; ++p) {
                const double y_end = p + 1 == j ? Y1 : y + H * a[p] / s;
                out[p] = Rect{static_cast<float>(X0), static_cast<float>(y), static_cast<float>(right),
                              static_cast<float>(y_end)};
                y = y_end;
            }
            X0 = right;
        }
        total -= s;
        i = j;
    }
    return out;
}

std::vector<float> bands(const Tree& tree, std::span<const size_t> rows, std::span<const Rect> rects, float h,
                         float t) {
    std::vector<float> out(rows.size(), 0.0f);
    if (!(t > 0)) return out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (tree.children[rows[i]].empty()) continue;
        const Rect& c = rects[i];
        if (!(c.x1 - c.x0 - 2 * h >= 2 * t) || !(c.y1 - c.y0 - 2 * h >= 2 * t)) return out;
    }
    for (size_t i = 0; i < rows.size(); ++i)
        if (!tree.children[rows[i]].empty()) out[i] = t;
    return out;
}

namespace {

// Places sibling sets on an explicit stack: each frame is a group whose children are being placed.
class TreemapPlacer {
public:
    TreemapPlacer(const Tree& tree, const Options& o, Layout& out) : m_tree(tree), m_o(o), m_out(out) {}

    // Squarifies one sibling set over `area` and lays out each row with its subtree; returns the
    // positions of the rows' nodes that were laid out.
    void place_set(std::vector<size_t> rows, Rect area, size_t depth, std::vector<size_t>* tops) {
        push_frame(std::move(rows), area, depth, NONE);
        while (!m_frames.empty()) {
            Frame& f = m_frames.back();
            if (f.next == f.rows.size()) {
                finish(f);
                m_frames.pop_back();
                continue;
            }
            const size_t i = f.next++;
            const size_t at = m_out.nodes.size();
            const size_t d = f.depth;
            const size_t owner = f.owner;
            const float h = f.h;
            const float band = f.bands[i];
            const size_t row = f.rows[i];
            const Rect cell = f.rects[i];
            if (!place_one(row, d, cell, h)) continue;
            if (owner == NONE && tops) tops->push_back(at);
            descend(at, band);  // may grow m_frames: `f` is not used past here
        }
    }

private:
    static constexpr size_t NONE = std::numeric_limits<size_t>::max();

    struct Frame {
        std::vector<size_t> rows;
        std::vector<Rect> rects;
        std::vector<float> bands;
        size_t depth = 0;
        float h = 0;
        size_t owner = NONE;  // the group's node, NONE for the top level
        Rect content;         // the group's content rectangle
        float band = 0;       // the group's band
        size_t next = 0;
    };

    void push_frame(std::vector<size_t> rows, Rect area, size_t depth, size_t owner, Rect content = {},
                    float band = 0) {
        Frame f;
        f.depth = depth;
        f.h = level(m_o.padding_inner, depth) / 2;
        const float t = level(m_o.padding_top, depth);
        std::vector<double> weights;
        weights.reserve(rows.size());
        for (size_t r : rows) weights.push_back(m_tree.value[r]);
        f.rects = squarify(weights, Rect{area.x0 - f.h, area.y0 - f.h, area.x1 + f.h, area.y1 + f.h}, m_o.ratio);
        f.bands = bands(m_tree, rows, f.rects, f.h, t);
        f.rows = std::move(rows);
        f.owner = owner;
        f.content = content;
        f.band = band;
        m_frames.push_back(std::move(f));
    }

    // Appends the row's node when its inset, rounded cell is at least a point wide and high.
    bool place_one(size_t row, size_t depth, Rect cell, float h) {
        float x0 = cell.x0 + h, x1 = cell.x1 - h, y0 = cell.y0 + h, y1 = cell.y1 - h;
        if (x0 > x1) x0 = x1 = (cell.x0 + cell.x1) / 2;
        if (y0 > y1) y0 = y1 = (cell.y0 + cell.y1) / 2;
        const Rect r{std::round(x0), std::round(y0), std::round(x1), std::round(y1)};
        if (!(r.x1 - r.x0 >= 1) || !(r.y1 - r.y0 >= 1)) return false;
        const size_t k = m_out.nodes.size();
        m_out.nodes.push_back(Node{.row = row, .depth = depth, .first = k, .last = k, .rect = r});
        m_out.content.push_back(r);
        m_out.index[row] = k;
        return true;
    }

    // Starts laying out the children of the node just appended at `k`.
    void descend(size_t k, float band) {
        const Node& node = m_out.nodes[k];
        std::vector<size_t> kids = ordered(m_tree, m_tree.children[node.row], m_o.sort);
        if (kids.empty()) return;
        const size_t d = node.depth;
        const float o = level(m_o.padding_outer, d);
        const Rect& r = node.rect;
        Rect c;
        c.x0 = r.x0 + o;
        c.y0 = std::min(r.y0 + o + band, r.y1);
        c.x1 = std::max(r.x1 - o, c.x0);
        c.y1 = std::max(r.y1 - o, c.y0);
        push_frame(std::move(kids), c, d + 1, k, c, band);
    }

    void finish(const Frame& f) {
        if (f.owner == NONE) return;
        Node& node = m_out.nodes[f.owner];
        if (m_out.nodes.size() > f.owner + 1) {
            node.group = true;
            node.band = f.band;
            m_out.content[f.owner] = f.content;
        }
        node.last = m_out.nodes.size() - 1;
    }

    const Tree& m_tree;
    const Options& m_o;
    Layout& m_out;
    std::vector<Frame> m_frames;
};

}  // namespace

Layout layout(const Tree& tree, const Options& options) {
    Layout out;
    out.index.assign(tree.parent.size(), std::nullopt);
    const float width = std::isfinite(options.width) ? treemap_clean(options.width, MAX_SIDE) : 0.0f;
    const float height = std::isfinite(options.height) ? treemap_clean(options.height, MAX_SIDE) : 0.0f;
    if (!(width > 0) || !(height > 0)) return out;
    TreemapPlacer placer(tree, options, out);
    placer.place_set(ordered(tree, tree.roots, options.sort), Rect{0, 0, width, height}, 0, &out.tops);
    return out;
}

std::optional<size_t> Layout::at(float x, float y, float radius) const {
    auto nearer = [](float d, float best) { return treemap_key(d) < treemap_key(best); };
    std::optional<size_t> taken;
    float best = 0;
    for (size_t p : tops) {
        const float d = treemap_distance(nodes[p].rect, x, y);
        if (!(d <= radius)) continue;
        if (!taken || nearer(d, best)) {
            taken = p;
            best = d;
        }
    }
    if (!taken) return std::nullopt;
    for (;;) {
        const Node& g = nodes[*taken];
        const Rect& c = content[*taken];
        if (!g.group || !(x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1)) break;
        std::optional<size_t> child;
        float child_best = 0;
        for (size_t k = g.first + 1; k <= g.last; k = nodes[k].last + 1) {
            const float d = treemap_distance(nodes[k].rect, x, y);
            if (std::isnan(d)) continue;
            if (!child || nearer(d, child_best)) {
                child = k;
                child_best = d;
            }
        }
        if (!child) break;
        taken = child;
    }
    return nodes[*taken].row;
}

std::vector<size_t> Layout::leaves() const {
    std::vector<size_t> out;
    for (size_t k = 0; k < nodes.size(); ++k)
        if (!nodes[k].group) out.push_back(k);
    return out;
}

std::optional<size_t> step(const Layout& layout, std::optional<size_t> current, keys::Step step) {
    using keys::Step;
    // Pre-order ends with a leaf, and the first leaf follows the first groups.
    const auto& nodes = layout.nodes;
    std::optional<size_t> first, last;
    for (size_t k = 0; k < nodes.size() && !first; ++k)
        if (!nodes[k].group) first = k;
    for (size_t k = nodes.size(); k-- > 0 && !last;)
        if (!nodes[k].group) last = k;
    if (!first) return std::nullopt;
    const bool placed = current && *current < layout.index.size() && layout.index[*current];
    if (!placed) {
        const bool to_last = step == Step::Prev || step == Step::Last || step == Step::Up;
        return nodes[to_last ? *last : *first].row;
    }
    if (step == Step::First) return nodes[*first].row;
    if (step == Step::Last) return nodes[*last].row;
    const Rect& c = nodes[*layout.index[*current]].rect;
    const float cx = (c.x0 + c.x1) / 2, cy = (c.y0 + c.y1) / 2;
    std::optional<size_t> best;
    bool best_overlaps = false;
    int32_t best_gap = 0, best_offset = 0;
    for (size_t k = *first; k <= *last; ++k) {
        const Node& leaf = nodes[k];
        if (leaf.group) {
            // A group's cell holds its subtree's cells: one wholly on the wrong side is skipped.
            const Rect& g = leaf.rect;
            const bool away = (step == Step::Prev && g.x0 > c.x0 + 0.5f) || (step == Step::Next && g.x1 < c.x1 - 0.5f) ||
                              (step == Step::Up && g.y0 > c.y0 + 0.5f) || (step == Step::Down && g.y1 < c.y1 - 0.5f);
            if (away) k = leaf.last;
            continue;
        }
        if (leaf.row == *current) continue;
        const Rect& r = leaf.rect;
        float gap = 0, offset = 0;
        bool overlaps = false;
        switch (step) {
        case Step::Prev:
            if (!(r.x1 <= c.x0 + 0.5f)) continue;
            gap = c.x0 - r.x1;
            break;
        case Step::Next:
            if (!(r.x0 >= c.x1 - 0.5f)) continue;
            gap = r.x0 - c.x1;
            break;
        case Step::Up:
            if (!(r.y1 <= c.y0 + 0.5f)) continue;
            gap = c.y0 - r.y1;
            break;
        default:
            if (!(r.y0 >= c.y1 - 0.5f)) continue;
            gap = r.y0 - c.y1;
            break;
        }
        if (step == Step::Prev || step == Step::Next) {
            overlaps = r.y1 > c.y0 && r.y0 < c.y1;
            offset = std::fabs((r.y0 + r.y1) / 2 - cy);
        } else {
            overlaps = r.x1 > c.x0 && r.x0 < c.x1;
            offset = std::fabs((r.x0 + r.x1) / 2 - cx);
        }
        const int32_t g = treemap_key(gap), o = treemap_key(offset);
        bool better = !best;
        if (!better) {
            if (overlaps != best_overlaps) better = overlaps;
            else if (g != best_gap) better = g < best_gap;
            else better = o < best_offset;
        }
        if (better) {
            best = k;
            best_overlaps = overlaps;
            best_gap = g;
            best_offset = o;
        }
    }
    return best ? nodes[*best].row : *current;
}

}  // namespace kiv_base::plot::treemap::layout
