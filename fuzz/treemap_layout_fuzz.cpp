// The treemap on arbitrary ids, parents and values: the hierarchy is free of hidden rows and sums
// its children, the layout nests every subtree in its range of nodes, and hit tests and keyboard
// steps only ever name laid-out rows.
#include "kiv-base/plot/treemap/layout.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace kiv_base::plot::treemap;
using namespace kiv_base::plot::treemap::layout;

namespace {

struct TreemapFuzzInput {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    // Short texts over a small alphabet, so that ids repeat and parents find them.
    SharedString text() {
        const uint8_t b = byte();
        if (b % 5 == 0) return SharedString("");
        return SharedString(std::string(1 + b % 2, static_cast<char>('a' + (b >> 3) % 12)));
    }
    double number() {
        static const double picks[] = {0, 1, 2, 3, 5, 0.25, -1, 1e308, std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(), 1e-300, 40};
        return picks[byte() % (sizeof picks / sizeof picks[0])];
    }
    float padding() {
        static const float picks[] = {0, 1, 2, 4, 10, -1, 1e30f, std::numeric_limits<float>::quiet_NaN()};
        return picks[byte() % (sizeof picks / sizeof picks[0])];
    }
};

bool treemap_fuzz_finite(const Rect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TreemapFuzzInput in{data, size};
    Options o;
    const uint8_t settings = in.byte();
    o.sort = settings & 1 ? TreemapSort::Data : TreemapSort::Value;
    o.ratio = (settings >> 1) % 4 == 0 ? 0.5 : 1 + ((settings >> 3) % 8) * 0.25;
    for (int i = 0, k = in.byte() % 4; i < k; ++i) o.padding_inner.push_back(in.padding());
    for (int i = 0, k = in.byte() % 4; i < k; ++i) o.padding_outer.push_back(in.padding());
    for (int i = 0, k = in.byte() % 4; i < k; ++i) o.padding_top.push_back(in.padding());
    o.width = static_cast<float>(in.byte() * 3);
    o.height = static_cast<float>(in.byte() * 3);
    std::vector<SharedString> ids, parents;
    std::vector<double> values;
    while (in.size >= 3 && ids.size() < 300) {
        ids.push_back(in.text());
        parents.push_back(in.text());
        values.push_back(in.number());
    }
    const Tree t = Tree::build(ids, parents, values);
    const size_t n = ids.size();
    for (size_t r = 0; r < n; ++r) {
        if (!(t.value[r] >= 0) || !std::isfinite(t.value[r])) std::abort();
        if (t.hidden[r] && t.value[r] != 0) std::abort();
        double sum = 0;
        for (size_t k : t.children[r]) {
            if (t.hidden[k] || t.parent[k] != r) std::abort();
            sum += t.value[k];
        }
        if (!t.children[r].empty() && t.value[r] != std::fmin(sum, std::numeric_limits<double>::max())) std::abort();
    }
    const Layout l = kiv_base::plot::treemap::layout::layout(t, o);
    if (l.index.size() != n || l.content.size() != l.nodes.size()) std::abort();
    for (size_t k = 0; k < l.nodes.size(); ++k) {
        const Node& node = l.nodes[k];
        if (node.first != k || node.last < k || node.last >= l.nodes.size()) std::abort();
        if (l.index[node.row] != k || t.hidden[node.row]) std::abort();
        if (!treemap_fuzz_finite(node.rect) || !treemap_fuzz_finite(l.content[k])) std::abort();
        if (node.rect.x1 - node.rect.x0 < 1 || node.rect.y1 - node.rect.y0 < 1) std::abort();
        if (node.group != (node.last > k)) std::abort();
        for (size_t c = k + 1; c <= node.last; c = l.nodes[c].last + 1) {
            if (l.nodes[c].depth != node.depth + 1 || l.nodes[c].last > node.last) std::abort();
            if (t.parent[l.nodes[c].row] != node.row) std::abort();
        }
    }
    for (int i = 0; i < 8; ++i) {
        const float x = static_cast<float>(in.byte() * 3) - 10, y = static_cast<float>(in.byte() * 3) - 10;
        if (auto row = l.at(x, y, static_cast<float>(i)); row && (*row >= n || !l.index[*row])) std::abort();
    }
    std::optional<size_t> current;
    for (int i = 0; i < 12; ++i) {
        current = step(l, current, static_cast<kiv_base::plot::keys::Step>(in.byte() % 6));
        if (l.nodes.empty() != !current) std::abort();
        if (current && (!l.index[*current] || l.nodes[*l.index[*current]].group)) std::abort();
    }
    return 0;
}
