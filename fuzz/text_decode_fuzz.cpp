// The text decoders on any bytes. The first byte chooses the encoding, fatal mode and the BOM
// treatment, the second the size of the chunks: decoding in chunks must give the same text (or
// the same refusal) as decoding in one, always as well-formed UTF-8, holding at most three bytes.
#include "kiv-core/encoding/codec.h"
#include "kiv-core/text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    using kiv_core::encoding::Decoder;
    using kiv_core::encoding::Encoding;
    const auto encoding = static_cast<Encoding>(data[0] & 3);
    const bool fatal = data[0] & 4;
    const bool ignore_bom = data[0] & 8;
    const size_t chunk = size_t(data[1] % 7) + 1;
    const std::span<const uint8_t> bytes(data + 2, size - 2);

    Decoder whole(encoding, fatal, ignore_bom);
    auto expected = whole.decode(bytes, false);
    if (expected && !kiv_core::text::is_valid_utf8(*expected)) std::abort();

    Decoder chunks(encoding, fatal, ignore_bom);
    std::string text;
    bool refused = false;
    for (size_t at = 0; at < bytes.size() && !refused; at += chunk) {
        auto part = chunks.decode(bytes.subspan(at, std::min(chunk, bytes.size() - at)), true);
        if (!part) refused = true;
        else text += *part;
        if (chunks.pending_size() > 3) std::abort();
    }
    if (!refused) {
        auto last = chunks.decode({}, false);
        if (!last) refused = true;
        else text += *last;
    }
    if (refused != !expected) std::abort();
    if (expected && text != *expected) std::abort();
    // The stream is over: the next one starts afresh, with its own byte-order mark.
    if (refused) return 0;
    auto again = chunks.decode(bytes, false);
    if (again.has_value() != expected.has_value() || (again && *again != *expected)) std::abort();
    return 0;
}
