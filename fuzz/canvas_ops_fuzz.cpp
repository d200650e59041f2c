// Recorded canvas op lists (JSON) decoded into drawings, and the decoded paths flattened for hit
// tests.
#include "kiv-core/canvas/hit/outline.h"
#include "kiv-core/js/canvas/decode.h"

#include "kiv-core/element/json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace kiv_core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = kiv_core::element::Json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) return 0;
    auto drawing = js::canvas::decode(js::host::JsonInput{&doc}, doc.is_array() ? doc.size() : 1);
    if (!drawing) {
        (void)js::canvas::type_error(drawing.error());
        return 0;
    }
    for (const auto& op : drawing->ops) {
        const auto* fill = std::get_if<canvas::op::Fill>(&op);
        if (!fill || !fill->path) continue;
        auto outline = canvas::hit::trace(*fill->path->ops, canvas::Affine2{}, [](const canvas::Num& n) { return n.value; });
        (void)outline.contains({1, 1}, false);
        (void)outline.stroke_contains({1, 1}, canvas::LineCap::Square, 2);
    }
    return 0;
}
