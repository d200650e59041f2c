#pragma once
// The module "path": Node's POSIX path functions (`join`, `resolve`, `normalize`, `relative`,
// `dirname`, `basename`, `extname`, `parse`, `format`, `isAbsolute`, `sep`, `delimiter`), with
// `posix` naming the module itself. Relative paths resolve against the process's working directory.

#include "kiv-js/web/js.h"

namespace kiv_js::standard::path {

JSModuleDef* declare_module(JSContext* ctx);

}  // namespace kiv_js::standard::path
