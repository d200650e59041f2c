#pragma once
// Payload records of node properties that are not values of their own elsewhere: JSON values with
// the system's equality, named props of hosted components, animated value references, list slots
// and splices, shader settings, overlay anchors and the like. Shared objects (style declaration
// lists, shader programs, follow targets, key bindings) travel behind shared handles and compare by
// identity.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv-core/effects/keywords.h"
#include "kiv-core/element/call.h"
#include "kiv-core/element/json.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/shader/values.h"

namespace kiv_core::style {
class StylePatch;
}
namespace kiv_core::shader {
class Program;
}
namespace kiv_core::keymap {
struct KeyBinding;
}
namespace kiv_core::element {
class FollowTarget;
}

namespace kiv_core::element::callback {
class CallbackHandle;
}

namespace kiv_core::ops {

using element::FollowTarget;

// A JSON value compared structurally (1 differs from 1.0; object keys in any order).
struct JsonValue {
    element::Json json;
    bool operator==(const JsonValue& o) const { return element::json_equal(json, o.json); }
};

// A reference to an animated value node: its id and generation.
struct AnimatedRef {
    uint32_t id = 0;
    uint32_t generation = 0;
    bool operator==(const AnimatedRef&) const = default;
};

// A "$" prop of a hosted component: its name (without the "$") and its JSON value, if any. A script
// function given as the value travels as the script host's handle on it instead (no JSON value);
// two are equal when they hold the same handle.
struct NamedValue {
    SharedString name;
    std::optional<JsonValue> value;
    std::shared_ptr<element::callback::CallbackHandle> function;
    bool operator==(const NamedValue&) const = default;
};

// A "$" prop bound to an animated value.
struct NamedAnimated {
    SharedString name;
    std::optional<AnimatedRef> value;
    bool operator==(const NamedAnimated&) const = default;
};

// A prop of a hosted native component set from native code: a static name and a shared object,
// compared by identity.
struct NamedObject {
    std::string_view name;
    std::optional<element::call::AnyValue> object;
    bool operator==(const NamedObject& o) const {
        if (name != o.name || object.has_value() != o.object.has_value()) return false;
        return !object || object->same_object(*o.object);
    }
};

// The declaration list of a state style: shared on clone, none when unset, and compared declaration
// by declaration, so that an element which rebuilds an equal list does not restyle its node.
struct StyleDecls {
    std::shared_ptr<const style::StylePatch> patch;

    StyleDecls() = default;
    StyleDecls(std::nullptr_t) {}
    StyleDecls(std::shared_ptr<const style::StylePatch> p) : patch(std::move(p)) {}

    explicit operator bool() const { return patch != nullptr; }
    const style::StylePatch* get() const { return patch.get(); }
    const style::StylePatch& operator*() const { return *patch; }
    const style::StylePatch* operator->() const { return patch.get(); }
    // The same list, or equal declarations in the same order; none equals only none.
    friend bool operator==(const StyleDecls& a, const StyleDecls& b);
};

// The key bindings a key map gives the root: shared on clone; equal when both are the same shared
// list (no comparison then) or hold equal bindings in the same order.
struct KeyBindingList {
    std::shared_ptr<const std::vector<keymap::KeyBinding>> bindings;

    KeyBindingList() = default;
    KeyBindingList(std::shared_ptr<const std::vector<keymap::KeyBinding>> b) : bindings(std::move(b)) {}

    // No bindings at all counts as the empty list.
    size_t size() const;
    friend bool operator==(const KeyBindingList& a, const KeyBindingList& b);
};

using shader::NamedUniform;
using shader::ShaderProgress;
using shader::ShaderUniforms;

// The scrollbar of a list: the default one, hidden, or a custom one described by a JSON object.
struct ScrollbarSetting {
    enum class Kind : uint8_t { Default, Hidden, Custom };
    Kind kind = Kind::Default;
    JsonValue custom;
    bool operator==(const ScrollbarSetting&) const = default;
};

// Which slot of a list a child fills: an item with its index, the header or the footer.
struct ListSlot {
    enum class Kind : uint32_t { Item = 0, Header = 1, Footer = 2, None = 3 };
    Kind kind = Kind::Item;
    uint32_t index = 0;
    bool operator==(const ListSlot&) const = default;
};

// A splice of a list's items: where, how many removed, how many inserted.
struct ListSplice {
    uint32_t start = 0;
    uint32_t removed = 0;
    uint32_t inserted = 0;
    bool operator==(const ListSplice&) const = default;
};

struct PanValues {
    std::optional<AnimatedRef> x;
    std::optional<AnimatedRef> y;
    bool operator==(const PanValues&) const = default;
};

struct TextRange {
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const TextRange&) const = default;
};

struct ContentOffsetValue {
    float x = 0, y = 0;
    bool operator==(const ContentOffsetValue&) const = default;
};

// The tooltip of a node: kind 0 none, 1 a node of the script runtime (value holds its id).
struct TooltipValue {
    uint32_t kind = 0;
    uint32_t node = 0;
    float value = 0;
    bool operator==(const TooltipValue&) const = default;
};

// What an overlay is anchored to: kind 0 nothing, 1 a node, 2 a point, 3 a rectangle, 4 the content of
// a node, 5 a node beside a second node (`beside`); 0, 4 and 5 are set by native components.
struct OverlayAnchor {
    uint8_t kind = 1;
    uint32_t node = 0;
    std::array<float, 4> values{};
    uint32_t beside = 0;
    bool operator==(const OverlayAnchor&) const = default;
};

struct HintDelayValue {
    uint64_t seconds = 0;
    uint32_t nanos = 0;
    bool operator==(const HintDelayValue&) const = default;
};

// What a web view shows when built natively: nothing, a text, or a text with a second text.
struct PageValue {
    uint8_t kind = 0;
    SharedString first;
    std::optional<SharedString> second;
    bool operator==(const PageValue&) const = default;
};

}  // namespace kiv_core::ops
