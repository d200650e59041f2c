#include "kiv-base/plot/sankey/props.h"

#include "kiv-base/lib/prop_rows.h"
#include "kiv-core/element/js.h"
#include "kiv-core/log/log.h"

#include <cmath>

namespace kiv_base::plot::sankey {

bool SankeyValueLabel::operator==(const SankeyValueLabel& o) const {
    const auto* a = std::get_if<Native>(&kind);
    const auto* b = std::get_if<Native>(&o.kind);
    return a && b && a->function == b->function;
}

KIV_PROPS_DEFINE(SankeyProps, KIV_PLOT_SANKEY_PROPS)

namespace {

// A whole number from 0 to 4294967295 (minus zero counts as 0), or none.
std::optional<uint64_t> sankey_row_index(const std::vector<double>* column, size_t row) {
    if (!column || row >= column->size()) return std::nullopt;
    const double v = (*column)[row];
    if (!std::isfinite(v) || v < 0 || v > 4294967295.0 || v != std::floor(v)) return std::nullopt;
    return static_cast<uint64_t>(v);
}

}  // namespace

std::variant<std::vector<layout::Link>, BadLink> read_links(const Rows& rows) {
    const std::vector<double>* sources = rows.column("source");
    const std::vector<double>* targets = rows.column("target");
    const std::vector<double>* values = rows.column("value");
    std::vector<layout::Link> links;
    links.reserve(rows.len);
    for (size_t r = 0; r < rows.len; ++r) {
        const auto source = sankey_row_index(sources, r);
        if (!source) return BadLink{r};
        const auto target = sankey_row_index(targets, r);
        if (!target) return BadLink{r};
        double value = values && r < values->size() ? (*values)[r] : 0.0;
        if (!std::isfinite(value) || value < 0) value = 0;
        links.push_back({*source, *target, value});
    }
    return links;
}

std::optional<layout::Generator> lay_out_settings(float width, float height, layout::Generator settings,
                                                  LayoutLog& log) {
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    settings.extent = {0, 0, width, height};
    if (settings.iterations <= layout::Generator::MAX_ITERATIONS) {
        log.capped.reset();
    } else if (log.capped != settings.iterations) {
        log.capped = settings.iterations;
        kiv_core::log::warn("kiv_base::plot::sankey", "`Sankey` relaxes its layout at most {} times; `iterations` {} runs {}",
                            layout::Generator::MAX_ITERATIONS, settings.iterations, layout::Generator::MAX_ITERATIONS);
    }
    return settings;
}

std::variant<layout::Graph, Problem> run_layout(const layout::Generator& settings, uint64_t node_count,
                                                const std::variant<std::vector<layout::Link>, BadLink>& links) {
    if (const auto* bad = std::get_if<BadLink>(&links)) return Problem{*bad};
    return settings.layout(node_count, std::get<0>(links));
}

std::shared_ptr<const layout::Graph> lay_out_result(std::variant<layout::Graph, Problem> result,
                                                    uint64_t node_count, LayoutLog& log) {
    if (auto* graph = std::get_if<layout::Graph>(&result)) {
        log.problem.reset();
        return std::make_shared<const layout::Graph>(std::move(*graph));
    }
    const Problem& problem = std::get<Problem>(result);
    if (log.problem != problem) {
        log.problem = problem;
        kiv_core::log::warn("kiv_base::plot::sankey", "{}", problem_message(problem, node_count));
    }
    return nullptr;
}

std::shared_ptr<const layout::Graph> lay_out(float width, float height, layout::Generator settings,
                                             uint64_t node_count,
                                             const std::variant<std::vector<layout::Link>, BadLink>& links,
                                             LayoutLog& log) {
    const std::optional<layout::Generator> ready = lay_out_settings(width, height, settings, log);
    if (!ready) return nullptr;
    return lay_out_result(run_layout(*ready, node_count, links), node_count, log);
}

}  // namespace kiv_base::plot::sankey

namespace kiv_core::element::value {

using kiv_base::plot::sankey::SankeyAlign;
using kiv_base::plot::sankey::SankeyLinkClass;
using kiv_base::plot::sankey::SankeyLinks;
using kiv_base::plot::sankey::SankeyValueLabel;
using kiv_base::plot::sankey::SankeyValueScale;

Decoded<SankeyLinks> JsValue<SankeyLinks>::from_js(JsIn v) {
    auto rows = kiv_core::element::rows::Rows::from_js(v);
    if (!rows) return tl::make_unexpected(std::move(rows.error()));
    return SankeyLinks{std::move(*rows)};
}

Decoded<SankeyAlign> JsValue<SankeyAlign>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "left") return SankeyAlign::Left;
        if (*s == "right") return SankeyAlign::Right;
        if (*s == "center") return SankeyAlign::Center;
        if (*s == "justify") return SankeyAlign::Justify;
    }
    return tl::make_unexpected(v.expected(R"(one of "left" | "right" | "center" | "justify")"));
}

Decoded<SankeyValueScale> JsValue<SankeyValueScale>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "linear") return SankeyValueScale::Linear;
        if (*s == "sqrt") return SankeyValueScale::Sqrt;
    }
    return tl::make_unexpected(v.expected(R"(one of "linear" | "sqrt")"));
}

Decoded<SankeyLinkClass> JsValue<SankeyLinkClass>::from_js(JsIn v) {
    auto read = kiv_base::plot::RowClass::read(v);
    if (!read) return tl::make_unexpected(std::move(read.error()));
    return SankeyLinkClass{std::move(*read)};
}

Decoded<SankeyValueLabel> JsValue<SankeyValueLabel>::from_js(JsIn v) {
    if (v.kind() != JsKind::Function) return tl::make_unexpected(v.expected("a function of a row and its value"));
    auto handle = v.host.callback(v.raw);
    if (!handle) return tl::make_unexpected(v.expected("a function"));
    return SankeyValueLabel{SankeyValueLabel::Script{decltype(SankeyValueLabel::Script::function)(std::move(handle))}};
}

}  // namespace kiv_core::element::value
