#include "kiv-platform-macos/canvas/state.h"

#include "kiv-core/canvas/animated.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-platform-macos/shader/propagate.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kiv_platform_macos::canvas {

namespace cc = kiv_core::canvas;
namespace op = kiv_core::canvas::op;
using kiv_core::time::Duration;
using kiv_host::canvas::Canvas2D;
using kiv_host::geometry::Rect;

namespace {

constexpr std::string_view TARGET = "kiv_platform_macos::canvas";
// Heads shorter than this are cheap enough to replay every time.
constexpr size_t PREFIX_MIN = 128;
// Misses before a head is kept as a picture, so drawings replaced every frame never pay for one.
constexpr uint32_t PREFIX_AFTER = 30;
constexpr size_t OVERLAY_HEAD_MIN = 32, OVERLAY_HEAD_MAX = 127, OVERLAY_TAIL_MAX = 64, OWN_PATH_MAX = 64;

bool own_path_longer(const std::optional<cc::SharedPath>& p, size_t limit) {
    return p && p->ops && p->ops->size() > limit;
}

// Whether the operation reaches pixels its shapes do not cover, which must not reach what lies
// under the canvas.
bool needs_transparency_layer(const CanvasOp& o) {
    if (std::holds_alternative<op::ClearRect>(o)) return true;
    const auto* c = std::get_if<op::GlobalCompositeOperation>(&o);
    return c && c->mode != cc::Composite::SourceOver;
}

uint32_t pixels(double points, double scale) {
    const double v = std::ceil(points * scale);
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? UINT32_MAX : uint32_t(v);
}

// The head [0, cut) without its painting, and its path building only when the tail still uses it.
void replay_state_of_head(Replay& replay, const std::vector<CanvasOp>& ops, size_t cut, bool with_path) {
    for (size_t i = 0; i < cut; ++i)
        if (!is_painting(ops[i]) && (with_path || !is_path_building(ops[i]))) replay.op(ops[i]);
}

void note_rate(CanvasState& s) {
    const auto now = kiv_core::time::now();
    if (!s.window_start) {
        s.window_start = now;
        s.frames = 1;
        return;
    }
    const Duration e = now.saturating_since(*s.window_start);
    if (e < Duration::from_secs(1)) {
        ++s.frames;
        if (s.frames > 9) s.busy = true;
        return;
    }
    if (!(s.frames >= 10 && e < Duration::from_secs(2))) s.busy = false;
    s.window_start = now;
    s.frames = 1;
}

}  // namespace

bool is_painting(const CanvasOp& o) {
    return std::holds_alternative<op::Fill>(o) || std::holds_alternative<op::Stroke>(o) ||
           std::holds_alternative<op::FillRect>(o) || std::holds_alternative<op::StrokeRect>(o) ||
           std::holds_alternative<op::ClearRect>(o) || std::holds_alternative<op::FillText>(o) ||
           std::holds_alternative<op::StrokeText>(o) || std::holds_alternative<op::DrawImage>(o);
}

bool is_path_building(const CanvasOp& o) {
    return std::holds_alternative<op::BeginPath>(o) || std::holds_alternative<op::Path>(o);
}

std::optional<size_t> overlay_split(const std::vector<CanvasOp>& ops, size_t fa) {
    const size_t n = ops.size();
    if (fa > n || n - fa < 1 || n - fa > OVERLAY_TAIL_MAX || fa < OVERLAY_HEAD_MIN || fa > OVERLAY_HEAD_MAX)
        return std::nullopt;
    if (!std::any_of(ops.begin(), ops.begin() + ptrdiff_t(fa), is_painting)) return std::nullopt;
    // The tail must start and end at the top of the save stack: it is drawn on its own, without the
    // head's saved states to return to.
    size_t depth = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i >= fa && depth != 0) return std::nullopt;
        if (std::holds_alternative<op::Save>(ops[i])) ++depth;
        if (std::holds_alternative<op::Restore>(ops[i]) && depth > 0) --depth;
    }
    if (depth != 0) return std::nullopt;
    for (const auto& o : ops)
        if (auto* b = std::get_if<op::ShadowBlur>(&o); b && b->blur != 0) return std::nullopt;
    for (size_t i = fa; i < n; ++i) {
        const auto& o = ops[i];
        if (std::holds_alternative<op::ClearRect>(o) || std::holds_alternative<op::FillText>(o) ||
            std::holds_alternative<op::StrokeText>(o) || std::holds_alternative<op::DrawImage>(o))
            return std::nullopt;
        if (auto* c = std::get_if<op::GlobalCompositeOperation>(&o); c && c->mode != cc::Composite::SourceOver)
            return std::nullopt;
        if (auto* f = std::get_if<op::Fill>(&o); f && own_path_longer(f->path, OWN_PATH_MAX)) return std::nullopt;
        if (auto* s = std::get_if<op::Stroke>(&o); s && own_path_longer(s->path, OWN_PATH_MAX)) return std::nullopt;
        if (auto* c = std::get_if<op::Clip>(&o); c && own_path_longer(c->path, OWN_PATH_MAX)) return std::nullopt;
    }
    return fa;
}

void create(view::KivView& v) { v.state().parts_mut().canvas = std::make_unique<CanvasState>(); }

void set(view::KivView& v, std::shared_ptr<const Drawing> drawing, const ImageLoad& load) {
    auto& cell = v.state().parts().canvas;
    if (!cell) return;
    CanvasState& s = *cell;
    std::vector<std::string> to_load;
    {
        BorrowFlag::Write borrow(s.borrow, "The canvas view state was used again while already in use.");
        static const std::vector<CanvasOp> NONE;
        const auto& ops = drawing ? drawing->ops : NONE;
        // The images it names, in order, where it first reads a slot and where it first clips to
        // the current path, found in one walk of what may be hundreds of thousands of operations.
        std::vector<const op::DrawImage*> named;
        const size_t n = ops.size();
        size_t fa = n, first_path_clip = n, first_layered = n;
        bool text = false;
        for (size_t i = 0; i < n; ++i) {
            const auto& o = ops[i];
            if (first_layered == n && needs_transparency_layer(o)) first_layered = i;
            if (auto* d = std::get_if<op::DrawImage>(&o)) named.push_back(d);
            text = text || std::holds_alternative<op::FillText>(o) || std::holds_alternative<op::StrokeText>(o);
            if (first_path_clip == n && cc::clips_current_path(o)) first_path_clip = i;
            if (fa == n && cc::reads_slot(o)) fa = i;
        }
        std::unordered_set<std::string> sources;
        for (const op::DrawImage* d : named) sources.insert(std::string(d->src.view()));
        std::erase_if(s.images, [&](const auto& entry) { return !sources.count(entry.first); });
        std::erase_if(s.loads, [&](const auto& entry) { return !sources.count(entry.first); });
        for (const op::DrawImage* d : named) {
            auto [it, added] = s.images.try_emplace(std::string(d->src.view()), nullptr);
            if (added) to_load.push_back(it->first);
        }
        s.concurrent = !text && named.empty();
        s.text = text;
        s.first_animated = fa;
        s.split = overlay_split(ops, fa);
        if (fa < PREFIX_MIN || !std::any_of(ops.begin(), ops.begin() + ptrdiff_t(fa), is_painting)) s.first_animated = 0;
        s.prefix_path_needed = cc::prefix_path_needed(ops, n, s.first_animated, first_path_clip);
        s.first_layered = first_layered;
        s.draws_since_set = 0;
        s.last_after.reset();
        s.painted.reset();
        s.band_split.forget();
        s.drawing = std::move(drawing);
    }
    if (load) {
        const std::weak_ptr<view::KivView> weak = view::KivView::shared(&v);
        for (const auto& source : to_load) {
            // The completion finds the state through the view again: the drawing may have changed, or
            // dropped this source, by the time the picture arrives. A dropped view cancels its loads.
            auto started = load(source, [weak, source](tl::expected<image::Picture, std::string> result) {
                auto view = weak.lock();
                auto* state = view ? view->state().parts().canvas.get() : nullptr;
                if (state) state->loads.erase(source);
                if (!result) {
                    kiv_core::log::log(kiv_core::log::Level::Warn, TARGET, "canvas: {}", result.error());
                    return;
                }
                if (!state || result->frame_count() == 0) return;
                auto found = state->images.find(source);
                if (found == state->images.end()) return;
                found->second = result->first();
                // Shaders that picture this view see the old drawing go and the new one come.
                shader::changed_in_surfaces(*view, true);
                view->restyle();
                view->redraw();
                shader::changed_in_surfaces(*view, false);
            });
            auto* state = v.state().parts().canvas.get();
            if (started && state && state->images.count(source)) state->loads.insert_or_assign(source, std::move(*started));
        }
    }
    v.restyle();
}

void draw(Canvas2D& context, view::KivView& v, const Rect& clip, const kiv_host::geometry::Affine& base, Pass pass,
          double width, double height, double scale) {
    auto& cell = v.state().parts().canvas;
    if (!cell) return;
    CanvasState& s = *cell;
    if ((pass == Pass::Head || pass == Pass::Overlay) && (!s.split || !s.drawing)) return;
    note_rate(s);
    const auto finish = [&] {
        // The next pass of the main layer draws asynchronously while the view is busy, except that
        // a kept head picture needs synchronous passes to be made.
        if (pass == Pass::Overlay) return;
        s.draws_asynchronously = s.busy && (s.first_animated == 0 || s.draws_since_set < PREFIX_AFTER);
    };
    if (!s.drawing || s.drawing->ops.empty()) return finish();
    const auto& ops = s.drawing->ops;
    const size_t n = ops.size();

    if (pass == Pass::Overlay) {
        const size_t split = *s.split;
        if (split > n) kiv_core::fatal("A canvas overlay split lies past the end of its drawing.");
        context.save();
        context.clip_rect(clip);
        Replay replay(context, s.slots, s.images, base);
        replay_state_of_head(replay, ops, split, cc::prefix_path_needed(ops, n, split));
        for (size_t i = split; i < n; ++i) replay.op(ops[i]);
        context.restore();
        return;
    }

    size_t end = n;
    std::shared_ptr<kiv_host::canvas::Image> head;
    size_t cut = 0;
    if (pass == Pass::Head) {
        end = *s.split;
        if (end > n) kiv_core::fatal("A canvas overlay split lies past the end of its drawing.");
    } else if (s.first_animated != 0 && s.first_animated < n) {
        cut = std::min(s.first_animated, n);
        const uint32_t pw = pixels(width, scale), ph = pixels(height, scale);
        if (pw != 0 && ph != 0) {
            const size_t loaded = size_t(std::count_if(s.images.begin(), s.images.end(), [](const auto& e) { return e.second != nullptr; }));
            BorrowFlag::Write borrow(s.prefix_borrow,
                                     "The canvas prefix state was used again while already in use.");
            const auto& p = s.prefix;
            if (p && p->drawing == s.drawing && p->width == pw && p->height == ph && p->images == loaded) {
                head = p->layer;
            } else {
                const uint32_t before = s.draws_since_set;
                if (s.draws_since_set != UINT32_MAX) ++s.draws_since_set;
                if (before >= PREFIX_AFTER && pass == Pass::Main) {
                    auto picture = std::make_shared<kiv_host::canvas::Image>(int(pw), int(ph), scale);
                    {
                        Canvas2D offscreen(*picture);
                        Replay replay(offscreen, s.slots, s.images);
                        for (size_t i = 0; i < cut; ++i) replay.op(ops[i]);
                    }
                    s.prefix = Prefix{s.drawing, picture, pw, ph, loaded};
                    head = std::move(picture);
                }
            }
        }
    }

    // clearRect and other composites must not reach what lies under the canvas.
    const bool layer = s.first_layered < end;
    context.save();
    context.clip_rect(clip);
    if (layer) context.begin_group();
    // A large drawing of opaque shapes is drawn in bands of rows side by side (see `bands.h`).
    const bool banded = !head && !layer && pass != Pass::Head && replay_in_bands(context, ops, end, s.slots, s.images, base, s.band_split);
    if (!banded) {
        Replay replay(context, s.slots, s.images, base);
        if (head) {
            context.draw_image(*head, {0, 0, width, height});
            replay_state_of_head(replay, ops, cut, s.prefix_path_needed);
            for (size_t i = cut; i < n; ++i) replay.op(ops[i]);
        } else {
            for (size_t i = 0; i < end; ++i) replay.op(ops[i]);
        }
    }
    if (layer) context.end_group();
    context.restore();
    finish();
}

ImageLoad fetching(view::SurfaceLink& surface) {
    return [&surface](const std::string& source, ImageDone done) {
        return image::fetch(surface, kiv_core::ops::ImageSource::of(source), image::loader::Want::natural(1), true, image::Look{}, 1, nullptr,
                            [done = std::move(done)](image::PictureResult result) {
                                if (!result)
                                    done(tl::unexpected(std::move(result.error())));
                                else
                                    done(std::move(result->first));
                            });
    };
}

}  // namespace kiv_platform_macos::canvas
