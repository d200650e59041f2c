#pragma once
// The GPU side of one layer drawn by a user shader: the layer, its uniform values, up to four input
// pictures, the shader's clock and a running transition. It renders a frame when something changed,
// the shader animates or a transition runs, into surface frames the system compositor shows directly
// or, where there are none, into a texture that is read back into memory. Main thread only; the GPU's
// completion callbacks write only the shared state bytes.

#include "kiv-core/shader/layer.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/shader/frame.h"
#include "kiv-engine/shader/renderer.h"
#include "kiv-engine/shader/surfaces.h"

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_engine::shader {

using kiv_core::shader::ShaderLayer;
using kiv_core::time::Duration;
using kiv_core::time::Instant;

// Pixels handed in as a picture: premultiplied 8-bit RGBA rows, first row at the top (borrowed).
struct Pixels {
    const uint8_t* data = nullptr;
    size_t length = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes_per_row = 0;
};

enum ReadbackState : uint8_t { READ_IDLE = 0, READ_MAPPING = 1, READ_MAPPED = 2, READ_FAILED = 3 };

struct Readback {
    std::shared_ptr<gpu::Buffer> buffer;
    std::shared_ptr<std::atomic<uint8_t>> state = std::make_shared<std::atomic<uint8_t>>(READ_IDLE);
    uint64_t number = 0;
};

// The private texture frames are rendered into before they are read back.
struct Target {
    std::shared_ptr<gpu::Texture> texture;
    std::shared_ptr<gpu::TextureView> view;
    std::array<Readback, 2> readbacks;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytes_per_row = 0;
};

// The uniform buffers and the bind group, with what they were made for.
struct Bindings {
    std::shared_ptr<gpu::Buffer> built_in;
    std::shared_ptr<gpu::Buffer> uniforms;
    std::shared_ptr<gpu::BindGroup> group;
    uint8_t variant = 0;
    uint32_t uniform_size = 0;
};

// The longest a view's frame may keep the thread that draws it (a normal frame takes a millisecond or
// two). A frame that takes longer (a shader looping to its budget in every pixel takes hundreds of
// milliseconds on a software rasteriser) is not shown: the view keeps its last good frame and draws
// no more until it is given another shader; a transition it stops is given up. A shader's first frame
// in a view, and a transition's first frame, have the longer budget, since the driver compiles what
// they draw with then. The time is counted on the device's cost clock (`gpu::Device::cost_mark`).
inline constexpr Duration FRAME_BUDGET = Duration::from_millis(50);
inline constexpr Duration FIRST_FRAME_BUDGET = Duration::from_millis(250);

// What a view has to say once about its shader: the frame that ran over the budget, or the GPU's
// refusal of the program.
struct ShaderTrouble {
    enum class Kind : uint8_t { OverBudget, Refused } kind = Kind::OverBudget;
    // Over budget: how long the frame took, and the budget it had.
    Duration took;
    Duration budget;
    // Refused: the GPU's message.
    std::string message;
    // The line the platform logs with the view's node id.
    std::string text() const;
};

// The built-in uniform block: size, time, scale, progress, overflow and 8 bytes of zero.
inline constexpr size_t BUILT_IN_SIZE = 32;
std::array<uint8_t, BUILT_IN_SIZE> built_in_block(float width, float height, float time, float scale,
                                                  float progress, float overflow);

class ShaderView {
public:
    // Shows `layer` from `now` on: a layer that is not paused runs the shader's clock from then,
    // a paused one (or none) stops it.
    void set_layer(std::shared_ptr<const ShaderLayer> layer, Instant now);
    // Writes an animated value; the progress slot overrides the layer's progress.
    void set_slot(uint16_t slot, kiv_core::shader::SlotValue value);
    // Sets (or, without pixels or with an empty size, clears) one input picture.
    void set_input(Renderer& renderer, uint8_t input, const std::optional<Pixels>& pixels);
    // Uses the newest frame as an input picture; false when there is no frame yet.
    bool set_input_from_frame(Renderer& renderer, uint8_t input);
    // Renders a frame when one is due; answers whether a new finished frame became available.
    bool render(Renderer& renderer, Instant now);
    // Takes finished frames; answers whether a new one became available.
    bool collect();
    bool collect_frame(Renderer& renderer);

    bool wants_frame() const;
    bool pending() const;
    float overflow() const;
    bool transitioning(Instant now);
    bool replaces_children(Instant now);

    // What the platform reads and sets.
    const std::shared_ptr<const ShaderLayer>& layer() const { return m_layer; }
    const std::optional<Surfaces>& surfaces() const { return m_surfaces; }
    const Frame& frame() const { return m_frame; }
    const std::vector<uint32_t>& uniforms() const { return m_uniforms; }
    const std::optional<Picture>& picture(uint8_t input) const { return m_pictures[input]; }
    std::optional<Instant> transition_start() const { return m_transition_start; }
    void set_transition(Instant start, Duration length, bool reverse);
    std::pair<float, float> size() const { return {m_width, m_height}; }
    float scale() const { return m_scale; }
    void set_size(float width, float height, float scale);
    bool dirty() const { return m_dirty; }
    void mark_dirty() { m_dirty = true; }
    uint64_t frame_count() const { return m_frame_count; }
    bool uses_surfaces() const { return m_use_surfaces; }
    // Shader clock seconds at `now`.
    double clock(Instant now) const;
    // True once a frame ran over the budget or the GPU refused the program: the view draws no more
    // frames until it is given another shader.
    bool stopped() const { return m_stopped; }
    // What went wrong with the shader, told once (none afterwards, and none while all is well).
    std::optional<ShaderTrouble> take_trouble();

private:
    void end_transition();
    void clear_picture(uint8_t input);
    bool animating() const;

    std::optional<Surfaces> m_surfaces;
    std::vector<uint32_t> m_uniforms;
    Frame m_frame;
    std::optional<float> m_progress_override;
    std::optional<Target> m_target;
    std::array<std::optional<Picture>, 4> m_pictures;
    std::optional<Instant> m_running_since;
    Duration m_elapsed;
    std::optional<Instant> m_transition_start;
    Duration m_transition_duration;
    bool m_transition_reverse = false;
    std::shared_ptr<const ShaderLayer> m_layer;
    float m_width = 0;
    float m_height = 0;
    std::optional<Bindings> m_bindings;
    uint64_t m_frame_count = 0;
    float m_scale = 0;
    bool m_dirty = false;
    bool m_inputs_changed = false;
    bool m_use_surfaces = true;
    bool m_stopped = false;
    bool m_first_frame = true;
    std::optional<ShaderTrouble> m_trouble;
};

}  // namespace kiv_engine::shader
