#include "kiv-core/mount/item.h"

#include <type_traits>

namespace kiv_core::mount {

namespace {
constexpr std::string_view NAMES[MOUNT_ITEM_COUNT] = {"Order",
                                                      "Create",
                                                      "TrackStates",
                                                      "TrackGroupStates",
                                                      "Insert",
                                                      "Remove",
                                                      "Delete",
                                                      "Frame",
                                                      "Overflow",
                                                      "ViewStyle",
                                                      "Text",
                                                      "Listeners",
                                                      "Image",
                                                      "ScrollConfig",
                                                      "ScrollContent",
                                                      "ScrollBy",
                                                      "RootDirection",
                                                      "Appearance",
                                                      "Keymap",
                                                      "Sticky",
                                                      "ScrollBehavior",
                                                      "Refreshing",
                                                      "Drawing",
                                                      "ShaderLayer",
                                                      "ShaderTransition",
                                                      "NavShader",
                                                      "ShaderInput",
                                                      "AnimatedBindings",
                                                      "Gestures",
                                                      "ViewProps",
                                                      "AccessibilityLabel",
                                                      "LayoutAnimation",
                                                      "Animation",
                                                      "InputConfig",
                                                      "InputValue",
                                                      "InputContent",
                                                      "ScreenConfig",
                                                      "NativeProps",
                                                      "ModalConfig",
                                                      "NativeComponent",
                                                      "NativeComponentData",
                                                      "NativeComponentProps",
                                                      "Command"};

template <typename T>
concept HasId = requires(const T& t) {
    t.id;
};
}  // namespace

MountItem::MountItem(const MountItem& other) = default;
MountItem::MountItem(MountItem&& other) noexcept = default;
MountItem& MountItem::operator=(const MountItem& other) = default;
MountItem& MountItem::operator=(MountItem&& other) noexcept = default;
MountItem::~MountItem() = default;

std::string_view item_name(const MountItem& item) { return NAMES[item.index()]; }

std::optional<uint32_t> item_node(const MountItem& item) {
    return std::visit(
        [](const auto& it) -> std::optional<uint32_t> {
            using T = std::decay_t<decltype(it)>;
            if constexpr (std::is_same_v<T, item::Insert>)
                return it.child;
            else if constexpr (HasId<T>)
                return it.id;
            else
                return std::nullopt;
        },
        item);
}

void reserve_more(std::vector<MountItem>& items, size_t more) {
    if (items.capacity() - items.size() < more) items.reserve(items.size() + more);
}

}  // namespace kiv_core::mount
