// A native kiv application: a root component, handed to the platform with run_native.
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/root.h"
#include "kiv_macos_app/root/native_root.h"

using namespace kiv_core::element;

struct Hello {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "hello::Hello";
    static builder::ElNode view(Props&, uint32_t) {
        return builder::View()
            .app_class("flex-1 flex-col items-center justify-center gap-2 bg-[#ffffff]")
            .child(builder::Text("Hello from C++").app_class("text-2xl text-[#111827]"))
            .child(builder::Text("a root component, run by run_native").app_class("text-sm text-[#6b7280]"));
    }
};

int main(int argc, char** argv) {
    auto root = component::Root::of<Hello>([] { return Hello::Props{}; });
    root.set_main_window_json(R"({"defaultSize": {"width": 480, "height": 320}})");
    return kiv_platform_macos::app::run_native(std::move(root), {argv, argv + argc});
}
