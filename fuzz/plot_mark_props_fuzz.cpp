// The chart marks' props as scripts give them: the input, read as a JSON value, goes through every
// decoding row of every mark's table (line, area, bar, rule, dot, cell, pie, arc, radial line and
// radial grid). Each row decodes it or refuses it with a message, and gives the same verdict when
// asked again; none crashes, whatever the value (huge numbers, deep arrays, wrong kinds).
#include "kiv-base/plot/marks/area.h"
#include "kiv-base/plot/marks/bar.h"
#include "kiv-base/plot/marks/cell.h"
#include "kiv-base/plot/marks/dot.h"
#include "kiv-base/plot/marks/line.h"
#include "kiv-base/plot/marks/rule.h"
#include "kiv-base/plot/pie/pie.h"
#include "kiv-base/plot/radial/radial_line.h"
#include "kiv-core/element/json_host.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using kiv_core::element::JsIn;

template <class Props>
void mark_props_fuzz_rows(const JsIn& in) {
    kiv_core::element::component::TsTypes types;
    for (const auto& row : Props::spec(types)) {
        if (!row.decode) continue;
        const auto first = row.decode(in);
        if (!first && first.error().message().empty()) std::abort();
        const auto again = row.decode(in);
        if (first.has_value() != again.has_value()) std::abort();
        if (!first && first.error().message() != again.error().message()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace plot = kiv_base::plot;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kiv_core::element::Json doc = kiv_core::element::Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    kiv_core::element::json_host::JsonHost host;
    const JsIn in{host, host.value(doc)};
    mark_props_fuzz_rows<plot::line::LineProps>(in);
    mark_props_fuzz_rows<plot::area::AreaProps>(in);
    mark_props_fuzz_rows<plot::bar::BarProps>(in);
    mark_props_fuzz_rows<plot::rule::RuleProps>(in);
    mark_props_fuzz_rows<plot::dot::DotProps>(in);
    mark_props_fuzz_rows<plot::cell::CellProps>(in);
    mark_props_fuzz_rows<plot::pie::PieProps>(in);
    mark_props_fuzz_rows<plot::pie::ArcProps>(in);
    mark_props_fuzz_rows<plot::radial_line::RadialLineProps>(in);
    mark_props_fuzz_rows<plot::radial_line::RadialGridProps>(in);
    return 0;
}
