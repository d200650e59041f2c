#include "kiv-js/standard/standard.h"

#include "kiv-js/console/console.h"
#include "kiv-js/modules/loader.h"
#include "kiv-js/standard/buffer.h"
#include "kiv-js/standard/path.h"
#include "kiv-js/standard/url.h"
#include "kiv-js/standard/zlib.h"

#include <array>

namespace kiv_js::standard {

namespace {

constexpr std::array<std::string_view, 11> STANDARD_NAMES{
    "os", "net", "url", "path", "zlib", "buffer", "crypto", "console", "process", "websocket", "fs/promises"};

}  // namespace

std::optional<std::string> normalize(std::string_view specifier) {
    for (std::string_view name : STANDARD_NAMES)
        if (name == specifier) return std::string(name);
    return std::nullopt;
}

JSModuleDef* object_module(JSContext* ctx, const std::string& name, JSModuleInitFunc* init,
                           const std::vector<std::string>& names) {
    JSModuleDef* m = JS_NewCModule(ctx, name.c_str(), init);
    if (!m) return nullptr;
    for (const std::string& n : names)
        if (JS_AddModuleExport(ctx, m, n.c_str()) < 0) return nullptr;
    return m;
}

JSModuleDef* load(JSContext* ctx, const std::string& name) {
    if (name == "console") return console::declare_module(ctx);
    if (name == "zlib") return zlib::declare_module(ctx);
    if (name == "crypto") {
        if (!init_crypto(ctx)) return nullptr;
        return zlib::declare_crypto_module(ctx);
    }
    if (name == "url") return url::declare_module(ctx);
    if (name == "buffer") return buffer::declare_module(ctx);
    if (name == "path") return path::declare_module(ctx);
    web::js::reference_error(ctx, modules::cannot_load(name));
    return nullptr;
}

}  // namespace kiv_js::standard
