#pragma once
// The script console: `log`, `info`, `debug`, `warn` and `error`, each call one line of the logging
// facade under the target "js". Formatting happens only for lines the facade keeps, so a disabled
// level runs no `toString` or `toJSON` of its arguments.

#include "kiv-js/web/js.h"

#include <string>

namespace kiv_js::console {

// Defines the global `console`.
web::js::Result<void> install(JSContext* ctx);
// Appends the display form of one value; never fails.
void format_value(JSContext* ctx, JSValueConst value, std::string& out);
// Appends String(value), or nothing when that throws.
void push_coerced(JSContext* ctx, JSValueConst value, std::string& out);
// The module "console": its default export is the global `console`.
JSModuleDef* declare_module(JSContext* ctx);

}  // namespace kiv_js::console
