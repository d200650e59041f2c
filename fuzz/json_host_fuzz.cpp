// JSON text decoded through the JSON host into the values decoders read from outside: styles, text
// part styles, colours, geometry, images, lists, maps and the main window's options.
#include "kiv-core/color/js_value.h"
#include "kiv-core/desktop/window.h"
#include "kiv-core/element/asset/image_src_js.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/geometry/js_value.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace kiv_core;
using element::Json;
using element::json_host::from_json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    (void)from_json<element::builder::Style>(doc);
    (void)from_json<element::builder::TextPartStyle>(doc);
    (void)from_json<style::Color>(doc);
    (void)from_json<color::Hsla>(doc);
    (void)from_json<geometry::Bounds<geometry::Points>>(doc);
    (void)from_json<geometry::Edges<geometry::Points>>(doc);
    (void)from_json<geometry::DefiniteLength>(doc);
    (void)from_json<element::asset::ImageSrc>(doc);
    (void)from_json<std::vector<std::optional<double>>>(doc);
    (void)from_json<std::vector<std::string>>(doc);
    (void)from_json<std::map<std::string, std::string>>(doc);
    (void)from_json<std::vector<int32_t>>(doc);
    (void)from_json<uint64_t>(doc);
    (void)from_json<Json>(doc);
    (void)desktop::window::MainWindowOptions::from_json(doc);
    return 0;
}
