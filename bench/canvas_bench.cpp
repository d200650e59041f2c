// Decoding a recorded canvas of 10,000 operations (paths, fills and strokes with dashes, gradients,
// shadows, text and animated values), as a script hands it to a canvas element, into a drawing.

#include "kiv-core/js/canvas/decode.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using Json = nlohmann::ordered_json;

// About `count` operations in groups of fourteen; every fourth group reads animated values.
Json recording(int64_t count) {
    Json ops = Json::array();
    int64_t made = 0;
    for (int64_t g = 0; made < count; ++g) {
        const double x = double(g % 59) * 20, y = double(g / 59 % 38) * 20;
        const Json animated = Json{{"__av", uint32_t(g % 16)}};
        const bool moves = g % 4 == 0;
        ops.insert(ops.end(), {0, 7, 8, x, y, 9, x + 15, y, 11, x + 18, y + 4, x + 18, y + 12, x + 15, y + 16});
        ops.insert(ops.end(), {12, x + 8, y + 8, moves ? animated : Json(6), 0, 6.2831853, false, 17});
        ops.insert(ops.end(), {24, g % 3 == 0 ? Json::array({0, x, y, x + 20, y, Json::array({0, "red", 1, "blue"})})
                                              : (moves ? animated : Json("#3366ccff"))});
        ops.insert(ops.end(), {18, nullptr, "nonzero", 30, Json::array({4, 2}), 19, Json::array({50, "M0 0 L5 5 Z"})});
        ops.insert(ops.end(), {35, 2, 40, "label " + std::to_string(g), x, y + 18, nullptr, 1});
        made += 14;
    }
    return ops;
}

void DecodeRecording(benchmark::State& state) {
    const Json ops = recording(state.range(0));
    const kiv_core::js::host::JsonInput input{&ops};
    size_t decoded_ops = 0;
    for (auto _ : state) {
        auto drawing = kiv_core::js::canvas::decode(input, ops.size());
        if (!drawing) {
            state.SkipWithError(kiv_core::js::canvas::type_error(drawing.error()).c_str());
            break;
        }
        decoded_ops = drawing->ops.size();
        benchmark::DoNotOptimize(drawing);
    }
    state.counters["ops"] = double(decoded_ops);
    state.SetItemsProcessed(state.iterations() * int64_t(decoded_ops));
}
BENCHMARK(DecodeRecording)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
