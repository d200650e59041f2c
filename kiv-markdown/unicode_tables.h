#pragma once
// Character tables the parser needs (generated into unicode_tables.cpp by gen_tables.py).
#include <cstddef>
#include <cstdint>

namespace kiv_markdown::detail {

struct NamedEntity {
  const char* name;  // without the '&' and ';', sorted by byte value
  const char* text;  // UTF-8
};
struct CodeRange {
  std::uint32_t first, last;
};
struct CaseFold {
  std::uint32_t code;
  const char* folded;  // UTF-8
};

extern const NamedEntity kNamedEntities[];
extern const std::size_t kNamedEntityCount;
extern const CodeRange kPunctuation[];
extern const std::size_t kPunctuationCount;
extern const CodeRange kSpaceSeparators[];
extern const std::size_t kSpaceSeparatorCount;
extern const CaseFold kCaseFolds[];
extern const std::size_t kCaseFoldCount;

}  // namespace kiv_markdown::detail
