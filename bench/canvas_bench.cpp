// Decoding a recorded canvas of 10,000 operations (paths, fills and strokes with dashes, gradients,
// shadows, text and animated values), as a script hands it to a canvas element, into a drawing.
// Goal: under 10 ms. Replaying the drawing is measured by canvas_replay_bench.

#include "canvas_recording.h"
#include "kiv-core/js/canvas/decode.h"

#include <benchmark/benchmark.h>

namespace {

using kiv_bench::Json;

void DecodeRecording(benchmark::State& state) {
    const Json ops = kiv_bench::canvas_recording(state.range(0));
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
