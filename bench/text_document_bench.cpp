// Text document JSON: a generated document of every block kind (about 1, 10 and 100 MB of JSON
// text) read as a script or a file gives it (the text parsed, then read strictly into records)
// and written back to JSON text. Figures are bytes of JSON text per second; the goal is linear
// time: the same MB/s at every size. Each also shows the memory it adds at its peak over the
// JSON text's size: the goal is linear memory, the same ratio at every size.

#include "kiv-base/text_view/document.h"

#include "kiv-core/element/json_reader.h"

#include <benchmark/benchmark.h>

#include "bench/peak_memory.h"

#include <string>

namespace {

using namespace kiv_base::text_view::document;

// One section of blocks: a heading, a paragraph of mixed inlines, a nested quote, a list, code,
// a table and a custom block; about 2 KB of JSON.
std::string bench_document_section(size_t n) {
    const std::string i = std::to_string(n);
    return R"({"type":"heading","level":2,"content":[{"type":"text","text":"Section )" + i +
           R"("}],"anchor":"section-)" + i + R"("},)"
           R"({"type":"paragraph","content":[{"type":"text","text":"Some prose with "},{"type":"strong","content":[{"type":"text","text":"strong"}]},)"
           R"({"type":"text","text":" and "},{"type":"link","url":"https://example.com/)" + i +
           R"(","content":[{"type":"emphasis","content":[{"type":"text","text":"a link"}]}]},)"
           R"({"type":"code","code":"x + 1"},{"type":"footnoteReference","label":"n","index":1},{"type":"break"},)"
           R"({"type":"image","src":"a.png","alt":"picture","width":"50%","height":120}]},)"
           R"({"type":"blockquote","children":[{"type":"paragraph","content":[{"type":"text","text":"Quoted text that runs for a while to look like prose."}]}],"alert":"note"},)"
           R"({"type":"list","ordered":true,"start":1,"loose":false,"items":[)"
           R"({"checked":true,"children":[{"type":"paragraph","content":[{"type":"text","text":"first item"}]}]},)"
           R"({"children":[{"type":"paragraph","content":[{"type":"text","text":"second item"}]}]}]},)"
           R"({"type":"codeBlock","language":"rust","code":"fn main() {\n    println!(\"hello\");\n}\n"},)"
           R"({"type":"table","align":["left","right"],"head":[{"content":[{"type":"text","text":"a"}]},{"content":[{"type":"text","text":"b"}]}],)"
           R"("rows":[[{"content":[{"type":"text","text":"1"}]},{"content":[{"type":"text","text":"2"}],"colspan":1}]]},)"
           R"({"type":"custom","name":"chart","attributes":{"kind":"bar"},"text":"chart","data":{"values":[1,2,3.5]}},)"
           R"({"type":"math","tex":"\\frac{a}{b}"},{"type":"rule"})";
}

std::string bench_document_json(size_t bytes) {
    std::string out = R"({"blocks":[)";
    for (size_t n = 0; out.size() < bytes; ++n) {
        if (n > 0) out += ',';
        out += bench_document_section(n);
    }
    out += R"(],"footnotes":[{"label":"n","index":1,"children":[{"type":"paragraph","content":[{"type":"text","text":"note"}]}]}]})";
    return out;
}

// The memory a step added at its peak, and that over the JSON text's size.
void bench_document_memory(benchmark::State& state, double held_mib, size_t text_bytes) {
    state.counters["peak_added_mb"] = held_mib;
    state.counters["peak_per_input"] = held_mib * double(1 << 20) / double(text_bytes);
}

void ReadDocumentJson(benchmark::State& state) {
    const std::string text = bench_document_json(size_t(state.range(0)) << 20);
    // One untimed read for the memory it adds at its peak.
    const double before_mib = kiv_bench::reset_peak_mib();
    {
        auto json = kiv_core::element::read_json(text);
        benchmark::DoNotOptimize(from_json(*json)->blocks.data());
    }
    const double held_mib = kiv_bench::peak_mib() - before_mib;
    for (auto _ : state) {
        auto json = kiv_core::element::read_json(text);
        auto document = from_json(*json);
        if (!document) state.SkipWithError(document.error().c_str());
        benchmark::DoNotOptimize(document->blocks.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    bench_document_memory(state, held_mib, text.size());
    state.SetLabel("goal: linear (the same MB/s and peak_per_input at 1, 10 and 100 MB)");
}
BENCHMARK(ReadDocumentJson)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void WriteDocumentJson(benchmark::State& state) {
    const std::string text = bench_document_json(size_t(state.range(0)) << 20);
    const Document document = *from_json(*kiv_core::element::read_json(text));
    // One untimed write for the memory it adds at its peak.
    const double before_mib = kiv_bench::reset_peak_mib();
    benchmark::DoNotOptimize(kiv_core::element::json_text(*to_json(document)).size());
    const double held_mib = kiv_bench::peak_mib() - before_mib;
    for (auto _ : state) {
        auto json = to_json(document);
        std::string written = kiv_core::element::json_text(*json);
        benchmark::DoNotOptimize(written.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    bench_document_memory(state, held_mib, text.size());
    state.SetLabel("goal: linear (the same MB/s and peak_per_input at 1, 10 and 100 MB)");
}
BENCHMARK(WriteDocumentJson)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

