// The mounter on a 10,000-view tree: the batch that creates, inserts, frames and styles every view,
// and the batch after one view moved. Times are per batch: milliseconds for the first, microseconds for
// the second (a millisecond column would read 0.000).
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/mount/mounter.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace kiv_platform_macos;
namespace item = kiv_core::mount::item;

constexpr uint32_t GROUPS = 100;
constexpr uint32_t PER_GROUP = 99;  // with the groups themselves: 10,000 views

// A surface that asks nothing of an engine: the benchmark measures the mounter and the views.
class QuietSurface : public view::SurfaceLink {
public:
    bool has_engine() const override { return false; }
    void scroll(uint32_t, uint32_t, float, float) override {}
    void set_states(uint32_t, uint16_t) override {}
    void event(uint32_t, kiv_core::ops::EventKind, kiv_core::ops::EventPayload) override {}
    void command(const kiv_core::ops::Command&, uint32_t) override {}
    double now() const override { return 0; }
    void post_after(double, std::function<void()>) override {}
    void add_frame_callback(std::function<view::Next(double)>) override {}
    void draw_when_shown(view::KivView& v) override {
        if (mount) mount->remember(v);
    }
    mount::Mounter* mounter() override { return mount; }
    bool busy() const override { return false; }
    bool dark() const override { return false; }
    navigation::Nav* nav() override { return nullptr; }
    std::shared_ptr<view::KivView> root_view() override { return nullptr; }
    void set_root_size(uint32_t, std::array<float, 4>, float, float) override {}
    mount::Mounter* mount = nullptr;
};

struct Tree {
    kiv_host::headless::HeadlessHost host;
    std::shared_ptr<kiv_host::window::HostWindow> window = host.create_window({});
    std::shared_ptr<QuietSurface> surface = std::make_shared<QuietSurface>();
    std::shared_ptr<view::KivView> root = view::KivView::create(1, view::ViewKind::View);
    mount::Mounter mounter{root};

    Tree() {
        surface->mount = &mounter;
        root->set_owning_surface(surface);
        root->set_frame({0, 0, 400, 300});
        root->attach_to_window(window.get());
    }
};

kiv_core::mount::MountBatch creation() {
    auto style = std::make_shared<kiv_core::style::ViewStyle>();
    style->background_color = kiv_core::style::Color::rgba(200, 210, 230, 255);
    kiv_core::mount::MountBatch batch;
    uint32_t id = 2;
    for (uint32_t g = 0; g < GROUPS; ++g) {
        uint32_t group = id++;
        batch.items.push_back(item::Create{group});
        batch.items.push_back(item::Insert{std::nullopt, 1, group});
        batch.items.push_back(item::Frame{0, float(g) * 30, 400, 30, group});
        batch.items.push_back(item::ViewStyle{style, group});
        for (uint32_t i = 0; i < PER_GROUP; ++i) {
            uint32_t child = id++;
            batch.items.push_back(item::Create{child});
            batch.items.push_back(item::Insert{std::nullopt, group, child});
            batch.items.push_back(item::Frame{float(i) * 4, 0, 4, 30, child});
            batch.items.push_back(item::ViewStyle{style, child});
        }
    }
    return batch;
}

void BM_MountTenThousandViews(benchmark::State& state) {
    auto batch = creation();
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<Tree>();
        state.ResumeTiming();
        tree->mounter.apply_batch(tree->surface.get(), batch);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
    state.counters["views"] = double(GROUPS * (PER_GROUP + 1));
}

void BM_MoveOneView(benchmark::State& state) {
    Tree tree;
    tree.mounter.apply_batch(tree.surface.get(), creation());
    float x = 0;
    for (auto _ : state) {
        x = x == 0 ? 1 : 0;
        kiv_core::mount::MountBatch one{{item::Frame{x, 0, 4, 30, 500}}};
        tree.mounter.apply_batch(tree.surface.get(), one);
    }
}

BENCHMARK(BM_MountTenThousandViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveOneView)->Unit(benchmark::kMicrosecond);

}  // namespace
