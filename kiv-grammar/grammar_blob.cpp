// The packed grammars (see pack_grammars.py), embedded by the assembler so that the compiler never
// sees them as source.
#include <span>

#include "kiv-grammar/detail/blob.h"

#ifndef KIV_GRAMMAR_BLOB
#error "KIV_GRAMMAR_BLOB names the packed grammars"
#endif

__asm__(".pushsection .rodata.kiv_grammar_blob,\"a\",@progbits\n"
        ".balign 16\n"
        "kiv_grammar_blob_begin:\n"
        ".incbin \"" KIV_GRAMMAR_BLOB "\"\n"
        "kiv_grammar_blob_end:\n"
        ".byte 0\n"
        ".popsection\n");

extern "C" const unsigned char kiv_grammar_blob_begin[];
extern "C" const unsigned char kiv_grammar_blob_end[];

namespace kiv_grammar::detail {

std::span<const unsigned char> grammar_blob() {
    return {kiv_grammar_blob_begin, static_cast<size_t>(kiv_grammar_blob_end - kiv_grammar_blob_begin)};
}

}  // namespace kiv_grammar::detail
