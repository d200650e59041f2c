// The Markdown syntax parser on a generated document of mixed constructs (headings, paragraphs
// with emphasis, links, code and autolinks, lists and task items, block quotes, tables, code
// blocks, definitions and references, footnotes) at 1, 10 and 100 MB, against the `cmark-gfm`
// program with its GFM extensions on the same file (spawned and timed whole). Goals: our parser
// under 1.5 × cmark-gfm's time and at least 20 MB/s; time and memory linear in size (what a parse
// adds at its peak under 8 × the text). Then the pathological inputs at 100 KB and 1 MB: goal a
// ratio of at most 12; and the nestings by indentation at 4 MB, at most 2 × cmark-gfm's time.
#include <benchmark/benchmark.h>

#include "bench/markdown_corpus.h"
#include "bench/peak_memory.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kiv-markdown/markdown.h"

extern char** environ;

namespace {

using kiv_markdown::Constructs;


Constructs bench_gfm() { return Constructs::gfm(); }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One run of `cmark-gfm` with the GFM extensions on a file, output to /dev/null; its wall time.
double run_cmark_gfm(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e",
                                   "tasklist", "-e", "footnotes", path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "cmark-gfm", &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double t = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

std::string write_temp(const std::string& text, std::size_t megabytes) {
  std::string path = "/tmp/kiv_markdown_bench_" + std::to_string(getpid()) + "_" + std::to_string(megabytes) + ".md";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Our parser on the generated document.
void ParseMixedMarkdown(benchmark::State& state) {
  const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
  const std::string text = kiv_bench::mixed_markdown(megabytes << 20);
  std::size_t nodes = 0;
  for (auto _ : state) {
    auto result = kiv_markdown::parse(text, bench_gfm());
    nodes = result.tree.nodes.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["goal_MB_per_s"] = 20;
}
BENCHMARK(ParseMixedMarkdown)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both on the same file: our time over cmark-gfm's (the program's start-up counted, measured on an
// empty file and reported apart).
void ParserAgainstCmarkGfm(benchmark::State& state) {
  const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
  const std::string text = kiv_bench::mixed_markdown(megabytes << 20);
  const std::string path = write_temp(text, megabytes);
  const std::string empty = write_temp("", 0);
  // One untimed parse for the memory it adds at its peak.
  const double before_mib = kiv_bench::reset_peak_mib();
  benchmark::DoNotOptimize(kiv_markdown::parse(text, bench_gfm()).tree.nodes.size());
  const double held_mib = kiv_bench::peak_mib() - before_mib;
  double ours = 1e9, theirs = 1e9, startup = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto result = kiv_markdown::parse(text, bench_gfm());
    benchmark::DoNotOptimize(result);
    double t = seconds_since(start);
    ours = std::min(ours, t);
    theirs = std::min(theirs, run_cmark_gfm(path));
    startup = std::min(startup, run_cmark_gfm(empty));
    state.SetIterationTime(t);
  }
  std::remove(path.c_str());
  std::remove(empty.c_str());
  if (theirs <= 0) {
    state.SkipWithError("the cmark-gfm program did not run");
    return;
  }
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["cmark_gfm_ms"] = theirs * 1e3;
  state.counters["cmark_gfm_startup_ms"] = startup * 1e3;
  state.counters["ratio"] = ours / theirs;
  state.counters["goal_ratio"] = 1.5;
  state.counters["ours_MB_per_s"] = static_cast<double>(text.size()) / ours / 1e6;
  // Memory the parse adds at its peak (the text itself not counted), over the text's size.
  state.counters["peak_added_mb"] = held_mib;
  state.counters["peak_per_input"] = held_mib / static_cast<double>(megabytes);
  state.counters["goal_peak_per_input"] = 8;
}
BENCHMARK(ParserAgainstCmarkGfm)->Arg(1)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

struct MarkdownPathology {
  const char* name;
  std::function<std::string(std::size_t)> make;
  bool mdx = false;
};

std::string repeat_to(const std::string& unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// Lines of k spaces and one of the markers in turn, for k = 0, 1, 2, … until the text has n bytes.
std::string indented_nesting(std::size_t n, const std::vector<std::string>& markers) {
  std::string out;
  out.reserve(n + 64);
  for (std::size_t k = 0; out.size() < n; ++k) {
    out.append(k, ' ');
    out += markers[k % markers.size()];
    out += '\n';
  }
  return out;
}

const std::vector<MarkdownPathology>& pathologies() {
  static const std::vector<MarkdownPathology> list = {
      {"stars_a", [](std::size_t n) { return repeat_to("*a", n); }},
      {"a_stars_b", [](std::size_t n) { return repeat_to("a**b ", n); }},
      {"underscores", [](std::size_t n) { return repeat_to("_", n); }},
      {"open_then_close_brackets", [](std::size_t n) { return repeat_to("[", n / 2) + repeat_to("]", n / 2); }},
      {"images_of_empty_links", [](std::size_t n) { return repeat_to("![[]()", n); }},
      {"unclosed_links", [](std::size_t n) { return repeat_to("[a](", n); }},
      {"backticks_of_every_length",
       [](std::size_t n) {
         std::string out;
         for (std::size_t k = 1; out.size() < n; ++k) out += std::string(k, '`') + "a";
         return out;
       }},
      {"definitions_and_references",
       [](std::size_t n) {
         std::string out;
         for (std::size_t k = 0; out.size() < n / 2; ++k) out += "[d" + std::to_string(k) + "]: /u" + std::to_string(k) + "\n";
         out += "\n";
         for (std::size_t k = 0; out.size() < n; ++k) out += "[d" + std::to_string(k) + "] ";
         return out;
       }},
      {"dollars", [](std::size_t n) { return repeat_to("$", n); }},
      {"dollars_of_every_length",
       [](std::size_t n) {
         std::string out;
         for (std::size_t k = 1; out.size() < n; ++k) out += std::string(k, '$') + "a";
         return out;
       }},
      {"bare_urls", [](std::size_t n) { return repeat_to("http://a.com/x www.b.org a@b.co ", n); }},
      {"table_2000_columns",
       [](std::size_t n) {
         std::size_t columns = n >= (1u << 20) ? 2000 : 632;  // square-ish: 2,000 × 2,000 at 8 MB
         std::string row;
         for (std::size_t c = 0; c < columns; ++c) row += "|a";
         row += "\n";
         std::string out = row;
         for (std::size_t c = 0; c < columns; ++c) out += "|-";
         out += "\n";
         while (out.size() < n) out += row;
         return out;
       }},
      {"nested_quotes", [](std::size_t n) { return repeat_to(">", n) + " a\n"; }},
      {"nested_list_markers", [](std::size_t n) { return repeat_to("- ", n) + "a\n"; }},
      {"nested_ordered_markers", [](std::size_t n) { return repeat_to("1. ", n) + "a\n"; }},
      // Half the text nested items, half blank lines that each pass every open item.
      {"nested_items_then_blank_lines",
       [](std::size_t n) { return repeat_to("- ", n / 2) + "a\n" + std::string(n / 2, '\n') + "  b\n"; }},
      // Nesting by indentation: line k is k spaces and a marker, each line one level deeper.
      {"indented_bullets", [](std::size_t n) { return indented_nesting(n, {"- a"}); }},
      {"indented_ordered", [](std::size_t n) { return indented_nesting(n, {"1. a"}); }},
      {"indented_mixed", [](std::size_t n) { return indented_nesting(n, {"- a", "> 1. a", "* b", "2) c", "> > - d"}); }},
      {"nested_emphasis", [](std::size_t n) { return repeat_to("*a ", n / 2) + repeat_to(" b*", n / 2); }},
      {"braces", [](std::size_t n) { return repeat_to("{", n); }, true},
  };
  return list;
}

struct ParseTimes {
  double wall = 1e9, cpu = 1e9;
};

void time_parse(const std::string& text, const Constructs& constructs, ParseTimes& best) {
  auto start = std::chrono::steady_clock::now();
  const double cpu_start = kiv_bench::thread_cpu_seconds();
  auto result = kiv_markdown::parse(text, constructs);
  benchmark::DoNotOptimize(result);
  best.cpu = std::min(best.cpu, kiv_bench::thread_cpu_seconds() - cpu_start);
  best.wall = std::min(best.wall, seconds_since(start));
}

// One pathological input at 100 KB and at 1 MB: the ratio of the thread's CPU times (best of five
// each, the two sizes read in turn so that a noisy stretch of the machine falls on both); the wall
// times and their ratio are shown beside it.
void Pathological(benchmark::State& state) {
  const MarkdownPathology& p = pathologies()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(p.name);
  Constructs c = bench_gfm();
  c.math_flow = c.math_text = true;
  if (p.mdx) c.mdx_expression_flow = c.mdx_expression_text = c.mdx_jsx_flow = c.mdx_jsx_text = true;
  // The table is measured at 2,000 columns by 2,000 rows against a tenth of its bytes.
  const bool table = std::string(p.name) == "table_2000_columns";
  const std::size_t large = table ? 2000 * 4002 : 1u << 20;
  const std::string small_text = p.make(large / 10), large_text = p.make(large);
  ParseTimes small, big;
  for (auto _ : state) {
    small = big = ParseTimes{};
    for (int i = 0; i < 5; ++i) {
      time_parse(small_text, c, small);
      time_parse(large_text, c, big);
    }
    state.SetIterationTime(big.wall);
  }
  state.counters["ms_small"] = small.cpu * 1e3;
  state.counters["ms_large"] = big.cpu * 1e3;
  state.counters["ratio"] = big.cpu / small.cpu;
  state.counters["goal_ratio"] = 12;
  state.counters["wall_ratio"] = big.wall / small.wall;
}
BENCHMARK(Pathological)
    ->DenseRange(0, static_cast<int>(pathologies().size()) - 1)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The indented nestings at 4 MB against the cmark-gfm program on the same file: goal at most
// twice its time (its start-up counted in its time, as above).
void IndentedNestingAgainstCmarkGfm(benchmark::State& state) {
  static const char* const names[] = {"indented_bullets", "indented_ordered", "indented_mixed"};
  const char* name = names[state.range(0)];
  state.SetLabel(name);
  const MarkdownPathology* p = nullptr;
  for (const auto& q : pathologies())
    if (std::string(q.name) == name) p = &q;
  const std::string text = p->make(std::size_t{4} << 20);
  const std::string path = write_temp(text, 4);
  double ours = 1e9, theirs = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto result = kiv_markdown::parse(text, bench_gfm());
    benchmark::DoNotOptimize(result);
    double t = seconds_since(start);
    ours = std::min(ours, t);
    theirs = std::min(theirs, run_cmark_gfm(path));
    state.SetIterationTime(t);
  }
  std::remove(path.c_str());
  if (theirs <= 0) {
    state.SkipWithError("the cmark-gfm program did not run");
    return;
  }
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["cmark_gfm_ms"] = theirs * 1e3;
  state.counters["ratio"] = ours / theirs;
  state.counters["goal_ratio"] = 2;
}
BENCHMARK(IndentedNestingAgainstCmarkGfm)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
