#pragma once
// A video node's host: each props record (re)makes the player when the source changes, applies
// volume, rate, pause, mute, looping, fit and the progress interval, and draws the player's frames
// into the node's layer. Loading, failure, buffering, progress and the end reach the node as events;
// Seek moves the playhead. Main thread only.

#include "kiv-core/mount/records.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv_engine {
class Assets;
}
namespace kiv_host::loop {
class RunLoop;
}
namespace kiv_platform_macos::view {
class KivView;
class NativeView;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::native {

struct VideoHostContext {
    std::function<void(uint32_t node, kiv_core::ops::EventKind kind, kiv_core::ops::EventPayload payload)> send;
    kiv_host::loop::RunLoop* run_loop = nullptr;
    // The application's assets, for "asset:/" sources; none: those cannot be resolved.
    std::shared_ptr<kiv_engine::Assets> assets;
};

// Where a video's source text plays from: a URL, or none when it cannot be resolved.
std::optional<std::string> video_location(std::string_view source, const std::shared_ptr<kiv_engine::Assets>& assets);

class VideoHost {
public:
    // How often a new source's status is checked, and for how many checks at most.
    static constexpr uint32_t POLL_INTERVAL_MS = 100;
    static constexpr uint32_t LAST_POLL_ATTEMPT = 299;

    VideoHost(view::KivView& view, VideoHostContext context);
    ~VideoHost();
    VideoHost(VideoHost&&) noexcept;
    VideoHost& operator=(VideoHost&&) noexcept;

    // The last record applied, none before the first.
    const std::shared_ptr<const kiv_core::mount::VideoProps>& props() const;
    void apply(const kiv_core::mount::VideoProps& props);
    void seek(double seconds);
    // Whether a player is made, and the view that shows its frames in the node.
    bool has_player() const;
    std::shared_ptr<view::NativeView> shown() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace kiv_platform_macos::native
