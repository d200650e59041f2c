#include "kiv-core/testing/recording_sink.h"

#include "kiv-core/mount/records.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/text/attributed.h"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

namespace kiv_core::testing {

namespace {

// Shortest form of a number: 10 rather than 10.000000.
std::string num(float v) { return fmt::format("{}", v); }

std::string events(const mount::EventSet& set) {
    std::string out;
    for (unsigned k = 0; k < ops::EVENT_KIND_COUNT; ++k) {
        auto kind = static_cast<ops::EventKind>(k);
        if (!set.has(kind)) continue;
        if (!out.empty()) out += ",";
        out += std::string(ops::debug_name(kind));
    }
    return out.empty() ? "none" : out;
}

}  // namespace

std::string describe(const mount::MountItem& item) {
    using namespace mount::item;
    std::string name(mount::item_name(item));
    return std::visit(
        [&](const auto& it) -> std::string {
            using T = std::decay_t<decltype(it)>;
            if constexpr (std::is_same_v<T, Order>) {
                std::string ids;
                for (uint32_t id : it.ids) ids += fmt::format(" #{}", id);
                return name + ids;
            } else if constexpr (std::is_same_v<T, Create>) {
                return fmt::format("Create #{} {} (class {})", it.id, it.tag, it.view_class);
            } else if constexpr (std::is_same_v<T, Insert>) {
                if (it.before)
                    return fmt::format("Insert #{} into #{} before #{}", it.child, it.parent, *it.before);
                return fmt::format("Insert #{} into #{}", it.child, it.parent);
            } else if constexpr (std::is_same_v<T, Frame>) {
                return fmt::format("Frame #{} {},{} {}x{}", it.id, num(it.x), num(it.y), num(it.width),
                                   num(it.height));
            } else if constexpr (std::is_same_v<T, Text>) {
                std::string text = it.text ? it.text->text : std::string();
                return fmt::format("Text #{} \"{}\" at {},{} {}x{}", it.id, text, num(it.rect.x),
                                   num(it.rect.y), num(it.rect.width), num(it.rect.height));
            } else if constexpr (std::is_same_v<T, Listeners>) {
                return fmt::format("Listeners #{} {}", it.id, events(it.events));
            } else if constexpr (std::is_same_v<T, ViewStyle>) {
                if (it.style && it.style->background_color.value != 0)
                    return fmt::format("ViewStyle #{} background {:08x}", it.id,
                                       it.style->background_color.value);
                return fmt::format("ViewStyle #{}", it.id);
            } else if constexpr (std::is_same_v<T, ViewProps>) {
                return fmt::format("ViewProps #{}{}", it.id, it.props && it.props->hidden ? " hidden" : "");
            } else if constexpr (std::is_same_v<T, ScrollContent>) {
                return fmt::format("ScrollContent #{} {}x{}", it.id, num(it.width), num(it.height));
            } else if constexpr (std::is_same_v<T, InputContent>) {
                return fmt::format("InputContent #{} {},{},{},{}", it.id, num(it.left), num(it.top),
                                   num(it.right), num(it.bottom));
            } else if constexpr (std::is_same_v<T, TrackStates> || std::is_same_v<T, TrackGroupStates>) {
                return fmt::format("{} #{} {:#x}", name, it.id, it.states);
            } else if constexpr (std::is_same_v<T, Refreshing>) {
                return fmt::format("Refreshing #{} {}", it.id, it.on);
            } else if constexpr (std::is_same_v<T, Command>) {
                return fmt::format("Command #{} {}", it.id, ops::debug_text(*it.command));
            } else if constexpr (std::is_same_v<T, ModalConfig>) {
                return fmt::format("ModalConfig #{} presenter #{}", it.id, it.presenter);
            } else if constexpr (std::is_same_v<T, RootDirection>) {
                return fmt::format("RootDirection {}", it.rtl ? "rtl" : "ltr");
            } else if constexpr (std::is_same_v<T, InputValue>) {
                return fmt::format("InputValue #{} \"{}\" edit {}", it.id, it.text, it.edits);
            } else if constexpr (std::is_same_v<T, Overflow>) {
                if (!it.area) return fmt::format("Overflow #{} none", it.id);
                return fmt::format("Overflow #{} {},{} {}x{}", it.id, num(it.area->x), num(it.area->y),
                                   num(it.area->width), num(it.area->height));
            } else if constexpr (std::is_same_v<T, ScrollBy>) {
                return fmt::format("ScrollBy #{} {},{}", it.id, num(it.dx), num(it.dy));
            } else if constexpr (requires { it.id; }) {
                return fmt::format("{} #{}", name, it.id);
            } else {
                return name;
            }
        },
        item);
}

std::string listing(const mount::MountBatch& batch) {
    std::string out;
    for (const auto& item : batch.items) out += describe(item) + "\n";
    return out;
}

std::string listing(const mount::MountBatch& batch, const std::vector<std::string_view>& names) {
    std::string out;
    for (const auto& item : batch.items)
        if (std::find(names.begin(), names.end(), mount::item_name(item)) != names.end())
            out += describe(item) + "\n";
    return out;
}

const mount::MountBatch& RecordingMountSink::last() const {
    static const mount::MountBatch empty;
    return m_batches.empty() ? empty : m_batches.back();
}

}  // namespace kiv_core::testing
