#pragma once
// Everything that reaches the engine thread from outside is one `Message` in its inbox. The variants
// keep a fixed declaration order (their index is the message's number); payloads that are large
// travel boxed or shared so that posting stays cheap.

#include "kiv-core/animation/finished.h"
#include "kiv-core/desktop/window_state.h"
#include "kiv-core/element/tokens.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/driver/environment_overrides.h"
#include "kiv-engine/net/net.h"

#include "kiv-core/element/json.h"
#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_engine::perf {
class PerfMonitor;
}

namespace kiv_engine::driver {

using Displays = std::shared_ptr<const std::vector<kiv_core::desktop::window_state::Display>>;

// An animation of the platform's animator that ended, or a value read it answered.
using FinishedAnimation = kiv_core::animation::graph::Finished;

// A script chunk the platform loaded.
struct LoadedChunk {
    std::string id;
    std::string source;
    std::optional<std::string> source_map;
};
// A chunk the platform could not load.
struct ChunkFailure {
    std::string id;
    std::string error;
};

struct HotUpdate {
    // The generated file's name, under which its source map is registered.
    std::string name;
    std::string source;
    std::optional<std::string> source_map;
};

namespace message {
struct DispatchEvent {
    uint32_t node = 0;
    kiv_core::ops::EventKind kind = kiv_core::ops::EventKind::Press;
    kiv_core::ops::EventPayload payload;
};
struct Scroll {
    // Doubles: far down a long content a float would step by whole points and more.
    double x = 0, y = 0;
    uint32_t node = 0;
    // The last scroll command the native view had applied when it reported.
    uint32_t sequence = 0;
};
struct KeepRendered {
    std::vector<uint32_t> ids;
};
struct LazyRows {
    bool on = false;
};
struct InputScroll {
    std::array<float, 6> geometry{};
    uint32_t node = 0;
};
struct ZoomScale {
    uint32_t node = 0;
    float zoom = 1;
};
struct ComponentSize {
    float width = 0, height = 0;
    uint32_t node = 0;
};
struct AnimationsFinished {
    std::vector<FinishedAnimation> finished;
};
struct Resize {
    float width = 0, height = 0;
};
struct Wake {};
struct SetEnvironment {
    std::unique_ptr<kiv_core::platform::Environment> environment;
};
struct ShadersUnavailable {};
struct SetDisplays {
    Displays displays;
};
struct SetRootSize {
    Insets insets;
    float width = 0, height = 0;
    uint32_t node = 0;
};
struct RootExtent {
    uint32_t present = 0;
    float extent = 0;
    uint32_t node = 0;
};
struct Frame {};
struct SetStates {
    uint32_t node = 0;
    uint16_t states = 0;
};
struct SetInputModality {
    bool keyboard = false;
};
struct FontsChanged {};
struct Remount {};
struct Fetch {
    FetchMessage fetch;
};
struct AssetRead {
    AssetReadMessage read;
};
struct HotUpdate {
    driver::HotUpdate update;
};
struct Chunk {
    std::variant<LoadedChunk, ChunkFailure> chunk;
};
struct SetPerfMonitor {
    std::shared_ptr<perf::PerfMonitor> monitor;
};
struct SetTokens {
    std::unique_ptr<kiv_core::element::tokens::Tokens> tokens;
};
struct RegisterFont {
    std::vector<uint8_t> bytes;
};
struct HostEvent {
    std::string name;
    kiv_core::element::Json value;
};
struct HostReply {
    uint64_t id = 0;
    tl::expected<kiv_core::element::Json, std::string> result;
};
struct OpenUrl {
    std::string url;
    uint32_t id = 0;
    bool taken = false;
};
struct Advance {
    kiv_core::time::Duration duration;
    // Called once, after the engine stepped its clock.
    std::function<void()> done;
};
struct Settle {
    // Called once with whether the engine settled.
    std::function<void(bool)> done;
};
struct Stop {};
}  // namespace message

// The 33 messages in their fixed order.
using Message =
    std::variant<message::DispatchEvent, message::Scroll, message::KeepRendered, message::LazyRows,
                 message::InputScroll, message::ZoomScale, message::ComponentSize,
                 message::AnimationsFinished, message::Resize, message::Wake, message::SetEnvironment,
                 message::ShadersUnavailable, message::SetDisplays, message::SetRootSize, message::RootExtent,
                 message::Frame, message::SetStates, message::SetInputModality, message::FontsChanged,
                 message::Remount, message::Fetch, message::AssetRead, message::HotUpdate, message::Chunk,
                 message::SetPerfMonitor, message::SetTokens, message::RegisterFont, message::HostEvent,
                 message::HostReply, message::OpenUrl, message::Advance, message::Settle, message::Stop>;

inline constexpr size_t MESSAGE_COUNT = 33;
static_assert(std::variant_size_v<Message> == MESSAGE_COUNT);

// The variant's name ("DispatchEvent", "Stop", ...), for logs and tests.
std::string_view message_name(const Message& message);

}  // namespace kiv_engine::driver
