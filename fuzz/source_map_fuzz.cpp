// Source maps as scripts ship them: the JSON document, its mappings decoded line by line, a base64
// VLQ segment read on its own, and the map at work rewriting an error text's positions (where a
// token may name a source the map does not list, and a position may lie past every line).
#include "kiv-engine/symbolicate/source_map.h"
#include "kiv-engine/symbolicate/symbolicator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kiv_engine::symbolicate::decode_vlq(text);
    auto map = kiv_engine::symbolicate::SourceMap::parse(text);
    if (!map) return 0;
    (void)map->lines();
    kiv_engine::symbolicate::Symbolicator symbolicator(std::make_shared<const std::string>(text));
    (void)symbolicator.rewrite(
        "Error: x\n    at f (bundle.js:1:1)\n    at g (bundle.js:2:30)\n    at bundle.js:4294967296:9\n"
        "at h (bundle.js:3:18446744073709551617) bundle.js:0:0 bundle.js:1:");
    return 0;
}
