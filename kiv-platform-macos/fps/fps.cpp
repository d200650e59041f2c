#include "kiv-platform-macos/fps/fps.h"

#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-host/text/font_system.h"
#include "kiv-host/text/frame.h"
#include "kiv-host/text/unicode.h"
#include "kiv-platform-macos/surface/surface.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kiv_platform_macos::fps {

namespace {

struct Phases {
    std::vector<Duration> tick, drain, canvas;
};

thread_local Phases PHASES;
thread_local Duration CANVAS;
thread_local uint32_t MEASURING = 0;
thread_local std::unordered_map<uint64_t, std::weak_ptr<Hud>> HUDS;
uint64_t NEXT_KEY = 1;

uint64_t fps_nanos(Duration d) { return d.secs * 1'000'000'000ull + d.nanos; }
double fps_ms(Duration d) { return double(fps_nanos(d)) / 1e6; }

Duration fps_add(Duration a, Duration b) { return Duration::from_nanos(fps_nanos(a) + fps_nanos(b)); }

// "{:6.2}  p95 {:6.2}": the mean and 95th percentile in milliseconds.
std::string mean_p95(const Stat& s) {
    return fmt::format("{:6.2f}  p95 {:6.2f}", fps_ms(s.average), fps_ms(s.p95));
}

// "{:.2}/{:.2}/{:.2}/{:.2}": mean, median, 95th percentile and maximum in milliseconds.
std::string four(const Stat& s) {
    return fmt::format("{:.2f}/{:.2f}/{:.2f}/{:.2f}", fps_ms(s.average), fps_ms(s.median), fps_ms(s.p95),
                       fps_ms(s.max));
}

std::string percent(std::optional<float> v) { return v ? fmt::format("{:.0f}%", *v) : "-"; }

constexpr kiv_host::canvas::Color TRACE_GREEN{0.3, 0.85, 0.45, 0.9};
constexpr kiv_host::canvas::Color TRACE_AMBER{0.98, 0.75, 0.25, 0.9};
constexpr kiv_host::canvas::Color TRACE_RED{0.98, 0.35, 0.33, 0.9};

}  // namespace

void ticked(Duration duration) {
    PHASES.tick.push_back(duration);
    if (CANVAS != Duration{}) {
        PHASES.canvas.push_back(CANVAS);
        CANVAS = {};
    }
}

void drained(Duration duration) {
    if (MEASURING > 0) PHASES.drain.push_back(duration);
}

void add_canvas(Duration duration) {
    if (MEASURING > 0) CANVAS = fps_add(CANVAS, duration);
}

bool measuring() { return MEASURING > 0; }

Stat drain_stat(std::vector<Duration>& list) {
    std::vector<Duration> values = std::exchange(list, {});
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    uint64_t sum = 0;
    for (Duration d : values) sum += fps_nanos(d);
    const size_t n = values.size();
    return Stat{Duration::from_nanos(sum / n), values[n / 2], values[std::min(n * 95 / 100, n - 1)],
                values.back()};
}

PhaseStats take_phases() {
    return {drain_stat(PHASES.tick), drain_stat(PHASES.drain), drain_stat(PHASES.canvas)};
}

std::string count(uint64_t n) {
    if (n < 1000) return std::to_string(n);
    if (n < 1'000'000) return fmt::format("{:.1f}k", double(n) / 1000.0);
    return fmt::format("{:.1f}M", double(n) / 1'000'000.0);
}

std::string label_text(const PerfSnapshot& s) {
    const std::string rate = s.rate ? fmt::format("{:.0f} Hz", *s.rate) : "-";
    const std::string memory =
        s.process.memory ? fmt::format("{:.0f} MB", double(*s.process.memory) / 1'000'000.0) : "-";
    const std::string heap =
        s.memory ? fmt::format("{:.0f} MB  {} obj  NODES {}/{}", double(s.memory->heap_bytes) / 1e6,
                               count(s.memory->heap_objects), count(s.memory->nodes), count(s.memory->ids))
                 : "-";
    return fmt::format(
        "{:4.0f} FPS   max {:.0f} · {}\nTICK {}  gap {:.1f}\nMAIN {}  drop {:.0f}%\nJS   {}  {:.0f}/s\nCORE "
        "{}  {:.0f} "
        "items\nHOP  {}  eng {:.0f}%\nCPU {}  GPU {}  MEM {}\nHEAP {}",
        s.fps, s.max_fps, rate, mean_p95(s.tick), fps_ms(s.gap.p95), mean_p95(s.work), s.over * 100.0f,
        mean_p95(s.script), s.commits_per_second, mean_p95(s.core), s.items_per_commit, mean_p95(s.latency),
        s.engine_busy, percent(s.process.cpu), percent(s.process.gpu), memory, heap);
}

std::string log_line(const PerfSnapshot& s, const PhaseStats& phases) {
    const std::string memory =
        s.process.memory ? fmt::format("{:.1f} MB", double(*s.process.memory) / 1'000'000.0) : "-";
    const std::string heap = s.memory ? fmt::format("heap {:.1f} MB objects {} nodes {} ids {}",
                                                    double(s.memory->heap_bytes) / 1e6,
                                                    s.memory->heap_objects, s.memory->nodes, s.memory->ids)
                                      : "heap - objects - nodes - ids -";
    return fmt::format(
        "fps {:.0f}/{:.0f} frame {} gap {} over {:.0f}% tick {} drain {} canvas {} commits {:.0f} js {} core "
        "{} items "
        "{:.0f} engine {:.0f}% cpu {} gpu {} mem {} {}",
        s.fps, s.rate.value_or(0.0f), four(s.work), four(s.gap), s.over * 100.0f, four(phases.tick),
        four(phases.drain), four(phases.canvas), s.commits_per_second, four(s.script), four(s.core),
        s.items_per_commit, s.engine_busy, percent(s.process.cpu), percent(s.process.gpu), memory, heap);
}

float budget_ms(std::optional<float> refresh_rate) {
    if (refresh_rate && *refresh_rate > 0) return 1000.0f / *refresh_rate;
    return 1000.0f / 60.0f;
}

std::vector<Bar> trace_bars(const std::vector<float>& samples, float budget, double width, double height) {
    const double b = std::max(double(budget), 0.1);
    const size_t n = std::min(samples.size(), TRACE_SLOTS);
    const double slot = width / double(TRACE_SLOTS);
    std::vector<Bar> bars;
    bars.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double s = samples[samples.size() - n + i];
        const size_t index = TRACE_SLOTS - n + i;
        const double bar_height = std::clamp(s * height / (2 * b), std::min(1.0, height), height);
        const auto color = s <= b / 2 ? TRACE_GREEN : (s <= b ? TRACE_AMBER : TRACE_RED);
        bars.push_back({{double(index) * width / double(TRACE_SLOTS), height - bar_height,
                         std::max(slot - 0.5, 0.5), bar_height},
                        color});
    }
    return bars;
}

kiv_host::geometry::Rect budget_line(double width, double height) {
    // The line sits where a sample equal to the budget ends (half the height from the bottom).
    return {0, height - std::round(height / 2) - 1, width, 1};
}

void draw_trace(kiv_host::canvas::Canvas2D& canvas, const std::vector<float>& samples, float budget,
                double width, double height) {
    canvas.set_fill_color({1, 1, 1, 0.08});
    canvas.fill_rect({0, 0, width, height});
    for (const auto& bar : trace_bars(samples, budget, width, height)) {
        canvas.set_fill_color(bar.color);
        canvas.fill_rect(bar.rect);
    }
    canvas.set_fill_color({1, 1, 1, 0.45});
    canvas.fill_rect(budget_line(width, height));
}

namespace {

constexpr double LABEL_POINTS = 10.5;
constexpr kiv_host::canvas::Color LABEL_COLOR{0.92, 0.93, 0.95, 1};

std::shared_ptr<const kiv_host::text::Typesetter> label_setter(const std::string& label) {
    auto& fonts = kiv_host::text::FontSystem::shared();
    auto face = fonts.generic(kiv_host::text::Generic::Monospace, 400, false);
    // A machine without any font shows the trace alone.
    if (!face) return nullptr;
    auto attributes = std::make_shared<kiv_host::text::Attributes>();
    attributes->font = std::make_shared<const kiv_host::text::Font>(face, LABEL_POINTS);
    auto string = std::make_shared<kiv_host::text::AttributedString>();
    string->text = kiv_host::text::utf16_from_utf8(label);
    string->set(0, uint32_t(string->text.size()), attributes);
    return std::make_shared<const kiv_host::text::Typesetter>(string);
}

}  // namespace

double label_height(const std::string& label) {
    auto setter = label_setter(label);
    if (!setter) return 0;
    return std::ceil(kiv_host::text::suggest_frame_size(*setter, 0, setter->length(), 1e6, 1e6).height);
}

void draw_label(kiv_host::canvas::Canvas2D& canvas, const std::string& label, double width, double height) {
    auto setter = label_setter(label);
    if (!setter) return;
    for (const auto& line : kiv_host::text::create_frame(*setter, 0, setter->length(), width, height))
        canvas.draw_line(*line.line, {line.x, height - line.y}, LABEL_COLOR);
}

std::shared_ptr<Hud> Hud::show(const std::shared_ptr<surface::Surface>& surface,
                               std::shared_ptr<kiv_host::layer::Layer> parent) {
    if (!surface) kiv_core::fatal("An overlay measures a surface.");
    std::shared_ptr<Hud> hud(new Hud());
    hud->m_surface = surface;
    hud->m_monitor = std::make_shared<kiv_engine::perf::PerfMonitor>();
    hud->m_parent = std::move(parent);
    hud->m_panel = kiv_host::layer::Layer::create();
    hud->m_panel->set_name("fps panel");
    hud->m_panel->set_background_color({0.07, 0.07, 0.08, 0.86});
    hud->m_panel->set_corner_radius(8);
    // Far above the content, which never takes a z position this high.
    hud->m_panel->set_z_position(1e6);
    hud->m_trace = kiv_host::layer::Layer::create();
    hud->m_trace->set_name("fps trace");
    std::weak_ptr<Hud> weak = hud;
    hud->m_trace->set_draw_delegate(
        [weak](kiv_host::canvas::Canvas2D& canvas, const kiv_host::geometry::Rect&) {
            auto self = weak.lock();
            if (!self) return;
            const auto frame = self->m_trace->frame();
            draw_trace(canvas, self->m_samples, self->m_budget, frame.width, frame.height);
        });
    hud->m_panel->add_sublayer(hud->m_trace);
    hud->m_text = kiv_host::layer::Layer::create();
    hud->m_text->set_name("fps label");
    hud->m_text->set_draw_delegate(
        [weak](kiv_host::canvas::Canvas2D& canvas, const kiv_host::geometry::Rect&) {
            auto self = weak.lock();
            if (!self) return;
            const auto frame = self->m_text->frame();
            draw_label(canvas, self->m_label, frame.width, frame.height);
        });
    hud->m_panel->add_sublayer(hud->m_text);
    if (hud->m_parent) hud->m_parent->add_sublayer(hud->m_panel);
    hud->m_key = NEXT_KEY++;
    HUDS[hud->m_key] = hud;
    ++MEASURING;
    surface->set_perf_monitor(hud->m_monitor);
    hud->update();
    schedule(hud->m_key, surface);
    return hud;
}

Hud::~Hud() {
    m_panel->remove_from_superlayer();
    if (auto surface = m_surface.lock()) surface->set_perf_monitor(nullptr);
    HUDS.erase(m_key);
    if (MEASURING > 0) --MEASURING;
}

void Hud::schedule(uint64_t key, const std::shared_ptr<surface::Surface>& surface) {
    surface->post_after(double(REFRESH_MS), [key, weak = std::weak_ptr<surface::Surface>(surface)] {
        auto found = HUDS.find(key);
        if (found == HUDS.end()) return;
        auto hud = found->second.lock();
        auto surface = weak.lock();
        if (!hud || !surface) return;
        hud->update();
        schedule(key, surface);
    });
}

void Hud::update() {
    auto process = m_sampler.sample();
    m_monitor->set_process(process);
    const auto snapshot = m_monitor->snapshot();
    // Once a second (every second refresh) the phase figures are summed up in the log.
    if (m_updates++ % 2 == 1) {
        const auto phases = take_phases();
        if (kiv_core::log::enabled(kiv_core::log::Level::Info))
            kiv_core::log::write(kiv_core::log::Level::Info, "kiv::fps", log_line(snapshot, phases));
    }
    m_label = label_text(snapshot);
    m_samples.clear();
    for (Duration d : snapshot.frame_work) m_samples.push_back(float(fps_ms(d)));
    m_budget = budget_ms(snapshot.rate);

    if (m_parent) {
        const auto bounds = m_parent->frame();
        const double text_height = label_height(m_label);
        const double panel_height = text_height + 60;
        m_panel->set_frame({bounds.width - PANEL_WIDTH - 10, 10, PANEL_WIDTH, panel_height});
        m_text->set_frame({8, 8, PANEL_WIDTH - 16, text_height});
        m_trace->set_frame({8, panel_height - 8 - 36, PANEL_WIDTH - 16, 36});
    }
    m_text->set_needs_display();
    m_trace->set_needs_display();
}

}  // namespace kiv_platform_macos::fps
