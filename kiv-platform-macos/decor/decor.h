#pragma once
// A node view's decoration: background, borders (uniform or per side; solid, dashed or dotted),
// corners, clipping of the children, the drop-shadow filter and image contents, turned into state on
// the view's own layer, its container's layer and auxiliary layers this module keeps. A snapshot of
// what shaped the layers last makes an unchanged application touch nothing.

#include "kiv-core/effects/effects.h"
#include "kiv-core/style/style.h"
#include "kiv-host/layer/layer.h"
#include "kiv-platform-macos/image/picture.h"
#include "kiv-platform-macos/visual/visual.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_platform_macos::view {
class KivView;
struct ViewState;
}  // namespace kiv_platform_macos::view

namespace kiv_platform_macos::decor {

// What the node's own layer shows besides the decoration.
enum class ContentMode : uint8_t { Plain = 0, Drawn = 1, Image = 2, Scroll = 3 };

// Stacking of the decoration's layers inside the node's layer.
constexpr double Z_FILL = -1024;
constexpr double Z_IMAGE = -1023.5;
constexpr double Z_BORDER_BEHIND = -1023;
constexpr double Z_BORDER_OVER = 1024;

struct OutlineStyle {
    float width = 0;
    kiv_core::style::Color color;
    float offset = 0;
    uint8_t style = 0;
    bool operator==(const OutlineStyle&) const = default;
};

// Everything that decides the decoration's geometry.
struct Shape {
    std::optional<kiv_core::style::Color> tint;
    std::optional<kiv_core::style::Color> glass_tint;
    OutlineStyle outline;
    float width = 0, height = 0;
    std::array<float, 4> border_widths{};
    kiv_core::effects::SharedEffects effects;
    kiv_core::style::CornerRadii radii;  // fitted to the size
    bool clips = false;
    bool uniform_colors = false;
    bool borders_visible = false;
    bool shader_in_place = false;
    uint8_t border_style = 0;
    uint8_t glass = 0;
    std::optional<kiv_core::effects::MacOsBackdrop> backdrop;
    ContentMode mode = ContentMode::Plain;

    bool operator==(const Shape& o) const;
};

// The colours the layers show: borders top, right, bottom, left and the background.
struct Colors {
    std::array<kiv_core::style::Color, 4> borders{};
    kiv_core::style::Color background;
    bool operator==(const Colors&) const = default;
};

class Decor {
public:
    std::vector<std::shared_ptr<kiv_host::layer::ShapeLayer>> sides;
    std::optional<Colors> colors;
    kiv_core::style::ObjectPosition position;
    std::optional<image::Picture> picture;
    float picture_width = 0, picture_height = 0;
    std::shared_ptr<kiv_host::layer::ShapeLayer> fill;
    std::shared_ptr<kiv_host::layer::ShapeLayer> border;
    std::shared_ptr<kiv_host::layer::ShapeLayer> clip;
    std::shared_ptr<kiv_host::layer::Layer> image;
    std::shared_ptr<kiv_host::layer::Layer> contents;
    kiv_core::style::Color tint_color;
    std::shared_ptr<kiv_host::layer::Layer> tint;
    std::unique_ptr<Shape> shape;
    bool children_hidden = false;
    uint8_t resize = 0;  // how image contents fit the box (cover, contain, fill, none, scale-down)
    kiv_core::effects::BlendMode blend = kiv_core::effects::BlendMode::Normal;
    // The effect layers (shadows, gradients, outline, dimming, backdrop, mask image); only while the
    // style has any.
    std::unique_ptr<visual::Visual> visual;

    // Rebuilds the auxiliary layers and the layers' geometry from a snapshot.
    void shape_layers(const view::ViewState& state, view::KivView& view, kiv_host::layer::Layer& layer,
                      kiv_host::layer::Layer* container, const Shape& snapshot);
    void set_background(kiv_host::layer::Layer& layer, kiv_core::style::Color color);
    void set_border_colors(kiv_host::layer::Layer& layer, kiv_host::layer::Layer* container,
                           const kiv_core::style::Borders& borders);

    // Image contents: the container (made on first use), fitting, showing, and a new picture (with its
    // size in points) faded in over `fade` seconds.
    kiv_host::layer::Layer& image_layer();
    void fit_contents();
    void show_contents();
    void set_image(std::optional<std::pair<image::Picture, std::pair<float, float>>> picture, double fade,
                   double now = 0);
    // Shows frame `index` of the picture (an animation's step).
    void show_frame(size_t index);
};

// The decoration of one node view; cheap when nothing changed.
void apply(view::KivView& view);
// Hides or shows a node view's children (an empty mask on its container).
void hide_children(view::KivView& view, bool hide);
// The dash pattern and cap of a stroked border: none (solid), [3w, 3w] (dashed), [0.001w, 2w] round (dotted).
void set_dashes(kiv_host::layer::ShapeLayer& layer, uint8_t style, float width);
ContentMode content_mode(const view::KivView& view);
// The view's decoration, made on first use.
Decor& decor_of(view::KivView& view);
// Whether the style casts a shadow around its box: a drop-shadow filter with a blur and a visible
// colour, or an outer box shadow with a visible colour.
bool casts_shadow(const kiv_core::style::ViewStyle& style);

}  // namespace kiv_platform_macos::decor
