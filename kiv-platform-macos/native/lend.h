#pragma once
// Web pages and videos lent to a snapshot of their screen: while a navigation motion shows a picture
// of a screen in place of the screen, each live page or video view inside it moves into a clipping
// view over the picture, exactly where and as clipped as it was seen, and goes on showing what it
// shows; dropping the `Lent` gives the view back to its node view, or removes it when its node has
// gone meanwhile. Also whether the keyboard is in one of the surface's web pages. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

namespace kiv_platform_macos::view {
class KivView;
class NativeView;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::native {

class NativeState;

class Lent {
public:
    Lent(const NativeState& state, std::shared_ptr<view::KivView> node, std::shared_ptr<view::NativeView> native,
         std::shared_ptr<view::NativeView> clip);
    ~Lent();
    Lent(Lent&&) noexcept;
    Lent& operator=(Lent&&) noexcept;
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

    const std::shared_ptr<view::NativeView>& native() const { return m_native; }
    const std::shared_ptr<view::NativeView>& clip() const { return m_clip; }

private:
    void give_back();

    const NativeState* m_state = nullptr;
    std::weak_ptr<const bool> m_state_alive;
    std::weak_ptr<view::KivView> m_node;
    std::shared_ptr<view::NativeView> m_native;
    std::shared_ptr<view::NativeView> m_clip;
};

// Lends every page or video view of `state` that shows inside `root` into `target`, whose
// coordinates are `root`'s (its origin at `root`'s top left corner). Hidden, detached, fully clipped
// and empty views are not lent. `shown_in` is a view of the window `root` shows in, or showed in
// until it was taken out just now: a lent view holding that window's keyboard gives it up to the
// window's root.
std::vector<Lent> lend(const NativeState& state, view::NativeView& root, view::NativeView& target,
                       view::NativeView& shown_in);

// Whether the view taking the keys in `window_root`'s window lies inside one of the pages of `state`.
bool web_focused(const NativeState& state, const view::NativeView& window_root);

}  // namespace kiv_platform_macos::native
