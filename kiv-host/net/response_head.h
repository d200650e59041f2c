#pragma once
// The head of an HTTP response as the network reads it, one header line at a time in the order the
// server sent them: the status line, header fields (an obsolete folded line continues the field
// before it) and the blank line that ends the head. A status line starts the head afresh, since an
// interim response or a followed redirect comes before the final one.

#include "kiv-core/platform/http.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv_host::net {

class ResponseHeadReader {
public:
    enum class Line : uint8_t { Status, Field, End, Ignored };

    // Reads one line, with or without its line end.
    Line read(std::string_view raw);

    uint16_t status() const { return m_status; }
    const std::string& status_text() const { return m_status_text; }
    const kiv_core::platform::Headers& headers() const { return m_headers; }
    // Whether the head names a field `name` (compared without regard to ASCII case).
    bool has(std::string_view name) const;
    // The head read so far; the reader keeps its status and loses its fields.
    kiv_core::platform::HttpHead take();

private:
    uint16_t m_status = 0;
    std::string m_status_text;
    kiv_core::platform::Headers m_headers;
};

}  // namespace kiv_host::net
