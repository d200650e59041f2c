// The plot's scale descriptions read from arbitrary JSON: every decoder either fails with a
// message or gives a value whose maps and colour lookups stay finite where they have a position.
#include "kiv-base/plot/axis/scale.h"
#include "kiv-base/plot/values.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kiv_base::plot;
using kiv_core::element::Json;
using kiv_core::element::json_host::from_json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) return 0;
    (void)from_json<ValueScale>(json);
    (void)from_json<PlotAccessibilityValue>(json);
    if (auto s = from_json<scale::Scale>(json)) {
        const size_t rows = size % 50;
        scale::AxisMap map = scale::AxisMap::point({}, rows, 0, 400);
        if (const auto* b = std::get_if<scale::BandScale>(&s->kind)) {
            if (b->padding_inner < 0 || b->padding_inner > 1 || b->padding_outer < 0) std::abort();
            map = scale::AxisMap::band(*b, b->domain ? b->domain->size() : rows, -300);
        } else if (const auto* l = std::get_if<scale::LinearScale>(&s->kind)) {
            if (l->domain && (!std::isfinite(l->domain->first) || !std::isfinite(l->domain->second)))
                std::abort();
            map = scale::AxisMap::linear(*l, {0, 1}, 300, 0, std::nullopt);
        }
        for (double v : {0.0, 1.0, 2.5, -3.0}) {
            auto at = map.tick(v);
            if (at && std::isnan(*at) && !std::holds_alternative<scale::BandMap>(map.kind)) std::abort();
        }
        (void)map.backward();
    }
    (void)from_json<scale::LinearScale>(json);
    if (auto c = from_json<scale::ColorScale>(json)) {
        std::vector<SharedString> extra;
        if (const auto* o = std::get_if<scale::OrdinalScale>(&c->kind)) {
            (void)o->color(extra, "a");
            (void)o->color(extra, "zz");
            if (extra.size() > 2) std::abort();
        }
        const auto domain = scale::shade_domain(*c, scale::Domain{-5, 7});
        if (domain && domain->first > domain->second) std::abort();
        for (double v : {-10.0, 0.0, 3.0, 1e300, std::nan("")})
            (void)c->shade(domain.value_or(scale::Domain{0, 1}), v);
    }
    return 0;
}
