// The sankey layout on arbitrary graphs and settings: a problem or a graph whose links go to later
// columns, whose nodes and bands are finite and in order, and whose link ends fill their nodes.
#include "kiv-base/plot/sankey/layout.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace kiv_base::plot::sankey;
using namespace kiv_base::plot::sankey::layout;

namespace {

struct SankeyFuzzInput {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    // Numbers from a small set that holds the awkward ones.
    double number() {
        static const double picks[] = {0, 1, 2, 3, 7, 10, 0.5, -1, 1e-300, 1e30, 1e308,
                                       std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(), 1e12, 1e13, 100};
        return picks[byte() % (sizeof picks / sizeof picks[0])];
    }
};

void sankey_fuzz_check(const Graph& g) {
    for (const NodeLayout& v : g.nodes) {
        if (!(std::isfinite(v.x0) && std::isfinite(v.x1) && std::isfinite(v.y0) && std::isfinite(v.y1))) std::abort();
        if (!(v.y0 <= v.y1) || !(v.x0 <= v.x1)) std::abort();
        const float h = v.y1 - v.y0;
        for (int side = 0; side < 2; ++side) {
            const auto& list = side == 0 ? v.source_links : v.target_links;
            double sum = 0, width = 0;
            for (uint64_t l : list) {
                if (l >= g.links.size()) std::abort();
                sum += g.links[l].value;
                width += side == 0 ? g.links[l].source_width : g.links[l].target_width;
            }
            if (sum > 0 && std::fabs(width - h) > 1e-3 * std::fmax(1.0, h)) std::abort();
        }
    }
    for (const LinkLayout& l : g.links) {
        if (l.source >= g.nodes.size() || l.target >= g.nodes.size()) std::abort();
        if (!(g.nodes[l.source].layer < g.nodes[l.target].layer)) std::abort();
        if (!(std::isfinite(l.y0) && std::isfinite(l.y1) && std::isfinite(l.width) &&
              std::isfinite(l.source_width) && std::isfinite(l.target_width)))
            std::abort();
        if (!(l.value >= 0) || !std::isfinite(l.value)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SankeyFuzzInput in{data, size};
    Generator g;
    const uint8_t settings = in.byte();
    g.align = static_cast<SankeyAlign>(settings % 4);
    g.value_scale = static_cast<SankeyValueScale>((settings >> 2) % 2);
    g.iterations = in.byte() % 24;
    g.node_width = static_cast<float>(in.number());
    g.node_padding = static_cast<float>(in.number());
    g.extent = {0, 0, static_cast<float>(1 + in.byte() * 4), static_cast<float>(1 + in.byte() * 4)};
    const uint64_t n = in.byte() % 48;
    std::vector<Link> links;
    while (in.size >= 3 && links.size() < 400) {
        const uint64_t a = in.byte() % (n + 2), b = in.byte() % (n + 2);
        links.push_back({a, b, in.number()});
    }
    auto result = g.layout(n, links);
    if (const Graph* graph = std::get_if<Graph>(&result)) {
        if (graph->nodes.size() != n || graph->links.size() != links.size()) std::abort();
        sankey_fuzz_check(*graph);
    } else {
        const Problem& p = std::get<Problem>(result);
        if (const NoSuchRow* bad = std::get_if<NoSuchRow>(&p); bad && bad->row < n) std::abort();
        if (problem_message(p, n).empty()) std::abort();
    }
    return 0;
}
