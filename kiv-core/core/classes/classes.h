#pragma once
// Utility classes on the nodes of the store: what a node keeps of its class text, class lists,
// state styles and part classes, and what the core keeps for restyling them (the class engine, the
// class environment, press and focus records and the queues the commit takes). The resolution
// itself is `Core::resolve_classes`; who is restyled when is `restyle.cpp`; the global inputs are
// `class_env.cpp`.
//
// Inside `kiv_core::core` the name `classes` is this namespace; the class engine's namespace is
// always spelled out as `kiv_core::classes`.

#include "kiv-core/style/color.h"
#include "kiv-core/style/font.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::classes {
struct ClassList;
struct ClassProps;
class ClassEngine;
}  // namespace kiv_core::classes
namespace kiv_core::style {
class StylePatch;
}
namespace kiv_core::ops {
struct AccessibilityState;
}

namespace kiv_core::core::classes {

class Resolutions;
struct AppliedRecords;

using Key = uint32_t;
using SharedList = std::shared_ptr<const kiv_core::classes::ClassList>;
using SharedPatch = std::shared_ptr<const style::StylePatch>;

// What a state style or a part class applies to: 0–10 are node states, whose styles become rules
// of the node's own list; 11 and 12 are parts of particular kinds, resolved on their own.
enum class Part : uint8_t {
    Active = 0,
    Hover = 1,
    Focus = 2,
    Disabled = 3,
    Selected = 4,
    Checked = 5,
    Indeterminate = 6,
    Expanded = 7,
    Pressed = 8,
    FocusWithin = 9,
    FocusVisible = 10,
    Header = 11,
    ListContent = 12,
};
inline constexpr uint8_t STATE_PARTS = 11;

// The state bit a state part requires, and the rank key the class parser gives that state's variant.
uint16_t part_state(Part part);
uint16_t part_rank_code(Part part);

// The node's class text in its two parts.
struct ClassNames {
    std::vector<std::string> names;
    std::string app_class;
};

// State styles, part classes and part styles of one node.
struct NodeParts {
    std::vector<std::pair<Part, SharedPatch>> part_styles;
    std::vector<std::pair<Part, SharedList>> part_lists;
    // The strings the part lists were made from, so that a theme change can parse them again.
    std::vector<std::pair<Part, std::string>> part_class_strings;
    SharedList own_list;
    std::array<SharedPatch, STATE_PARTS> state_styles;
    SharedList state_list;
};

// The text colour a patch sets, if any (the last one wins).
std::optional<style::Color> inline_color(const style::StylePatch& patch);
// The accessibility bits of the state set (selected, checked, indeterminate, expanded, pressed,
// busy, invalid).
uint16_t accessibility_states(const ops::AccessibilityState& state);

// A node's class-derived properties, shared by the nodes whose classes resolved to equal ones (the
// many rows of a list built by one function hold one record). One word wide: nodes are many and
// most hold none. Counted without atomics: the records live on the thread that owns the store.
class SharedProps {
public:
    SharedProps() = default;
    SharedProps(const SharedProps& other) noexcept;
    SharedProps(SharedProps&& other) noexcept : m_record(std::exchange(other.m_record, nullptr)) {}
    SharedProps& operator=(const SharedProps& other) noexcept;
    SharedProps& operator=(SharedProps&& other) noexcept;
    ~SharedProps() { reset(); }

    // A record of its own holding `props`.
    static SharedProps make(const kiv_core::classes::ClassProps& props);

    const kiv_core::classes::ClassProps* get() const;
    const kiv_core::classes::ClassProps* operator->() const { return get(); }
    const kiv_core::classes::ClassProps& operator*() const { return *get(); }
    explicit operator bool() const { return m_record != nullptr; }
    bool operator==(const SharedProps& other) const { return m_record == other.m_record; }
    void reset() noexcept;

private:
    struct Record;
    Record* m_record = nullptr;
};

// What one node keeps for class resolution and restyling.
struct NodeClasses {
    NodeClasses();
    NodeClasses(NodeClasses&&) noexcept;
    NodeClasses& operator=(NodeClasses&&) noexcept;
    ~NodeClasses();

    // The resolved rule list: the own list merged with the state-style list.
    SharedList classes;
    // The class names set on the node and the data tokens the platform projected onto it, in one
    // record: most nodes have neither and pay one pointer for both.
    struct Texts {
        std::optional<ClassNames> names;
        // Empty: none projected.
        std::vector<std::string> data;
    };
    std::unique_ptr<Texts> texts;
    std::unique_ptr<NodeParts> parts;
    // The class-derived properties of the last restyle; none when they were empty.
    SharedProps class_props;
    float ch = 8.0f;
    uint16_t states = 0;
    uint16_t projected_states = 0;
    // The current colour of the last restyle (`resolved_color()`): kept as a colour and a flag, which
    // packs with the flags below (every node holds these).
    style::Color resolved_color_value{};
    bool has_resolved_color : 1 = false;
    bool position_dependent_children : 1 = false;
    bool has_space : 1 = false;
    bool uses_ch : 1 = false;
    bool color_queued : 1 = false;
    bool pointer_auto : 1 = false;

    // The class names, or none while none were set.
    const ClassNames* class_names() const { return texts && texts->names ? &*texts->names : nullptr; }
    // The class names to change, made (empty) on first use.
    ClassNames& class_names_mut();
    // The projected data tokens, or none while none are.
    const std::vector<std::string>* data() const { return texts && !texts->data.empty() ? &texts->data : nullptr; }
    void set_data(std::vector<std::string> tokens);

    std::optional<style::Color> resolved_color() const {
        return has_resolved_color ? std::optional<style::Color>(resolved_color_value) : std::nullopt;
    }
    void set_resolved_color(std::optional<style::Color> color) {
        has_resolved_color = color.has_value();
        resolved_color_value = color.value_or(style::Color{});
    }
};

// The font a `ch` is measured in.
struct FontKey {
    std::optional<style::FontFamily> family;
    float size = 14.0f;
    uint16_t weight = 400;
    uint8_t style = 0;
    bool operator==(const FontKey&) const = default;
};
struct FontKeyHash {
    size_t operator()(const FontKey& key) const noexcept;
};

// A (slot, node id) pair, or none.
struct NodeRef {
    bool set = false;
    Key slot = 0;
    uint32_t id = 0;
};

// The core's share: the class engine, the global inputs of resolution, and the press, focus and
// queue records restyling keeps.
struct CoreClasses {
    CoreClasses();
    ~CoreClasses();

    std::unique_ptr<kiv_core::classes::ClassEngine> engine;
    // Dark, reduced motion, fine pointer, terminal, platform.
    std::array<uint8_t, 5> environment{0, 0, 0, 0, 0};
    // 0 follows the system, 1 light, anything else dark.
    uint8_t appearance = 0;
    bool system_dark = false;

    uint32_t ch_users = 0;
    std::vector<std::pair<Key, uint32_t>> ch_queue;
    std::unordered_map<FontKey, float, FontKeyHash> zero_advances;
    // Class resolutions shared by nodes that resolve alike (`resolutions.h`).
    std::unique_ptr<Resolutions> resolutions;

    bool held = false;
    uint32_t held_id = 0;
    bool cancelled = false;
    uint32_t cancelled_id = 0;
    NodeRef focus_record;
    bool focus_visible_wanted = false;
    bool focus_changed = false;
    bool focus_blurred = false;
    NodeRef focus_visible;
    std::vector<std::pair<Key, uint32_t>> projected_focus;
    bool pointer_focus = false;
    bool projected_report = false;

    std::vector<std::pair<Key, uint32_t>> color_queue;
    uint32_t pointer_none_count = 0;
    std::vector<Key> pointer_queue;
};

}  // namespace kiv_core::core::classes
