// The packed math fonts (see pack_fonts.py), embedded by the assembler so that the compiler never
// sees them as source.
#include "kiv-base/text_view/math/face.h"

#ifndef KIV_MATH_FONT_BLOB
#error "KIV_MATH_FONT_BLOB names the packed math fonts"
#endif

__asm__(".pushsection .rodata.kiv_math_font_blob,\"a\",@progbits\n"
        ".balign 16\n"
        "kiv_math_font_blob_begin:\n"
        ".incbin \"" KIV_MATH_FONT_BLOB "\"\n"
        "kiv_math_font_blob_end:\n"
        ".byte 0\n"
        ".popsection\n");

extern "C" const unsigned char kiv_math_font_blob_begin[];
extern "C" const unsigned char kiv_math_font_blob_end[];

namespace kiv_base::text_view::math::face {

std::span<const unsigned char> font_blob() {
    return {kiv_math_font_blob_begin, static_cast<size_t>(kiv_math_font_blob_end - kiv_math_font_blob_begin)};
}

}  // namespace kiv_base::text_view::math::face
