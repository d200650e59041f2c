#pragma once
// The module "url": the host's `URL` and `URLSearchParams`, and Node's `domainToASCII`,
// `domainToUnicode`, `fileURLToPath`, `pathToFileURL`, `format` and `urlToHttpOptions` over the
// system's one URL parser.

#include "kiv-js/web/js.h"

#include <string>
#include <string_view>

namespace kiv_js::standard::url {

JSModuleDef* declare_module(JSContext* ctx);

// The library conversions, for script and for tests.
std::string domain_to_ascii(std::string_view domain);
std::string domain_to_unicode(std::string_view domain);
// The file URL of an absolute path (a relative one is taken against the working directory).
std::string path_to_file_url(std::string_view path);

}  // namespace kiv_js::standard::url
