// The view tree at the depth an application can build: a chain of views a hundred thousand deep goes
// into a window, out of it and loses it when its top ends, each view told once, on a stack far
// smaller than a call per level would take.

#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/view/native_view.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <memory>
#include <vector>

namespace kiv_platform_macos::view {
namespace {

constexpr int DEEP = 100'000;

// A view that counts the times it was told it moved to a window.
class CountingView : public NativeView {
public:
    explicit CountingView(int& moves) : NativeView(ViewClass::Node), m_moves(moves) {}
    void did_move_to_window() override { ++m_moves; }

private:
    int& m_moves;
};

// Runs `work` on a thread with 256 KiB of stack: a walk down the chain that called itself once a
// level would need megabytes.
void on_small_stack(std::function<void()> work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto run = [](void* w) -> void* {
        (*static_cast<std::function<void()>*>(w))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(NativeViewDepth, AHundredThousandLevelChainMovesInAndOutOfAWindowInLoops) {
    kiv_host::headless::HeadlessHost host;
    const auto window = host.create_window({});
    int moves = 0;
    // Built bottom up, as a subtree made before it is shown; every view is held here, so that
    // none ends through its superview.
    std::vector<std::shared_ptr<NativeView>> made;
    made.reserve(DEEP);
    for (int i = 0; i < DEEP; ++i) made.push_back(std::make_shared<CountingView>(moves));
    for (int i = DEEP - 1; i > 0; --i) made[size_t(i - 1)]->add_subview(made[size_t(i)]);
    NativeView& deepest = *made.back();
    ASSERT_EQ(moves, 0);

    on_small_stack([&] {
        // Shown: each view is told once, the deepest in the window too.
        made.front()->attach_to_window(window.get());
        EXPECT_EQ(moves, DEEP);
        EXPECT_EQ(deepest.window(), window.get());

        // Taken out below the top: all but the top are told again.
        made[1]->remove_from_superview();
        EXPECT_EQ(moves, 2 * DEEP - 1);
        EXPECT_EQ(deepest.window(), nullptr);
        EXPECT_EQ(made.front()->window(), window.get());

        // Put back, then the top ends: the chain below no longer shows in the window.
        made.front()->add_subview(made[1]);
        EXPECT_EQ(moves, 3 * DEEP - 2);
        EXPECT_EQ(deepest.window(), window.get());
        made.front().reset();
        EXPECT_EQ(made[1]->superview(), nullptr);
        EXPECT_EQ(deepest.window(), nullptr);
    });
}

}  // namespace
}  // namespace kiv_platform_macos::view
