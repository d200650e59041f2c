#pragma once
// Shader layers: the five shader node kinds draw through the engine's shader renderer into a layer of
// their own. Per node view a `ShaderState` keeps the renderer's view, the layer showing its frames and
// the bitmaps its pictures are taken into; per surface `Shaders` keeps the renderer (made on first
// need, or none when the device has no usable GPU, which is this build's case), the queue of views
// to draw, the views whose shaders take pictures, the navigation overlays' marks and the drive state.
// Main thread only.

#include "kiv-core/shader/layer.h"
#include "kiv-engine/shader/renderer.h"
#include "kiv-engine/shader/view.h"
#include "kiv-host/layer/layer.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

namespace kiv_platform_macos::shader {

using kiv_engine::shader::Pixels;
using kiv_engine::shader::Renderer;
using kiv_engine::shader::ShaderView;
using kiv_host::layer::Layer;
using view::KivView;
using view::SurfaceLink;

// The place of a shader layer in the decorations' stack (kind 0), and the place above the children
// where the other kinds and the navigation overlays sit.
inline constexpr double BEHIND_CONTENT_Z = -1023.25;
inline constexpr double OVER_CHILDREN_Z = 1'000'000;

// A reusable bitmap for pictures: premultiplied RGBA bytes, rows of width × 4.
struct Canvas {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    double scale = 0;
    bool ready = false;

    // The canvas made ready for that size and factor (kept when all three are unchanged); null when no
    // bitmap can be made.
    static Canvas* of(Canvas& canvas, uint32_t width, uint32_t height, double scale);
    Pixels picture() const { return Pixels{pixels.data(), pixels.size(), width, height, width * 4}; }
};

class Shaders;

struct ShaderState {
    ShaderState();
    ShaderView view;
    // The layers left out of a backdrop picture; empty between captures.
    std::unordered_set<const Layer*> hidden;
    std::weak_ptr<Shaders> surface;
    std::shared_ptr<Layer> layer;
    Canvas content_canvas;
    Canvas backdrop_canvas;
    uint64_t backdrop_hash = 0;
    bool queued = false;
    bool awaiting_shown = false;
    bool content_dirty = false;
    bool backdrop_dirty = false;
    bool replacing = false;
    uint8_t kind = 0;
};

enum class Drive : uint8_t { Idle = 0, OnLink = 1, PassQueued = 2, AwaitingGpu = 3 };

// A navigation overlay's watch over its host view: raised when something inside it changes.
struct Mark {
    std::shared_ptr<KivView> view;
    bool dirty = false;
};

class Shaders : public std::enable_shared_from_this<Shaders> {
public:
    using RendererMaker = std::function<std::shared_ptr<Renderer>()>;

    // The shader part of `surface`; `maker` makes the renderer on first need (this build's GPU by
    // default).
    static std::shared_ptr<Shaders> create(std::weak_ptr<SurfaceLink> surface, RendererMaker maker = {});
    ~Shaders();

    // The renderer, made on first call; null when the device has no usable GPU (never retried).
    Renderer* renderer();
    SurfaceLink* link() const;
    // The time shaders are drawn at: the surface's media time, the clock display frames and the
    // surface's animations follow (the thread's clock once the surface is gone).
    kiv_core::time::Instant now() const;

    // Told once per `set` with a layer while no renderer can be made (the engine then treats shaders as
    // not drawn).
    std::function<void()> on_unavailable;
    // Queues work for the main thread from any thread (the GPU's completion handlers use it); without
    // it the drive never waits for the GPU and stays on the display link instead.
    std::function<void(std::function<void()>)> post_any_thread;

    std::vector<std::shared_ptr<KivView>> ticking;
    std::vector<std::shared_ptr<KivView>> picturing;
    std::vector<std::weak_ptr<Mark>> marks;
    uint64_t generation = 0;
    Drive drive = Drive::Idle;

private:
    Shaders() = default;
    std::weak_ptr<SurfaceLink> m_surface;
    RendererMaker m_maker;
    std::shared_ptr<Renderer> m_renderer;
    bool m_made = false;
    bool m_making = false;
};

// The view's shader state, if any.
ShaderState* state_of(KivView& view);
// The view whose layer a shader of `kind` on `view` lives in: the view itself, or for the screen
// kinds the root of its window (the surface's root when it has none).
std::shared_ptr<KivView> containing_view(Shaders& shaders, KivView& view, uint8_t kind);

void set(Shaders& shaders, KivView& view, std::shared_ptr<const kiv_core::shader::ShaderLayer> layer);
void deleted(Shaders& shaders, KivView& view);
void input_changed(Shaders& shaders, KivView& view);
// Writes animated uniform values (by slot) into the view's shader; false when the view draws no
// shader, so the values are someone else's (a canvas's arguments). A change queues a frame.
bool set_values(KivView& view, const std::vector<std::pair<uint16_t, kiv_core::shader::SlotValue>>& values);
void resized(Shaders& shaders, KivView& view);
void shown(KivView& view);
void clear(Shaders& shaders);
bool tick_if(KivView& view, bool force);
void frame(Shaders& shaders);
void display_frame(Layer& layer, ShaderView& view);
// An image of premultiplied RGBA rows; null when empty.
std::shared_ptr<kiv_host::canvas::Image> image_of(const std::vector<std::span<const uint8_t>>& rows,
                                                  uint32_t width, uint32_t height);

}  // namespace kiv_platform_macos::shader
