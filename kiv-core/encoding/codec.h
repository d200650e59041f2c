#pragma once
// The text codecs scripts reach through TextEncoder and TextDecoder: UTF-8 out, and four encodings
// in (UTF-8, UTF-16LE, UTF-16BE, windows-1252) under every label browsers accept for them, with
// byte-order marks, replacement or refusal of bad bytes, and decoding in chunks.
//
// Decoded text is UTF-8. A decoder keeps at most three bytes between chunks (the start of a
// character or of a byte-order mark), so streaming costs no memory beyond each chunk's own text.

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv_core::encoding {

enum class Encoding : uint8_t { Utf8, Utf16Le, Utf16Be, Windows1252 };

// The encoding a label names: ASCII whitespace around it is ignored and letters in any case match;
// none for a label of another encoding or of none.
std::optional<Encoding> encoding_for_label(std::string_view label);
// "utf-8", "utf-16le", "utf-16be" or "windows-1252".
std::string_view encoding_name(Encoding encoding);

// Bytes that are not text in the encoding, met by a decoder in fatal mode.
struct InvalidBytes {};

// One stream of bytes turned into text, in one chunk or many.
class Decoder {
public:
    explicit Decoder(Encoding encoding = Encoding::Utf8, bool fatal = false, bool ignore_bom = false)
        : m_encoding(encoding), m_fatal(fatal), m_ignore_bom(ignore_bom) {}

    // The text of `bytes` after what earlier chunks left pending. With `stream`, an incomplete
    // character (or byte-order mark) at the end waits for the next chunk; without it the stream
    // ends here and the decoder starts afresh next time, also after a failure.
    tl::expected<std::string, InvalidBytes> decode(std::span<const uint8_t> bytes, bool stream);

    Encoding encoding() const { return m_encoding; }
    bool fatal() const { return m_fatal; }
    bool ignore_bom() const { return m_ignore_bom; }
    // Bytes held back for the next chunk (at most three).
    size_t pending_size() const { return m_pending_size; }

private:
    Encoding m_encoding;
    bool m_fatal;
    bool m_ignore_bom;
    bool m_bom_seen = false;
    uint8_t m_pending[3] = {};
    uint8_t m_pending_size = 0;
};

// What `encode_into` wrote: UTF-16 code units of the source consumed and bytes written.
struct EncodeIntoResult {
    uint64_t read = 0;
    uint64_t written = 0;
};

// Writes the characters of UTF-8 `text` into `destination` for as long as each whole character
// fits; no character is ever split.
EncodeIntoResult encode_into(std::string_view text, std::span<uint8_t> destination);

}  // namespace kiv_core::encoding
