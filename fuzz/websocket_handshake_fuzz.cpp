// The server's answer to the opening handshake, then the first frames after it, as the client reads
// them. The first byte sets the size of the pieces the answer arrives in.
#include "kiv-core/runtime/websocket/native/frames.h"
#include "kiv-core/runtime/websocket/native/handshake.h"
#include "kiv-core/url/url.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kiv_core::runtime::websocket::native;
    if (size == 0) return 0;
    static const kiv_core::url::Url url = *kiv_core::url::parse("ws://example.org:8080/chat?room=1");
    const size_t piece = size_t(data[0] % 64) + 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // The key of the seeds, so that answers carrying its accept value get past the check.
    ResponseReader answer(request_for(url, {{"sec-websocket-protocol", "chat, superchat"}}, "dGhlIHNhbXBsZSBub25jZQ=="));
    while (!rest.empty()) {
        const size_t n = rest.size() < piece ? rest.size() : piece;
        auto accepted = answer.feed(rest.substr(0, n));
        rest.remove_prefix(n);
        if (!accepted) return 0;
        if (*accepted) {
            FrameReader reader;
            reader.feed(answer.take_rest());
            reader.feed(rest);
            for (;;) {
                auto next = reader.next();
                if (!next || !*next) break;
            }
            return 0;
        }
    }
    return 0;
}
