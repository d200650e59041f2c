#pragma once
// What the engine tells the platform: every change of the native view tree is one `MountItem`, and
// the items of one commit travel together as a `MountBatch`, applied strictly in order on the main
// thread. Items carry node ids (never store keys). Boxed payloads are owned by the item; shared ones
// are reference-counted and may still be held by the engine.
//
// Items stay small: a first commit of a long list queues hundreds of thousands of them, and every
// slot of a batch is as wide as the widest item. Large or rare payloads (images, commands, layout
// animations, a text's resource loader) live out of line in boxes; the common items (create,
// insert, remove, frame, style, text and drawing handles) are a few words each.

#include "kiv-core/element/json.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/mount/box.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/image_source.h"
#include "kiv-core/ops/prop_types.h"
#include "kiv-core/ops/tag.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/style/style.h"
#include "kiv-core/time/time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace kiv_core::text {
class AttributedText;
class LaidOutText;
using TextLayout = std::shared_ptr<const LaidOutText>;
}
namespace kiv_core::canvas {
class Drawing;
}
namespace kiv_core::animation {
class AnimationOp;
}
namespace kiv_core::shader {
struct ShaderLayer;
}

namespace kiv_core::mount {

// Records whose full form belongs to the property families that fill them; the mount vocabulary only
// carries them.
struct ViewProps;
struct InputConfig;
struct ScreenConfig;
struct ModalConfig;
struct ScrollSettings;
struct Gestures;
struct StickyCell;
struct NativeProps;

// The events a view reports: kind k is bit k % 64 of word k / 64.
struct EventSet {
    std::array<uint64_t, 2> words{0, 0};

    bool has(ops::EventKind kind) const {
        auto k = static_cast<unsigned>(kind);
        return (words[k / 64] >> (k % 64)) & 1u;
    }
    void set(ops::EventKind kind, bool on) {
        auto k = static_cast<unsigned>(kind);
        uint64_t bit = uint64_t(1) << (k % 64);
        words[k / 64] = on ? (words[k / 64] | bit) : (words[k / 64] & ~bit);
    }
    bool empty() const { return words[0] == 0 && words[1] == 0; }
    bool operator==(const EventSet&) const = default;
};

struct FrameRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const FrameRect&) const = default;
};

// Reads a resource a text names (an attached image, a font) as bytes, or says why it cannot.
using ResourceLoader =
    std::shared_ptr<const std::function<std::optional<std::vector<uint8_t>>(std::string_view)>>;

namespace item {
using Id = uint32_t;

struct Order {
    std::vector<Id> ids;
};
// The view class follows the node kind; the tag is the one the node was made with, for the
// platform's drawing and input, which tell tags of one class apart.
struct Create {
    Id id = 0;
    uint8_t view_class = 0;
    ops::Tag tag = ops::Tag::View;
};
struct TrackStates {
    Id id = 0;
    uint16_t states = 0;
};
struct TrackGroupStates {
    Id id = 0;
    uint16_t states = 0;
};
struct Insert {
    std::optional<Id> before;
    Id parent = 0;
    Id child = 0;
};
struct Remove {
    Id id = 0;
};
struct Delete {
    Id id = 0;
};
struct Frame {
    float x = 0, y = 0, width = 0, height = 0;
    Id id = 0;
};
struct Overflow {
    std::optional<FrameRect> area;
    Id id = 0;
};
struct ViewStyle {
    std::shared_ptr<const style::ViewStyle> style;
    Id id = 0;
};
struct Text {
    std::shared_ptr<const text::AttributedText> text;
    // Set only where the text names resources outside the app's own assets.
    OptionalBox<ResourceLoader> loader;
    FrameRect rect;
    Id id = 0;
    // The layout the engine measured the text with, so that drawing shows the same lines.
    text::TextLayout layout;
};
struct Listeners {
    EventSet events;
    Id id = 0;
};
struct Image {
    std::optional<float> fade_duration;
    std::optional<style::Color> tint;
    Box<style::ObjectPosition> object_position;
    OptionalBox<ops::ImageSource> placeholder;
    OptionalBox<ops::ImageSource> source;
    float blur_radius = 0.0f;
    Id id = 0;
    uint8_t object_fit = 0;
};
struct ScrollConfig {
    std::optional<uint32_t> scroll_value;
    std::optional<uint32_t> pull_value;
    Id id = 0;
    bool horizontal = false;
    bool indicator = true;
    bool scrollbar = false;
    bool mirrored = false;
    uint8_t keyboard_dismiss = 0;
};
struct ScrollContent {
    float width = 0, height = 0;
    Id id = 0;
};
struct ScrollBy {
    Id id = 0;
    float dx = 0, dy = 0;
};
struct RootDirection {
    bool rtl = false;
};
struct Appearance {
    uint8_t appearance = 0;
};
struct Keymap {
    std::shared_ptr<const ops::KeyBindingList> keymap;
};
struct Sticky {
    std::shared_ptr<const std::vector<StickyCell>> cells;
    Id id = 0;
};
struct ScrollBehavior {
    std::shared_ptr<const ScrollSettings> settings;
    Id id = 0;
};
struct Refreshing {
    Id id = 0;
    bool on = false;
};
struct Drawing {
    std::shared_ptr<const canvas::Drawing> drawing;
    Id id = 0;
};
struct ShaderLayer {
    std::shared_ptr<const shader::ShaderLayer> layer;
    Id id = 0;
};
struct ShaderTransition {
    time::Duration length;
    Id id = 0;
};
struct NavShader {
    std::optional<std::pair<std::shared_ptr<const shader::ShaderLayer>, uint32_t>> shader;
    Id id = 0;
};
struct ShaderInput {
    Id id = 0;
};
struct AnimatedBindings {
    std::vector<style::LiveBinding> bindings;
    Id id = 0;
};
struct Gestures {
    std::shared_ptr<const mount::Gestures> gestures;
    Id id = 0;
};
struct ViewProps {
    std::shared_ptr<const mount::ViewProps> props;
    Id id = 0;
};
struct AccessibilityLabel {
    std::optional<element::SharedString> label;
    Id id = 0;
};
struct LayoutAnimation {
    OptionalBox<ops::LayoutAnimation> animation;
};
struct Animation {
    std::shared_ptr<const animation::AnimationOp> op;
};
struct InputConfig {
    std::shared_ptr<const mount::InputConfig> config;
    Id id = 0;
};
struct InputValue {
    std::string text;
    Id id = 0;
    uint32_t edits = 0;
};
struct InputContent {
    float left = 0, top = 0, right = 0, bottom = 0;
    Id id = 0;
};
struct ScreenConfig {
    std::shared_ptr<const mount::ScreenConfig> config;
    Id id = 0;
};
struct NativeProps {
    std::shared_ptr<const mount::NativeProps> props;
    Id id = 0;
};
struct ModalConfig {
    Id id = 0;
    Id presenter = 1;
    std::shared_ptr<const mount::ModalConfig> config;
};
struct NativeComponent {
    element::SharedString name;
    Id id = 0;
};
struct NativeComponentData {
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> buffers;
    Id id = 0;
};
struct NativeComponentProps {
    std::vector<std::pair<element::SharedString, std::optional<element::Json>>> props;
    Id id = 0;
};
struct Command {
    Box<ops::Command> command;
    Id id = 0;
};
}  // namespace item

// The 43 items, in their fixed order.
using MountItemVariant = std::variant<
    item::Order, item::Create, item::TrackStates, item::TrackGroupStates, item::Insert, item::Remove,
    item::Delete, item::Frame, item::Overflow, item::ViewStyle, item::Text, item::Listeners, item::Image,
    item::ScrollConfig, item::ScrollContent, item::ScrollBy, item::RootDirection, item::Appearance,
    item::Keymap, item::Sticky, item::ScrollBehavior, item::Refreshing, item::Drawing, item::ShaderLayer,
    item::ShaderTransition, item::NavShader, item::ShaderInput, item::AnimatedBindings, item::Gestures,
    item::ViewProps, item::AccessibilityLabel, item::LayoutAnimation, item::Animation, item::InputConfig,
    item::InputValue, item::InputContent, item::ScreenConfig, item::NativeProps, item::ModalConfig,
    item::NativeComponent, item::NativeComponentData, item::NativeComponentProps, item::Command>;

struct MountItem : MountItemVariant {
    using MountItemVariant::MountItemVariant;
    // Copying, moving and destroying are out of line: each visits all 43 alternatives, and inline
    // they were built again in every file that queues, hands on or keeps items.
    MountItem() = default;
    MountItem(const MountItem& other);
    MountItem(MountItem&& other) noexcept;
    MountItem& operator=(const MountItem& other);
    MountItem& operator=(MountItem&& other) noexcept;
    ~MountItem();
};

inline constexpr size_t MOUNT_ITEM_COUNT = 43;
static_assert(std::variant_size_v<MountItemVariant> == MOUNT_ITEM_COUNT);
// A payload that would widen every item goes into a box instead.
static_assert(sizeof(MountItem) <= 72, "a mount item grew: box the large payload");
// Growing a batch moves its items; an item that could throw on a move would be copied instead.
static_assert(std::is_nothrow_move_constructible_v<MountItem>);

// The variant name of an item ("Create", "Frame", ...).
std::string_view item_name(const MountItem& item);
// The node id an item is about, for the items that name one node.
std::optional<uint32_t> item_node(const MountItem& item);

// The items of one commit in the order they were queued.
struct MountBatch {
    std::vector<MountItem> items;
};

// Makes room for `more` items in one step. A batch that is about to take many items grows once to
// the size they need instead of doubling on the way, which holds the old and the new storage at
// the same time; a batch with room enough is left as it is.
void reserve_more(std::vector<MountItem>& items, size_t more);

}  // namespace kiv_core::mount
