#pragma once
// Native components: views an embedding application draws itself and registers under a name, so that
// a node naming the component shows it. The framework only calls them; the application implements
// `NativeComponent` and fills the table its components hook is handed before the main surface is made.

#include "kiv-core/element/json.h"
#include "kiv-core/web_resource/web_resource.h"
#include "kiv-engine/driver/control.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_platform_macos::view {
class NativeView;
}

namespace kiv_platform_macos::native {

// What a component is made with: the engine it talks to and the node it serves.
struct ComponentContext {
    kiv_engine::driver::EngineControl control;
    uint32_t node = 0;
};

class NativeComponent {
public:
    virtual ~NativeComponent() = default;
    // The view that shows the component; hosted inside its node's view.
    virtual std::shared_ptr<view::NativeView> view() = 0;
    // A prop set (a value) or removed (none).
    virtual void set_prop(std::string_view name, const std::optional<kiv_core::element::Json>& value) = 0;
    virtual void command(std::string_view name, const kiv_core::element::Json& args) = 0;
    // Values an animation drives, delivered every frame they change.
    virtual void set_animated_number(std::string_view name, double value) = 0;
    virtual void set_animated_color(std::string_view name, uint32_t color) = 0;
};

using Factory = std::shared_ptr<const std::function<std::unique_ptr<NativeComponent>(ComponentContext)>>;
using Registry = std::map<std::string, Factory, std::less<>>;
// The names a node asked for that no component is registered under, each reported once.
using Warned = std::set<std::string, std::less<>>;

}  // namespace kiv_platform_macos::native

namespace kiv_platform_macos::view {

// The table an application's components hook fills: its native components by name, and the URL
// schemes it serves to the web views that name them.
struct NativeViewTable {
    native::Registry components;
    std::vector<kiv_core::web_resource::WebUrlScheme> web_schemes;

    // Serves the loads of `scheme` (lower case) in the web views whose URL schemes name it; a later
    // handler for the name replaces the earlier one.
    void serve(std::string scheme, kiv_core::web_resource::SchemeHandler handler) {
        std::erase_if(web_schemes, [&](const auto& s) { return std::string_view(s.scheme) == scheme; });
        web_schemes.push_back({kiv_core::element::SharedString(scheme),
                               std::make_shared<const kiv_core::web_resource::SchemeHandler>(std::move(handler))});
    }

    // Registers `factory` under `name`; a later registration of the name replaces it.
    void add(std::string name, std::function<std::unique_ptr<native::NativeComponent>(native::ComponentContext)> factory) {
        components[std::move(name)] = std::make_shared<const decltype(factory)>(std::move(factory));
    }
};

}  // namespace kiv_platform_macos::view
