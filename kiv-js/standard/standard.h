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

// Declares a native module with the given export names, filled by `init` when it is instantiated.
JSModuleDef* object_module(JSContext* ctx, const std::string& name, JSModuleInitFunc* init,
                           const std::vector<std::string>& names);

}  // namespace kiv_js::standard
