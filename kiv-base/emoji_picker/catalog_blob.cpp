// The built-in emoji table (see make_catalog.py), embedded by the assembler so that the compiler
// never sees it as source.
#include "kiv-base/emoji_picker/data.h"

#ifndef KIV_EMOJI_TABLE
#error "KIV_EMOJI_TABLE names the emoji table"
#endif

__asm__(".pushsection .rodata.kiv_emoji_table,\"a\",@progbits\n"
        ".balign 16\n"
        "kiv_emoji_table_begin:\n"
        ".incbin \"" KIV_EMOJI_TABLE "\"\n"
        "kiv_emoji_table_end:\n"
        ".byte 0\n"
        ".popsection\n");

extern "C" const char kiv_emoji_table_begin[];
extern "C" const char kiv_emoji_table_end[];

namespace kiv_base::emoji_picker::data {

std::string_view built_in_table() {
    return {kiv_emoji_table_begin, static_cast<size_t>(kiv_emoji_table_end - kiv_emoji_table_begin)};
}

}  // namespace kiv_base::emoji_picker::data
