// The rich-text formats on a generated 1 MB document (for the HTML read, 1 MB of written HTML) (headings, paragraphs with marks and links,
// lists, task lists, tables, quotes, code): HTML read against gumbo's parse of the same text
// [goal within 1.5x], Markdown read against the cmark-gfm program [goal within 2x], Markdown
// write against cmark-gfm's rendering to CommonMark [goal within its time], HTML write [goal under
// 50 ms], and each at 10 MB [goal linear: ratio to 1 MB about 10]. Then hostile inputs: 1,000,000
// nested elements, 100,000 attributes, a 1 MB attribute value, 10 MB of Markdown and of text
// [goal linear, memory bounded: each row prints its own peak resident growth, `row_peak_MB`, and
// the process's peak so far].
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <gumbo.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-base/rich_editor/formats/html.h"
#include "kiv-base/rich_editor/formats/html_out.h"
#include "kiv-base/rich_editor/formats/markdown.h"
#include "kiv-base/rich_editor/formats/text.h"
#include "kiv-base/tests/rich_editor/rich_format_support.h"

extern char** environ;

namespace {

using namespace kiv_base::rich_editor::formats;
using rich_format_test::rich_format_schema;
using Clock = std::chrono::steady_clock;

double rich_bench_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double rich_bench_peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long rich_bench_status_kb(std::string_view name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return -1;
}

// One row's own memory: free memory is handed back and the resident peak reset to the resident
// size when it starts, so that the row reports how far above its start it went, not the peak of
// every row before it. -1 where the peak cannot be reset.
class RichBenchRowMemory {
public:
    RichBenchRowMemory() {
        malloc_trim(0);
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        m_reset = bool(clear);
        m_start_kb = rich_bench_status_kb("VmRSS");
    }
    double peak_mb() const {
        const long peak = rich_bench_status_kb("VmHWM");
        if (!m_reset || peak < 0 || m_start_kb < 0) return -1;
        return static_cast<double>(peak - m_start_kb) / 1024.0;
    }

private:
    bool m_reset = false;
    long m_start_kb = -1;
};

std::string rich_bench_markdown(size_t bytes) {
    const std::string section =
        "## Section heading with **bold**\n\n"
        "Some **bold** and *italic* text with a [link](https://example.com/page \"t\"), `inline code`, "
        "~~struck~~ words and more running text so that the paragraph has a realistic length.\n\n"
        "- First item\n- Second *item*\n  - nested item\n\n"
        "1. one\n2. two\n\n"
        "- [x] done task\n- [ ] open task\n\n"
        "| Name | Value |\n|:-----|------:|\n| alpha | 1 |\n| **beta** | 2 |\n\n"
        "> A quoted paragraph.\n\n"
        "```js\nfunction f(x) {\n  return x * 2;\n}\n```\n\n";
    std::string out;
    out.reserve(bytes + section.size());
    while (out.size() < bytes) out += section;
    return out;
}

struct RichBenchInputs {
    std::string markdown;
    Node doc;
    std::string html;
};

const RichBenchInputs& rich_bench_inputs(size_t megabytes) {
    static std::map<size_t, RichBenchInputs> cache;
    auto found = cache.find(megabytes);
    if (found != cache.end()) return found->second;
    RichBenchInputs in;
    in.markdown = rich_bench_markdown(megabytes << 20);
    in.doc = markdown::MarkdownFormat().parse(rich_format_schema(), in.markdown).value();
    in.html = html_out::DomSerializer::serialize_fragment(in.doc.content());
    return cache.emplace(megabytes, std::move(in)).first->second;
}

std::string rich_bench_temp(const std::string& text, const char* name) {
    std::string path = "/tmp/kiv_rich_formats_bench_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

double rich_bench_cmark(const std::vector<std::string>& extra, const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cmark-gfm", &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double t = rich_bench_since(start);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// The cmark-gfm program's best time on the file less its start-up on an empty file.
double rich_bench_cmark_best(const std::vector<std::string>& extra, const std::string& text) {
    std::string path = rich_bench_temp(text, "in.md");
    std::string empty = rich_bench_temp("", "empty.md");
    double best = 1e9, startup = 1e9;
    for (int i = 0; i < 3; ++i) {
        best = std::min(best, rich_bench_cmark(extra, path));
        startup = std::min(startup, rich_bench_cmark(extra, empty));
    }
    std::remove(path.c_str());
    std::remove(empty.c_str());
    return best < 0 ? -1 : std::max(best - startup, 1e-6);
}

// The written HTML is about three times the size of its Markdown: inputs sized by their HTML.
const std::string& rich_bench_html(size_t megabytes) {
    static std::map<size_t, std::string> cache;
    auto found = cache.find(megabytes);
    if (found != cache.end()) return found->second;
    std::string markdown = rich_bench_markdown((megabytes << 20) / 3);
    Node doc = markdown::MarkdownFormat().parse(rich_format_schema(), markdown).value();
    return cache.emplace(megabytes, html_out::DomSerializer::serialize_fragment(doc.content())).first->second;
}

void HtmlReadAgainstGumbo(benchmark::State& state) {
    struct {
        const std::string& html;
    } in{rich_bench_html(static_cast<size_t>(state.range(0)))};
    auto parser = html::DomParser::from_schema(rich_format_schema());
    double ours = 1e9, gumbo = 1e9;
    for (auto _ : state) {
        auto start = Clock::now();
        auto doc = parser.parse(in.html);
        benchmark::DoNotOptimize(doc);
        double t = rich_bench_since(start);
        ours = std::min(ours, t);
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        start = Clock::now();
        GumboOutput* output = gumbo_parse_with_options(&options, in.html.data(), in.html.size());
        gumbo_destroy_output(&options, output);
        gumbo = std::min(gumbo, rich_bench_since(start));
        state.SetIterationTime(t);
    }
    state.counters["html_MB"] = static_cast<double>(in.html.size()) / 1e6;
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["gumbo_ms"] = gumbo * 1e3;
    state.counters["ratio"] = ours / gumbo;
    state.counters["goal_ratio"] = 1.5;
}
BENCHMARK(HtmlReadAgainstGumbo)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void MarkdownReadAgainstCmarkGfm(benchmark::State& state) {
    const auto& in = rich_bench_inputs(static_cast<size_t>(state.range(0)));
    double ours = 1e9;
    for (auto _ : state) {
        auto start = Clock::now();
        auto doc = markdown::MarkdownFormat().parse(rich_format_schema(), in.markdown);
        benchmark::DoNotOptimize(doc);
        double t = rich_bench_since(start);
        ours = std::min(ours, t);
        state.SetIterationTime(t);
    }
    double theirs = rich_bench_cmark_best({}, in.markdown);
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["cmark_gfm_ms"] = theirs * 1e3;
    state.counters["ratio"] = ours / theirs;
    state.counters["goal_ratio"] = 2;
}
BENCHMARK(MarkdownReadAgainstCmarkGfm)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void MarkdownWriteAgainstCmarkGfm(benchmark::State& state) {
    const auto& in = rich_bench_inputs(static_cast<size_t>(state.range(0)));
    markdown::MarkdownNames names;
    double ours = 1e9;
    size_t bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::string out = markdown::Writer(names).fragment(in.doc.content());
        benchmark::DoNotOptimize(out);
        double t = rich_bench_since(start);
        bytes = out.size();
        ours = std::min(ours, t);
        state.SetIterationTime(t);
    }
    double theirs = rich_bench_cmark_best({"-t", "commonmark"}, in.markdown);
    state.counters["out_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["ours_ms"] = ours * 1e3;
    state.counters["cmark_gfm_render_ms"] = theirs * 1e3;
    state.counters["ratio"] = ours / theirs;
    state.counters["goal_ratio"] = 1;
}
BENCHMARK(MarkdownWriteAgainstCmarkGfm)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void HtmlWrite(benchmark::State& state) {
    const auto& in = rich_bench_inputs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::string out = html_out::DomSerializer::serialize_fragment(in.doc.content());
        benchmark::DoNotOptimize(out);
    }
    state.counters["goal_ms_at_1MB"] = 50;
}
BENCHMARK(HtmlWrite)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

void TextReadAndWrite(benchmark::State& state) {
    std::string lines;
    while (lines.size() < (static_cast<size_t>(state.range(0)) << 20)) lines += "a line of plain text, of some length\n";
    const RichBenchRowMemory memory;
    for (auto _ : state) {
        auto doc = text::PlainTextFormat().parse(rich_format_schema(), lines).value();
        std::string back = text::fragment_text(doc.content());
        benchmark::DoNotOptimize(back);
    }
    state.counters["goal"] = 0;  // linear: the 10 MB time about ten times the 1 MB time
    state.counters["row_peak_MB"] = memory.peak_mb();
}
BENCHMARK(TextReadAndWrite)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string rich_bench_repeat(std::string_view unit, size_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
}

void HostileHtml(benchmark::State& state) {
    std::string text;
    switch (state.range(0)) {
        case 0: text = rich_bench_repeat("<div>", 10'000) + "x"; break;
        case 1: text = rich_bench_repeat("<div>", 1'000'000) + "x"; break;
        case 2: text = rich_bench_repeat("<b><i>", 500'000) + "x"; break;
        case 3: {
            text = "<p";
            for (int i = 0; i < 100'000; ++i) text += " a" + std::to_string(i) + "=v";
            text += ">x</p>";
            break;
        }
        default: text = "<p><a href=\"https://e/" + std::string(1 << 20, 'v') + "\">x</a></p>"; break;
    }
    auto parser = html::DomParser::from_schema(rich_format_schema());
    const RichBenchRowMemory memory;
    for (auto _ : state) {
        auto doc = parser.parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["row_peak_MB"] = memory.peak_mb();
    state.counters["peak_rss_MB"] = rich_bench_peak_mb();
}
BENCHMARK(HostileHtml)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

void HostileMarkdown(benchmark::State& state) {
    std::string text;
    switch (state.range(0)) {
        case 0: text = rich_bench_repeat(">", 10 << 20) + " a"; break;
        case 1: text = rich_bench_repeat("- ", 5 << 20) + "a"; break;
        case 2: text = rich_bench_repeat("*a ", 1'700'000) + rich_bench_repeat(" b*", 1'700'000); break;
        default: text = rich_bench_markdown(10 << 20); break;
    }
    const RichBenchRowMemory memory;
    for (auto _ : state) {
        auto doc = markdown::MarkdownFormat().parse(rich_format_schema(), text);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["row_peak_MB"] = memory.peak_mb();
    state.counters["peak_rss_MB"] = rich_bench_peak_mb();
}
BENCHMARK(HostileMarkdown)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
