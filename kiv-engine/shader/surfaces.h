#pragma once
// Frames rendered straight into textures over surfaces the system compositor shows without copying:
// at most three slots, each free, rendering (submitted), done (the GPU finished) or shown. The GPU's
// completion callback moves a slot from rendering to done from its own thread; everything else runs on
// the main thread.

#include "kiv-engine/shader/gpu.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_engine::shader {

enum SlotState : uint8_t { SLOT_FREE = 0, SLOT_RENDERING = 1, SLOT_DONE = 2, SLOT_SHOWN = 3 };

struct SurfaceSlot {
    uint64_t number = 0;
    gpu::SurfaceTexture surface;
    std::shared_ptr<std::atomic<uint8_t>> state = std::make_shared<std::atomic<uint8_t>>(SLOT_FREE);
    std::shared_ptr<gpu::TextureView> view;
};

class Surfaces {
public:
    static constexpr size_t MAX_SLOTS = 3;

    Surfaces(uint32_t width, uint32_t height) : m_width(width), m_height(height) {}

    // A free slot's index; none when all three are busy. `unavailable` is set when no surface frame can
    // be made on this device at all.
    struct Free {
        std::optional<size_t> slot;
        bool unavailable = false;
    };
    Free free(gpu::Device& device);
    // The slot's frame was submitted; it is done once the queue reports the work finished.
    void submitted(size_t slot, uint64_t number, gpu::Queue& queue);
    // Shows the newest done frame when it is newer than the one shown; answers whether it did.
    bool collect();

    bool pending() const;
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    std::optional<size_t> current() const { return m_current; }
    const std::vector<SurfaceSlot>& slots() const { return m_slots; }

private:
    std::optional<size_t> m_current;
    std::vector<SurfaceSlot> m_slots;
    uint32_t m_width;
    uint32_t m_height;
};

}  // namespace kiv_engine::shader
