#pragma once
// A node view's layer effects beyond the decoration itself: outer and inset box shadows, background
// gradients, the outline, brightness dimming, a backdrop (blurred material or plain blur), the mask
// image and the blend mode. Every layer is made when the style first asks for it, reused while it
// does, and removed as soon as it stops asking.

#include "kiv-core/effects/effects.h"
#include "kiv-core/style/style.h"
#include "kiv-host/canvas/path.h"
#include "kiv-host/layer/layer.h"

#include <memory>
#include <optional>
#include <vector>

namespace kiv_platform_macos::visual {

using ShapeLayers = std::vector<std::shared_ptr<kiv_host::layer::ShapeLayer>>;

// Stacking inside the node's layer.
constexpr double Z_OUTER_SHADOWS = -2048;
constexpr double Z_BACKDROP = -1024.5;
constexpr double Z_GRADIENTS = -1023.75;
constexpr double Z_INSET_SHADOWS = -1023.5;
constexpr double Z_OUTLINE = 2048;
constexpr double Z_DIM = 2049;

// What every backdrop layer is named, so that it is never taken for content of the node.
inline constexpr const char* BACKDROP_NAME = "kiv.backdrop";

enum class BackdropKind : uint8_t { Glass = 0, Material = 1, PlainBlur = 2 };

// The blur a material uses when the style gives none of its own, in points.
constexpr float MATERIAL_BLUR = 30;

struct Backdrop {
    std::optional<kiv_core::style::Color> tint;  // the glass tint applied last
    std::shared_ptr<kiv_host::layer::Layer> view;
    uint8_t blending = 1;  // as passed on: 1 within the window, 0 behind it
    uint8_t state = 1;
    uint8_t material = 6;  // the material value, not the style's index
    BackdropKind kind = BackdropKind::Material;
    uint8_t glass_style = 0;
    float radius = 0;  // the blur drawn behind the layer
};

struct ShadowGroup {
    std::shared_ptr<kiv_host::layer::Layer> container;
    ShapeLayers layers;
};

class Visual {
public:
    std::vector<std::shared_ptr<kiv_host::layer::GradientLayer>> gradients;
    std::optional<ShadowGroup> outer;
    std::optional<ShadowGroup> inset;
    std::optional<Backdrop> backdrop;
    std::shared_ptr<kiv_host::layer::ShapeLayer> outline;
    std::shared_ptr<kiv_host::layer::Layer> dim;
    std::shared_ptr<kiv_host::layer::GradientLayer> mask;
    // The clip mask the decoration put on the node layer, carried into the layer's clip path while a
    // mask image takes the mask slot, so that both cut the view.
    bool clip_carried = false;

    Visual() = default;
    Visual(Visual&&) = default;
    Visual& operator=(Visual&&) = default;
    ~Visual();

    // Brings every effect layer in line with the style. `drawn`: the layer draws its own text or
    // canvas content; `opaque`: the box has a visible outer shadow over a fully opaque background.
    void apply(kiv_host::layer::Layer& layer, const kiv_core::style::ViewStyle& style,
               const kiv_host::geometry::Rect& bounds, const kiv_core::style::CornerRadii& radii, bool drawn,
               bool opaque);
    // Whether it holds any layer.
    bool empty() const;

private:
    void apply_outer(kiv_host::layer::Layer& layer, const std::vector<kiv_core::effects::BoxShadow>& shadows,
                     const kiv_host::geometry::Rect& bounds, const kiv_core::style::CornerRadii& radii, bool opaque);
    void apply_inset(kiv_host::layer::Layer& layer, const kiv_core::style::ViewStyle& style,
                     const std::vector<kiv_core::effects::BoxShadow>& shadows, const kiv_host::geometry::Rect& bounds,
                     const kiv_core::style::CornerRadii& radii);
    void apply_gradients(kiv_host::layer::Layer& layer, const kiv_core::style::ViewStyle& style,
                         const kiv_host::geometry::Rect& bounds, const kiv_core::style::CornerRadii& radii,
                         bool drawn);
    void apply_outline(kiv_host::layer::Layer& layer, const kiv_core::style::ViewStyle& style,
                       const kiv_host::geometry::Rect& bounds, const kiv_core::style::CornerRadii& radii);
    void apply_dim(kiv_host::layer::Layer& layer, const kiv_core::style::ViewStyle& style,
                   const kiv_host::geometry::Rect& bounds, const kiv_core::style::CornerRadii& radii);
    void apply_backdrop(kiv_host::layer::Layer& layer, const kiv_core::style::ViewStyle& style,
                        const kiv_host::geometry::Rect& bounds, const kiv_core::style::CornerRadii& radii);
    void apply_mask(kiv_host::layer::Layer& layer, const kiv_core::style::ViewStyle& style,
                    const kiv_host::geometry::Rect& bounds);
    void drop_backdrop();
};

// The node layer's compositing for a blend mode.
void set_blend(kiv_host::layer::Layer& layer, kiv_core::effects::BlendMode mode);
// Whether a layer is a backdrop this module made (its name is exactly the backdrop name).
bool is_backdrop(const kiv_host::layer::Layer& layer);
// The layer's mask when it is a shape layer; otherwise a new even-odd shape layer set as its mask.
std::shared_ptr<kiv_host::layer::ShapeLayer> mask_layer(kiv_host::layer::Layer& layer);
// Grows or shrinks the list (and the parent's sublayers) to `count` shape layers.
void resize(ShapeLayers& list, size_t count, kiv_host::layer::Layer& parent);
// Sets a shadow-casting shape layer: its path (even-odd) filled with the opaque colour, and a shadow
// from `shadow_path` in that colour with the colour's alpha as opacity, offset and half the blur as radius.
void cast(kiv_host::layer::ShapeLayer& layer, kiv_host::canvas::Path shadow_path, kiv_host::canvas::Path path,
          kiv_core::style::Color color, float blur, float dx, float dy);
// Configures a gradient layer from a style gradient over a box of that size.
void shape_gradient(kiv_host::layer::GradientLayer& layer, const kiv_core::effects::Gradient& gradient, float width,
                    float height);
// The material value a style material stands for.
uint8_t material_value(kiv_core::effects::MacOsBackdropMaterial material);
// How a material shows here, where the system's materials do not exist: a tint over the blur.
kiv_host::canvas::Color material_tint(uint8_t material);

}  // namespace kiv_platform_macos::visual
