#pragma once
// Image views: per-view image state, loads started once the view has a size, a placeholder while the
// main picture is on its way, the first picture faded in, sharper pictures fetched when the view grows,
// animated pictures stepped on the surface's frames, and load events for the engine. Main thread only;
// completions find their view again through weak references and drop results of older changes.

#include "kiv-core/mount/item.h"
#include "kiv-core/style/style.h"
#include "kiv-platform-macos/image/fetch.h"

#include <memory>
#include <optional>
#include <utility>

namespace kiv_platform_macos::view {
class KivView;
class SurfaceLink;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::image {

struct ImageState {
    std::optional<Load> load;
    std::optional<Load> placeholder_load;
    std::optional<float> fade;  // milliseconds
    kiv_core::style::ObjectPosition position;
    std::optional<kiv_core::ops::ImageSource> placeholder;
    float blur = 0;  // points
    std::optional<kiv_core::ops::ImageSource> source;
    std::optional<Picture> picture;
    // The longer side the picture shown was last fetched again for: a picture that came back smaller
    // (an SVG drawn at a raster that fits its budget) is not fetched again for that size.
    uint32_t fetched_for = 0;
    // Bumped by every change of source and every forced restart; results started under an older one
    // are dropped.
    uint64_t generation = 0;
    std::optional<loader::Lease> lease;
    std::optional<loader::Lease> placeholder_lease;
    // A start is owed.
    bool pending = false;
    // The frames the running animation steps through (null when none runs).
    std::shared_ptr<const std::vector<kiv_host::canvas::ImageRef>> animating;
};

// Gives the view fresh image state.
void create(view::KivView& view);
// Applies an image node's props.
void set(view::SurfaceLink& surface, view::KivView& view, const std::optional<kiv_core::ops::ImageSource>& source,
         uint8_t resize, const kiv_core::mount::item::Image& item);
// Starts an owed load once the view has a size, else checks for a sharper picture.
void resume(view::KivView& view);
void start(view::SurfaceLink& surface, view::KivView& view);
// What the view wants: its size, backing scale and fit, and its blur and colour matrix.
std::pair<loader::Want, Look> want(const view::KivView& view);
// Fetches a sharper picture when the view wants more pixels than it shows.
void resized(view::SurfaceLink& surface, view::KivView& view);
// Loads again with the current look, keeping what is shown until the new picture arrives.
void restart(view::KivView& view);
// The node's style changed from `previous`: a new filter list loads the picture again with its look.
void style_changed(view::KivView& view, const kiv_core::style::ViewStyle& previous);
// The size in points of a picture shown for `source`.
std::pair<float, float> points_of(const Picture& picture, const kiv_core::ops::ImageSource* source);
// The frame of an animated picture shown `elapsed` seconds after it started.
size_t frame_at(const Picture& picture, double elapsed);

}  // namespace kiv_platform_macos::image
