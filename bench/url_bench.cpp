// The URL parser over every input of the shared conformance data (against its base where it has
// one), 100 passes; decoding 16 MiB of UTF-8 in 64 KiB chunks; sorting and writing back 10,000
// query pairs. Goals: under 2 µs a URL, at least 200 MB/s, under 5 ms.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "kiv-core/encoding/codec.h"
#include "kiv-core/url/url.h"

#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace url = kiv_core::url;

struct ParseInput {
    std::string text;
    std::optional<url::Url> base;
};

// The data holds lone UTF-16 surrogates the JSON reader refuses; they are read as U+FFFD, as a
// script string hands them to the parser.
std::string bench_surrogates_replaced(std::string text) {
    auto kind = [&](size_t i) {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return 0;
        const char d = char(std::tolower(static_cast<unsigned char>(text[i + 2])));
        const char e = char(std::tolower(static_cast<unsigned char>(text[i + 3])));
        if (d != 'd') return 0;
        if (e >= '8' && e <= 'b') return 1;
        if (e >= 'c' && e <= 'f') return 2;
        return 0;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            ++i;
            continue;
        }
        const int k = kind(i);
        if (k == 1 && kind(i + 6) == 2) {
            i += 11;
        } else if (k != 0) {
            text.replace(i, 6, "\\uFFFD");
            i += 5;
        }
    }
    return text;
}

std::vector<ParseInput> conformance_inputs() {
    std::ifstream in(std::string(KIV_SOURCE_DIR) + "/kiv-core/tests/data/urltestdata.json");
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json cases = nlohmann::json::parse(bench_surrogates_replaced(text.str()), nullptr, false);
    std::vector<ParseInput> inputs;
    if (!cases.is_array()) return inputs;
    for (const nlohmann::json& c : cases) {
        if (!c.is_object()) continue;
        ParseInput input{c["input"].get<std::string>(), std::nullopt};
        if (c["base"].is_string()) {
            auto base = url::parse(c["base"].get<std::string>());
            if (!base) continue;
            input.base = std::move(*base);
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

void BM_ParseConformanceInputs(benchmark::State& state) {
    const std::vector<ParseInput> inputs = conformance_inputs();
    if (inputs.empty()) {
        state.SkipWithError("kiv-core/tests/data/urltestdata.json is missing");
        return;
    }
    for (auto _ : state) {
        for (const ParseInput& input : inputs) {
            auto parsed = url::parse(input.text, input.base ? &*input.base : nullptr);
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(inputs.size()));
    // Seconds per URL.
    state.counters["per_url"] = benchmark::Counter(double(state.iterations()) * double(inputs.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseConformanceInputs)->Iterations(100)->Unit(benchmark::kMillisecond);

// Mostly ASCII prose with accented letters, a euro sign now and then and an emoji per line, as
// text files in several languages mix them.
std::string mixed_utf8(size_t size) {
    const std::string words[] = {"the ", "caf\xC3\xA9 ", "na\xC3\xAFve ", "price: 5\xE2\x82\xAC ", "\xF0\x9F\x98\x80 ",
                                 "stra\xC3\x9F" "e ", "lorem ", "ipsum\n", "\xD0\xBF\xD1\x80\xD0\xB8 ", "data "};
    std::mt19937 random(7);
    std::string out;
    out.reserve(size + 16);
    while (out.size() < size) out += words[random() % 10];
    // End on a whole character.
    while (out.size() > size) out.pop_back();
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    return out;
}

void BM_DecodeUtf8InChunks(benchmark::State& state) {
    const std::string text = mixed_utf8(16u << 20);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    constexpr size_t CHUNK = 64u << 10;
    for (auto _ : state) {
        kiv_core::encoding::Decoder decoder;
        size_t produced = 0;
        for (size_t at = 0; at < text.size(); at += CHUNK) {
            auto part = decoder.decode(std::span<const uint8_t>(bytes + at, std::min(CHUNK, text.size() - at)), true);
            produced += part->size();
        }
        produced += decoder.decode({}, false)->size();
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeUtf8InChunks)->Unit(benchmark::kMillisecond);

// Sorting the pairs of a URLSearchParams and writing them back as its URL's query, as its `sort`
// does.
void BM_SortTenThousandPairs(benchmark::State& state) {
    std::mt19937 random(11);
    url::FormList pairs;
    for (int i = 0; i < 10'000; ++i)
        pairs.emplace_back("key" + std::to_string(random() % 2000) + (i % 7 == 0 ? "\xC3\xA9" : ""), std::to_string(i));
    for (auto _ : state) {
        state.PauseTiming();
        url::FormList list = pairs;
        state.ResumeTiming();
        url::sort_form(list);
        std::string query = url::serialize_form(list);
        benchmark::DoNotOptimize(query);
    }
}
BENCHMARK(BM_SortTenThousandPairs)->Unit(benchmark::kMillisecond);

}  // namespace
