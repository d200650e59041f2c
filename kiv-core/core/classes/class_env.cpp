// The global inputs of class resolution: the class environment (dark, reduced motion, fine pointer,
// terminal, platform), the application's appearance choice and the utility-class theme, with the
// node selections that re-resolve exactly what depends on them.

#include "kiv-core/core/core.h"
#include "kiv-core/core/store/queries.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/engine.h"
#include "kiv-core/classes/theme.h"
#include "kiv-core/log/log.h"
#include "kiv-core/platform/environment.h"

namespace kiv_core::core {

namespace kc = kiv_core::classes;

void Core::apply_class_environment(uint64_t packed) {
    std::array<uint8_t, 5> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(packed >> (8 * i));
    std::array<uint8_t, 5> old = class_core.environment;
    if (bytes == old) return;
    class_core.environment = bytes;
    uint16_t mask = kc::dep::SCHEME | kc::dep::MOTION | kc::dep::POINTER | kc::dep::PLATFORM;
    if (bytes[0] == old[0]) mask &= uint16_t(~kc::dep::SCHEME);
    if (bytes[1] == old[1]) mask &= uint16_t(~kc::dep::MOTION);
    if (bytes[2] == old[2] && bytes[3] == old[3]) mask &= uint16_t(~kc::dep::POINTER);
    if (bytes[4] == old[4]) mask &= uint16_t(~kc::dep::PLATFORM);
    restyle_where(mask);
    for (auto [k, part] : parts_to_refresh())
        if (contains(k)) part_changed(k, part);
}

void Core::set_appearance(uint8_t appearance) {
    if (appearance == class_core.appearance) return;
    class_core.appearance = appearance;
    mount.push_back(mount::item::Appearance{appearance});
    bool dark = appearance == 0 ? class_core.system_dark : appearance != 1;
    uint64_t packed = 0;
    for (size_t i = 0; i < class_core.environment.size(); ++i)
        packed |= uint64_t(i == 0 ? uint8_t(dark) : class_core.environment[i]) << (8 * i);
    apply_class_environment(packed);
    // Components read dark from the environment record: it takes the same flag, so that class rules
    // and components never disagree about the appearance.
    platform::Environment environment =
        surroundings.environment ? *surroundings.environment : platform::Environment{};
    environment.dark = dark;
    apply_environment(std::move(environment));
}

void Core::set_class_theme(std::string_view json) {
    // The lenient reader takes a value that is not an object as an empty theme; here it would wipe
    // the theme in force, so it is refused like unreadable text and the old theme stays.
    size_t first = json.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && json[first] != '{') {
        log::warn("kiv_core::core::classes", "class theme: the theme is not an object");
        return;
    }
    auto read = kc::Theme::from_json_lenient(json);
    if (!read) {
        log::warn("kiv_core::core::classes", "class theme: {}", read.error().to_string());
        return;
    }
    for (const std::string& message : read->warnings)
        log::warn("kiv_core::core::classes", "class theme: {}, ignored", message);
    class_core.engine->set_theme(std::move(read->theme));
    for (Key k : nodes_with_class_text(kc::dep::ALL))
        if (contains(k)) set_classes(k, std::nullopt, std::nullopt);
    for (auto& [k, part, text] : part_class_strings())
        if (contains(k)) set_part_class(k, part, text);
}

std::vector<Key> Core::nodes_with_class_text(uint16_t mask) const {
    std::vector<Key> keys;
    for (Key k = 0, end = slot_end(); k < end; ++k) {
        // A compact raw text has no classes: it is passed over as it is, not made full.
        const Node* full = m_store.find_full(k);
        if (!full) continue;
        const Node& n = *full;
        if (!n.cls.class_names()) continue;
        if (mask != kc::dep::ALL && !(n.cls.classes && (n.cls.classes->deps & mask))) continue;
        keys.push_back(k);
    }
    return keys;
}

std::vector<std::tuple<Key, classes::Part, std::string>> Core::part_class_strings() const {
    std::vector<std::tuple<Key, classes::Part, std::string>> out;
    for (Key k = 0, end = slot_end(); k < end; ++k) {
        if (!contains(k) || !node(k).cls.parts) continue;
        const classes::NodeParts& parts = *node(k).cls.parts;
        for (const auto& [part, text] : parts.part_class_strings) {
            bool listed = std::any_of(parts.part_lists.begin(), parts.part_lists.end(),
                                      [&](const auto& e) { return e.first == part; });
            if (listed) out.emplace_back(k, part, text);
        }
    }
    return out;
}

std::vector<Key> images_to_repick(const Core& core, float before, float after) {
    auto repicks = [&](const std::optional<ops::ImageSource>& source) {
        return source && source->variant(before) != source->variant(after);
    };
    std::vector<Key> keys;
    for (Key k = 0, end = core.slot_end(); k < end; ++k) {
        if (!core.contains(k)) continue;
        const Node& n = core.node(k);
        if (n.kind == NodeKind::Image && n.image() &&
            (repicks(n.image()->source) || repicks(n.image()->placeholder)))
            keys.push_back(k);
    }
    return keys;
}

std::vector<std::pair<Key, classes::Part>> Core::parts_to_refresh() const {
    std::vector<std::pair<Key, classes::Part>> out;
    for (Key k = 0, end = slot_end(); k < end; ++k) {
        if (!contains(k) || !node(k).cls.parts) continue;
        for (const auto& entry : node(k).cls.parts->part_lists) out.emplace_back(k, entry.first);
    }
    return out;
}

}  // namespace kiv_core::core
