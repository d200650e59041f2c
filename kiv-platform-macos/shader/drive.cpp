#include "kiv-platform-macos/shader/drive.h"

#include <algorithm>
#include <mutex>

namespace kiv_platform_macos::shader {

namespace {

void drive_on_link(Shaders& shaders) {
    shaders.drive = Drive::OnLink;
    auto* link = shaders.link();
    if (!link) return;
    link->add_frame_callback([weak = shaders.weak_from_this()](double) {
        auto s = weak.lock();
        if (!s || s->drive != Drive::OnLink) return view::Next::finished();
        frame(*s);
        s->drive = next_drive(*s);
        return s->drive == Drive::OnLink ? view::Next::again() : view::Next::finished();
    });
}

bool surface_busy(Shaders& shaders) {
    auto* link = shaders.link();
    return link && link->busy();
}

}  // namespace

Need need(KivView& view) {
    ShaderState* s = state_of(view);
    if (!s) return Need::Settled;
    const ShaderView& v = s->view;
    const Need in_flight = v.pending() ? Need::InFlight : Need::Settled;
    if (const auto& layer = v.layer()) {
        if (layer->shader && layer->shader->animated && !layer->paused) return Need::Active;
        if (v.transition_start()) return Need::Active;
        if (s->content_dirty || s->backdrop_dirty) return Need::Active;
        if (v.dirty()) return s->kind != 0 ? Need::Active : Need::Redraw;
        return in_flight;
    }
    return s->content_dirty || s->backdrop_dirty ? Need::Active : in_flight;
}

Need needs(Shaders& shaders) {
    Need most = Need::Settled;
    for (const auto& v : shaders.ticking) most = std::max(most, need(*v));
    return most;
}

void start(Shaders& shaders) {
    if (shaders.drive != Drive::Idle || shaders.ticking.empty()) return;
    if (surface_busy(shaders) || needs(shaders) == Need::Active) return drive_on_link(shaders);
    auto* link = shaders.link();
    if (!link) return;
    shaders.drive = Drive::PassQueued;
    link->post_after(0, [weak = shaders.weak_from_this()] {
        auto s = weak.lock();
        if (s && s->drive == Drive::PassQueued) pass(*s);
    });
}

void pass(Shaders& shaders) {
    frame(shaders);
    const Need n = needs(shaders);
    if (n == Need::Settled) {
        shaders.drive = Drive::Idle;
        return;
    }
    if (n == Need::InFlight && !surface_busy(shaders) && shaders.renderer() &&
        when_done(shaders, ++shaders.generation)) {
        shaders.drive = Drive::AwaitingGpu;
        return;
    }
    drive_on_link(shaders);
}

Drive next_drive(Shaders& shaders) {
    switch (needs(shaders)) {
    case Need::Settled: return Drive::Idle;
    case Need::Redraw:
    case Need::Active: return Drive::OnLink;
    case Need::InFlight: break;
    }
    if (surface_busy(shaders) || !shaders.renderer()) return Drive::OnLink;
    return when_done(shaders, ++shaders.generation) ? Drive::AwaitingGpu : Drive::OnLink;
}

bool when_done(Shaders& shaders, uint64_t generation) {
    Renderer* renderer = shaders.renderer();
    if (!renderer) return false;
    // The completion runs on a GPU thread: it takes its pair once, under its own lock, and posts it to
    // the main queue, touching nothing else.
    struct Once {
        std::mutex lock;
        std::optional<std::pair<std::weak_ptr<Shaders>, uint64_t>> pair;
    };
    auto once = std::make_shared<Once>();
    once->pair.emplace(shaders.weak_from_this(), generation);
    auto post = shaders.post_any_thread;
    if (!post) return false;
    return renderer->queue().when_done([once, post] {
        std::optional<std::pair<std::weak_ptr<Shaders>, uint64_t>> taken;
        {
            std::lock_guard<std::mutex> guard(once->lock);
            taken.swap(once->pair);
        }
        if (!taken) return;
        post([weak = taken->first, generation = taken->second] {
            auto s = weak.lock();
            if (s && s->drive == Drive::AwaitingGpu && s->generation == generation) pass(*s);
        });
    });
}

void wake(Shaders& shaders) {
    if (shaders.drive == Drive::Idle && !shaders.ticking.empty()) start(shaders);
}

}  // namespace kiv_platform_macos::shader
