#pragma once
// The web classes `TextEncoder` and `TextDecoder` over the system's text codecs, and the label and
// option reading that the text streams share with them.

#include "kiv-js/web/mod.h"

#include "kiv-core/encoding/codec.h"

#include <span>
#include <string>

namespace kiv_js::web::encoding {

std::span<const Spec> classes();

// The native data of a TextEncoder: it has none.
class Encoder final : public Object {
public:
    void trace(const std::function<void(JSValueConst)>&) const override {}
};

// The native data of a TextDecoder: the stream state of its codec.
class Decoder final : public Object {
public:
    explicit Decoder(kiv_core::encoding::Decoder codec) : state(codec) {}
    kiv_core::encoding::Decoder state;

    // The text of the bytes after what earlier chunks left; a refusal only in fatal mode (the caller
    // throws the error of its choice).
    tl::expected<std::string, kiv_core::encoding::InvalidBytes> decode(std::span<const uint8_t> bytes, bool stream) {
        return state.decode(bytes, stream);
    }
    void trace(const std::function<void(JSValueConst)>&) const override {}
};

// A fresh decoder state from a label and an options value as a TextDecoder constructor reads them;
// failure with the RangeError or TypeError pending.
js::Result<kiv_core::encoding::Decoder> decoder_options(JSContext* ctx, JSValueConst label, JSValueConst options);

}  // namespace kiv_js::web::encoding
