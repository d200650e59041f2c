#pragma once
// The test a class rule makes against a node (its condition), the environment it is tested in, and
// the ranking keys that order rules. Shared by the class parser, the lowering of style refinements
// and the engine core.

#include "kiv-core/classes/state.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::classes {

// What, besides its own declarations, the outcome of a list depends on.
namespace dep {
inline constexpr uint16_t SCHEME = 0x0001;
inline constexpr uint16_t VIEWPORT_WIDTH = 0x0002;
inline constexpr uint16_t VIEWPORT_HEIGHT = 0x0004;
inline constexpr uint16_t DIRECTION = 0x0008;
inline constexpr uint16_t STATES = 0x0010;
inline constexpr uint16_t GROUP = 0x0020;
inline constexpr uint16_t POSITION = 0x0040;
inline constexpr uint16_t MOTION = 0x0080;
inline constexpr uint16_t TOKENS = 0x0100;
inline constexpr uint16_t CURRENT_COLOR = 0x0200;
inline constexpr uint16_t FONT_SIZE = 0x0400;
inline constexpr uint16_t DATA = 0x0800;
inline constexpr uint16_t POINTER = 0x1000;
inline constexpr uint16_t PLATFORM = 0x2000;
inline constexpr uint16_t ALL = 0xFFFF;
}  // namespace dep

// Position bits of a node among its element siblings.
namespace position {
inline constexpr uint8_t FIRST = 0x01;
inline constexpr uint8_t LAST = 0x02;
inline constexpr uint8_t ODD = 0x04;
inline constexpr uint8_t EVEN = 0x08;
inline constexpr uint8_t ONLY = 0x10;
}  // namespace position

// Combines hashes the way every hash of this subsystem does.
inline size_t hash_mix(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}
// Floats hash by value: 0 and -0 compare equal and so must hash alike.
size_t hash_float(float value);

// One ranking key, usually one per variant of a class.
struct Key {
    uint16_t code = 0;
    uint8_t unit = 0;  // width variants: 0 none, 1 pt, 2 px, 3 rem
    int64_t value = 0;
    std::optional<std::string> name;

    // Ordered by code, unit, value, then name (absent first, names by bytes).
    friend bool operator==(const Key&, const Key&) = default;
    friend std::strong_ordering operator<=>(const Key&, const Key&) = default;
};

size_t hash_value(const Key& key);

// A sorted, duplicate-free list of keys; the order of rules of equal importance.
class Rank {
public:
    Rank() = default;
    static Rank from(Key key);

    // Inserts at the sorted place; a key equal to one present is dropped.
    void add(Key key);
    const std::vector<Key>& keys() const { return m_keys; }
    bool empty() const { return m_keys.empty(); }

    // Key by key over the common length; on an equal prefix the shorter rank is smaller.
    friend bool operator==(const Rank&, const Rank&) = default;
    friend std::strong_ordering operator<=>(const Rank&, const Rank&) = default;

private:
    std::vector<Key> m_keys;
};

size_t hash_value(const Rank& rank);

// Answers whether a data attribute is set: on the node without a group name, on that group
// ancestor with one.
using DataTest = std::function<bool(std::optional<std::string_view> group, std::string_view name)>;
bool no_data(std::optional<std::string_view> group, std::string_view name);

// What the caller supplies for one node when conditions are tested.
struct ClassEnv {
    std::function<uint16_t(std::string_view group)> group_states;
    float width = 0;
    float height = 0;
    uint16_t states = 0;
    uint8_t position = 0;
    bool dark = false;
    bool reduced_motion = false;
    bool fine_pointer = false;
    bool terminal = false;
    bool rtl = false;
    uint8_t platform = 0;
};

// The test a rule's condition makes against a node.
struct Condition {
    std::vector<std::string> data;
    std::vector<std::string> group_data;
    std::optional<float> min_width;
    std::optional<float> max_width;
    std::optional<std::string> group;
    uint16_t group_states = 0;
    uint16_t states = 0;
    uint16_t not_states = 0;
    bool placeholder = false;
    bool selection = false;
    std::optional<bool> dark;
    std::optional<bool> landscape;
    std::optional<bool> rtl;
    std::optional<bool> reduced_motion;
    std::optional<bool> fine_pointer;
    std::optional<bool> terminal;
    std::optional<uint8_t> platform;
    uint8_t position = 0;

    bool matches(const ClassEnv& env, const DataTest& data_test) const;
    // The dependency bits this condition gives a list.
    uint16_t deps() const;

    friend bool operator==(const Condition&, const Condition&) = default;
};

size_t hash_value(const Condition& condition);

}  // namespace kiv_core::classes
