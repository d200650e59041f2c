// The server's side of a WebSocket connection as the client reads it: frames of every opcode,
// fragments, control frames, lengths in all three forms and close payloads, arriving in pieces. The
// first byte sets the size of the pieces the rest is fed in.
#include "kiv-core/runtime/websocket/native/frames.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = size_t(data[0] % 64) + 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    kiv_core::runtime::websocket::native::FrameReader reader;
    while (!rest.empty()) {
        const size_t n = rest.size() < piece ? rest.size() : piece;
        reader.feed(rest.substr(0, n));
        rest.remove_prefix(n);
        for (;;) {
            auto next = reader.next();
            if (!next || !*next) break;
        }
    }
    return 0;
}
