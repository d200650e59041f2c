#include "kiv-platform-macos/shader/transition.h"

#include "kiv-platform-macos/shader/drive.h"
#include "kiv-platform-macos/shader/pictures.h"

namespace kiv_platform_macos::shader {

void start_transition(Shaders& shaders, KivView& view, kiv_core::time::Duration length) {
    Renderer* renderer = shaders.renderer();
    if (!renderer) return;
    ShaderState* s = state_of(view);
    if (!s) return;
    const double ov = s->view.overflow();
    auto host = containing_view(shaders, view, s->kind);
    const double scale = host->window() ? host->backing_scale() : 2.0;
    const auto size = host->frame();
    // A transition that still shows starts the next one from the frame on screen.
    bool from_frame = s->replacing && s->view.set_input_from_frame(*renderer, 2);
    std::optional<Pixels> start_picture;
    if (!from_frame)
        start_picture =
            children_picture(s->content_canvas, *host, size.width, size.height, ov, scale, s->kind >= 3);
    const auto now = shaders.now();
    if (start_picture) s->view.set_input(*renderer, 2, start_picture);
    s->view.set_transition(now, length, false);
    s->content_dirty = true;
    refresh_mask(shaders, view, now);
    if (tick_if(view, true)) start(shaders);
}

}  // namespace kiv_platform_macos::shader
