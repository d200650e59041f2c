#pragma once
// The node-style standard library a script runtime gets: which specifiers belong to it, and the
// modules it serves itself ("url", "path", "zlib", "crypto", "buffer", "console"); the other
// standard names are native runtime modules the module table serves.

#include "kiv-js/web/js.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_js::standard {

// Exactly the standard names give themselves; everything else (prefixes, other cases) gives none.
std::optional<std::string> normalize(std::string_view specifier);
// Declares the module behind a canonical name, or fails with the exception pending.
JSModuleDef* load(JSContext* ctx, const std::string& name);

// A saved own property of the global object: whether it was there, and its whole descriptor.
struct OwnProperty {
    bool present = false;
    int flags = 0;
    web::js::V value;
    web::js::V getter;
    web::js::V setter;
    std::string name;
};

// Puts the standard globals in place: `Buffer` with guarded allocation, the library's URL support
// without letting it replace the host's own web classes, and `process` and the crypto globals as
// accessors that set their group up on first use.
web::js::Result<void> install(JSContext* ctx);
web::js::Result<OwnProperty> own_property(JSContext* ctx, std::string_view name);
// Puts a saved property back exactly, or deletes the name when it was absent.
web::js::Result<void> restore(JSContext* ctx, const OwnProperty& saved);
// Whether the lazy group of `name` ("process", or "crypto"/"Crypto") still had to be set up; its
// accessors are gone afterwards either way.
web::js::Result<bool> take_lazy(JSContext* ctx, std::string_view name);
web::js::Result<void> init_process(JSContext* ctx);
web::js::Result<void> init_crypto(JSContext* ctx);
// `process.nextTick(callback, ...args)`: the call runs as an engine job, behind the reactions
// already queued.
JSValue next_tick(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv);

// Declares a native module with the given export names, filled by `init` when it is instantiated.
JSModuleDef* object_module(JSContext* ctx, const std::string& name, JSModuleInitFunc* init,
                           const std::vector<std::string>& names);

}  // namespace kiv_js::standard
