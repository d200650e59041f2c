// The built-in root certificates (roots/public_roots.pem), embedded by the assembler so that the
// compiler never sees them as source.

#include "kiv-core/fatal.h"
#include "kiv-core/runtime/io/io.h"

#include <string_view>

#ifndef KIV_PUBLIC_ROOTS
#error "KIV_PUBLIC_ROOTS names the PEM file of the built-in root certificates"
#endif

__asm__(".pushsection .rodata.kiv_public_roots,\"a\",@progbits\n"
        ".balign 16\n"
        "kiv_public_roots_begin:\n"
        ".incbin \"" KIV_PUBLIC_ROOTS "\"\n"
        "kiv_public_roots_end:\n"
        ".byte 0\n"
        ".popsection\n");

extern "C" const char kiv_public_roots_begin[];
extern "C" const char kiv_public_roots_end[];

namespace kiv_core::runtime::io {

std::shared_ptr<const TrustAnchors> public_roots() {
    static const std::shared_ptr<const TrustAnchors> roots = [] {
        auto read = TrustAnchors::from_pem(
            std::string_view(kiv_public_roots_begin, size_t(kiv_public_roots_end - kiv_public_roots_begin)));
        if (!read) kiv_core::fatal("the built-in root certificates cannot be read: " + read.error());
        return std::move(*read);
    }();
    return roots;
}

}  // namespace kiv_core::runtime::io
