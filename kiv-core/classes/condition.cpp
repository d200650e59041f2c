#include "kiv-core/classes/condition.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kiv_core::classes {

size_t hash_float(float value) {
    if (value == 0.0f) value = 0.0f;
    return std::hash<uint32_t>{}(std::bit_cast<uint32_t>(value));
}

size_t hash_value(const Key& key) {
    size_t h = std::hash<uint32_t>{}(uint32_t(key.code) << 8 | key.unit);
    h = hash_mix(h, std::hash<int64_t>{}(key.value));
    h = hash_mix(h, key.name ? std::hash<std::string>{}(*key.name) : 0x51);
    return h;
}

Rank Rank::from(Key key) {
    Rank rank;
    rank.m_keys.push_back(std::move(key));
    return rank;
}

void Rank::add(Key key) {
    auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    if (at != m_keys.end() && *at == key) return;
    m_keys.insert(at, std::move(key));
}

size_t hash_value(const Rank& rank) {
    size_t h = rank.keys().size();
    for (const Key& key : rank.keys()) h = hash_mix(h, hash_value(key));
    return h;
}

bool no_data(std::optional<std::string_view>, std::string_view) { return false; }

bool Condition::matches(const ClassEnv& env, const DataTest& data_test) const {
    if (dark && *dark != env.dark) return false;
    if (platform && *platform != env.platform) return false;
    if (fine_pointer && *fine_pointer != env.fine_pointer) return false;
    if (terminal && *terminal != env.terminal) return false;
    if (rtl && *rtl != env.rtl) return false;
    if (reduced_motion && *reduced_motion != env.reduced_motion) return false;
    if (min_width && !(env.width >= *min_width)) return false;
    if (max_width && !(env.width < *max_width)) return false;
    // A square viewport counts as portrait.
    if (landscape && *landscape != (env.width > env.height)) return false;
    if ((env.states & states) != states) return false;
    if ((env.states & not_states) != 0) return false;
    if (position != 0 && (position & env.position) == 0) return false;
    for (const std::string& name : data) {
        if (!data_test(std::nullopt, name)) return false;
    }
    if (group) {
        uint16_t have = env.group_states ? env.group_states(*group) : 0;
        if ((have & group_states) != group_states) return false;
        for (const std::string& name : group_data) {
            if (!data_test(std::string_view(*group), name)) return false;
        }
    }
    return true;
}

uint16_t Condition::deps() const {
    uint16_t bits = 0;
    if (dark) bits |= dep::SCHEME;
    if (min_width || max_width) bits |= dep::VIEWPORT_WIDTH;
    if (landscape) bits |= dep::VIEWPORT_WIDTH | dep::VIEWPORT_HEIGHT;
    if (rtl) bits |= dep::DIRECTION;
    if (states != 0 || not_states != 0) bits |= dep::STATES;
    if (group) bits |= dep::GROUP;
    if (position != 0) bits |= dep::POSITION;
    if (reduced_motion) bits |= dep::MOTION;
    if (fine_pointer || terminal) bits |= dep::POINTER;
    if (platform) bits |= dep::PLATFORM;
    if (!data.empty() || !group_data.empty()) bits |= dep::DATA;
    return bits;
}

size_t hash_value(const Condition& c) {
    auto opt_bool = [](const std::optional<bool>& b) -> size_t { return b ? (*b ? 2 : 1) : 0; };
    size_t h = 0;
    for (const auto& name : c.data) h = hash_mix(h, std::hash<std::string>{}(name));
    h = hash_mix(h, c.data.size());
    for (const auto& name : c.group_data) h = hash_mix(h, std::hash<std::string>{}(name));
    h = hash_mix(h, c.group_data.size());
    h = hash_mix(h, c.min_width ? hash_float(*c.min_width) : 0x11);
    h = hash_mix(h, c.max_width ? hash_float(*c.max_width) : 0x13);
    h = hash_mix(h, c.group ? std::hash<std::string>{}(*c.group) : 0x17);
    h = hash_mix(h, size_t(c.group_states) << 32 | size_t(c.states) << 16 | c.not_states);
    h = hash_mix(h, size_t(c.placeholder) | size_t(c.selection) << 1 | opt_bool(c.dark) << 2 |
                        opt_bool(c.landscape) << 4 | opt_bool(c.rtl) << 6 | opt_bool(c.reduced_motion) << 8 |
                        opt_bool(c.fine_pointer) << 10 | opt_bool(c.terminal) << 12 |
                        size_t(c.platform ? *c.platform + 1 : 0) << 16 | size_t(c.position) << 32);
    return h;
}

}  // namespace kiv_core::classes
