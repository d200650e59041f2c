#include "kiv-platform-macos/selection/area.h"

#include "kiv-core/text/attributed.h"
#include "kiv-platform-macos/scroll/scroll_state.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kiv_platform_macos::selection {

KivView* area_of(KivView& view) {
    KivView* area = nullptr;
    for (KivView* v = &view; v; v = v->parent_view())
        if (v->state().props.selectable) area = v;
    return area;
}

namespace {

bool selectable_text(const KivView& v) {
    const auto& drawn = v.state().text;
    return drawn && drawn->text && drawn->text->selectable.value_or(false);
}

// Moves the texts from `first` on into the order of the children that added them.
void regroup(Texts& texts, size_t first, const std::vector<std::pair<size_t, size_t>>& ranges,
             const std::vector<size_t>& order) {
    Texts moved;
    for (size_t child : order) {
        for (size_t i = ranges[child].first; i < ranges[child].second; ++i) {
            moved.views.push_back(std::move(texts.views[i]));
            moved.texts.push_back(std::move(texts.texts[i]));
            moved.origins.push_back(texts.origins[i]);
            moved.bounds.push_back(texts.bounds[i]);
        }
    }
    for (size_t k = 0; k < moved.size(); ++k) {
        texts.views[first + k] = std::move(moved.views[k]);
        texts.texts[first + k] = std::move(moved.texts[k]);
        texts.origins[first + k] = moved.origins[k];
        texts.bounds[first + k] = moved.bounds[k];
    }
}

}  // namespace

void walk(KivView& view, Texts& texts, std::array<float, 2> origin) {
    if (view.hidden() || view.state().style_hidden()) return;
    if (selectable_text(view)) {
        const auto& drawn = *view.state().text;
        texts.views.push_back(KivView::shared(&view));
        texts.texts.push_back(drawn.text);
        texts.origins.push_back(origin);
        texts.bounds.push_back({origin[0] + float(drawn.rect.x), origin[1] + float(drawn.rect.y),
                                float(drawn.rect.width), float(drawn.rect.height)});
    }
    float gx = 0, gy = 0;
    if (const auto& s = view.state().scroll) {
        gx = s->x - s->behavior.insets.left;
        gy = s->y - s->behavior.insets.top;
        if (s->mirrored) gx = -gx;
    }
    const size_t first = texts.size();
    std::vector<Box> frames;
    std::vector<std::pair<size_t, size_t>> ranges;
    for (auto& child : view.child_views()) {
        auto f = child->frame();
        size_t before = texts.size();
        walk(*child, texts, {origin[0] + float(f.x) - gx, origin[1] + float(f.y) - gy});
        frames.push_back({float(f.x), float(f.y), float(f.width), float(f.height)});
        ranges.emplace_back(before, texts.size());
    }
    if (auto order = reading_order(frames)) regroup(texts, first, ranges, *order);
}

std::optional<std::vector<size_t>> reading_order(const std::vector<Box>& frames) {
    for (size_t i = 0; i < frames.size(); ++i)
        for (size_t j = i + 1; j < frames.size(); ++j) {
            const auto &a = frames[i], &b = frames[j];
            bool disjoint = a.y + a.height <= b.y || b.y + b.height <= a.y;
            if (!disjoint) return std::nullopt;
        }
    std::vector<size_t> order(frames.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return frames[a].y < frames[b].y; });
    return order;
}

bool drag_starts(float dx, float dy, bool large_threshold) {
    return std::hypot(dx, dy) > (large_threshold ? LARGE_DRAG_THRESHOLD : DRAG_THRESHOLD);
}

std::optional<float> edge_step(float position, float length) {
    float d;
    if (position < EDGE_ZONE)
        d = position - EDGE_ZONE;
    else if (position > length - EDGE_ZONE)
        d = position - (length - EDGE_ZONE);
    else
        return std::nullopt;
    float size = std::min(std::fabs(d) / 96.0f, 1.0f) * 52.0f + 12.0f;
    return d < 0 ? -size : size;
}

float frame_factor(std::optional<double> elapsed) {
    if (!elapsed) return 1;
    return float(std::clamp(*elapsed * 60.0, 0.25, 4.0));
}

}  // namespace kiv_platform_macos::selection
