#pragma once
// The small modules through which a script application reaches what the embedding application and
// the platform offer beyond the element vocabulary: the embedding app's host object and its events
// ("kiv/host"), back presses ("kiv/android"), whether it runs on a phone ("kiv/mobile"), native
// modules and components the app registered ("kiv/native"), and the platform-specific elements
// (video, web view, input accessory view) or nothing where a platform has no such thing.
//
// Engine thread only. Listener lists are never borrowed while a listener runs: listeners may add
// and remove listeners while being notified.

extern "C" {
#include "quickjs.h"
}

#include "kiv-js/web/js.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv_js::platform_modules {

using web::js::Result;
using web::js::V;

struct BackListener {
    uint32_t id = 0;
    V listener;
};
struct HostListener {
    std::string name;
    uint32_t id = 0;
    V listener;
};

struct PlatformModules {
    std::vector<BackListener> back;
    std::vector<HostListener> host;
    std::vector<std::pair<std::string, V>> natives;
    // Shared by back and host listeners; ids are never reused.
    uint32_t next_id = 0;

    // Releases everything: back listeners, then the module cache, then host listeners.
    void free_all();
};

// --- makers of module values ---
JSValue make_host(JSContext* ctx);
JSValue make_back_handler(JSContext* ctx);
JSValue make_mobile_available(JSContext* ctx);
JSValue make_input_accessory_view(JSContext* ctx);
JSValue make_video(JSContext* ctx);
JSValue make_web_view(JSContext* ctx);

// --- script functions ---
JSValue js_head(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_native_module(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_native_component(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_host_available(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_add_host_listener(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_add_back_listener(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
// The root's handlers the engine calls.
JSValue js_on_back_press(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);
JSValue js_on_host_event(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// "on" followed by the name with its first character upper-cased when it is an ASCII lower-case
// letter ("press" gives "onPress").
std::string handler_name(std::string_view event);

}  // namespace kiv_js::platform_modules
