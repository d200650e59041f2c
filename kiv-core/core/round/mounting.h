#pragma once
// Making native views and placing them: a node's view is made with the whole state a fresh view
// needs (`ensure_created`, its children's views after it), and after layout each view gets its frame
// in its parent's coordinates (`emit_frames`, `set_frame`). The core holds one; the parts of the
// engine that only make views or place them reach it through this header, not the whole core.

#include <array>
#include <cstdint>

namespace kiv_core::core {

class Core;

class Mounting {
public:
    using Key = uint32_t;

    explicit Mounting(Core& core) : m_core(core) {}
    Mounting(const Mounting&) = delete;
    Mounting& operator=(const Mounting&) = delete;

    // Forgets what was sent of the node and gives the dirty bits that send its whole state again.
    uint32_t mount_state(Key key);
    // Makes the node's native view with its state, then those of its children not held back.
    void ensure_created(Key key);
    // Emits the frames of the node and its subtree, working out where its layout parent lies.
    void emit_frames(Key key);
    // The same with the layout parent's absolute origin given, and whether an ancestor is hidden.
    void emit_frames_in(Key key, bool hidden, float ox, float oy);
    // Sends the node's frame when it differs from the one last sent.
    void set_frame(Key key, std::array<float, 4> frame);
    // Tells the node's layout listeners its last frame again.
    void report_frame(Key key);

private:
    void emit_children_frames(Key key, bool hidden, float ox, float oy);

    Core& m_core;
};

}  // namespace kiv_core::core
