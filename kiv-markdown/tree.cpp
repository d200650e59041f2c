#include "kiv-markdown/markdown.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace kiv_markdown {

namespace {
const Extra kMarkdownNoExtra{};
constexpr std::string_view kMarkdownKindNames[] = {
    "root", "paragraph", "heading", "thematicBreak", "blockquote", "list", "listItem", "code",
    "html", "definition", "text", "emphasis", "strong", "delete", "inlineCode", "break", "link",
    "image", "linkReference", "imageReference", "footnoteDefinition", "footnoteReference", "table",
    "tableRow", "tableCell", "math", "inlineMath", "yaml", "toml", "mdxJsxFlowElement",
    "mdxJsxTextElement", "mdxFlowExpression", "mdxTextExpression"};
}  // namespace

std::string_view kind_name(Kind kind) { return kMarkdownKindNames[static_cast<std::size_t>(kind)]; }

namespace detail {

namespace {
constexpr std::size_t kMarkdownHugePage = std::size_t(2) << 20;
// A mapped block starts with a header that holds its size, so that a block may be larger than
// asked and be handed out again for any request it covers.
constexpr std::size_t kMarkdownBlockHeader = 64;
// Released blocks kept per thread for the next parse: a text read again and again as it grows (a
// streaming answer, read whole at every chunk) then finds its memory mapped and faulted in
// already. (Pages given back lazily instead cost more than they saved: on a busy machine the
// system takes them back, and a later parse faults them in anew.)
constexpr std::size_t kMarkdownKeptBlocks = 8;
constexpr std::size_t kMarkdownKeptBytes = std::size_t(64) << 20;

// Whole huge pages. (Powers of two, which a growing vector would find kept more often, measured
// slower on texts whose blocks outgrow what a thread keeps.)
std::size_t markdown_mapped_size(std::size_t bytes) {
  return (bytes + kMarkdownBlockHeader + kMarkdownHugePage - 1) & ~(kMarkdownHugePage - 1);
}

void* markdown_map(std::size_t size) {
  // Map one huge page more than needed and trim, so the block starts on a huge-page boundary.
  void* raw = mmap(nullptr, size + kMarkdownHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (start + kMarkdownHugePage - 1) & ~(kMarkdownHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  std::size_t tail = (start + size + kMarkdownHugePage) - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

// Trivially destructible, so that it stays usable while a thread's other objects are destroyed.
struct MarkdownKeptArena {
  struct Entry {
    void* base;
    std::size_t size;
  };
  Entry entries[kMarkdownKeptBlocks];
  std::size_t count;
  std::size_t bytes;
  bool closed;

  // The smallest kept block of at least `size` bytes (and not four times more), or null.
  void* take(std::size_t size) {
    std::size_t best = count;
    for (std::size_t i = 0; i < count; ++i)
      if (entries[i].size >= size && entries[i].size / 4 <= size && (best == count || entries[i].size < entries[best].size))
        best = i;
    if (best == count) return nullptr;
    void* base = entries[best].base;
    bytes -= entries[best].size;
    for (std::size_t i = best + 1; i < count; ++i) entries[i - 1] = entries[i];
    --count;
    return base;
  }

  void evict_oldest() {
    munmap(entries[0].base, entries[0].size);
    bytes -= entries[0].size;
    for (std::size_t i = 1; i < count; ++i) entries[i - 1] = entries[i];
    --count;
  }

  void keep(void* base, std::size_t size) {
    if (closed || size > kMarkdownKeptBytes) {
      munmap(base, size);
      return;
    }
    while (count > 0 && (count == kMarkdownKeptBlocks || bytes + size > kMarkdownKeptBytes)) evict_oldest();
    entries[count++] = {base, size};
    bytes += size;
  }
};
thread_local MarkdownKeptArena markdown_kept{};

// Gives the kept blocks back when the thread ends.
struct MarkdownKeptArenaOwner {
  bool used = false;
  ~MarkdownKeptArenaOwner() {
    while (markdown_kept.count > 0) markdown_kept.evict_oldest();
    markdown_kept.closed = true;
  }
};
thread_local MarkdownKeptArenaOwner markdown_kept_owner;
}  // namespace

void* allocate_arena(std::size_t bytes) {
  if (bytes < kMarkdownHugePage) return ::operator new(bytes);
  std::size_t size = markdown_mapped_size(bytes);
  void* base = markdown_kept.take(size);
  if (!base) base = markdown_map(size);
  *static_cast<std::size_t*>(base) = size;
  return static_cast<char*>(base) + kMarkdownBlockHeader;
}

void release_arena(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (bytes < kMarkdownHugePage) {
    ::operator delete(block);
    return;
  }
  void* base = static_cast<char*>(block) - kMarkdownBlockHeader;
  markdown_kept_owner.used = true;
  markdown_kept.keep(base, *static_cast<std::size_t*>(base));
}

}  // namespace detail

Text Tree::store(std::string_view s) {
  Text t{static_cast<std::uint32_t>(strings.size()), static_cast<std::uint32_t>(s.size())};
  strings.append(s);
  return t;
}

const Extra& Tree::extra(NodeId id) const {
  const Node& n = nodes[id];
  return n.extra < extras.size() ? extras[n.extra] : kMarkdownNoExtra;
}

Extra& Tree::extra_for_update(NodeId id) {
  Node& n = nodes[id];
  if (n.extra >= extras.size()) {
    n.extra = static_cast<std::uint32_t>(extras.size());
    extras.emplace_back();
  }
  return extras[n.extra];
}

std::span<const Attribute> Tree::attributes_of(NodeId id) const {
  const Extra& e = extra(id);
  return std::span<const Attribute>(attributes).subspan(e.attributes_begin, e.attributes_count);
}

std::span<const Align> Tree::align_of(NodeId id) const {
  const Extra& e = extra(id);
  return std::span<const Align>(aligns).subspan(e.align_begin, e.align_count);
}

Constructs Constructs::gfm() {
  Constructs c;
  c.gfm_table = c.gfm_strikethrough = c.gfm_footnote_definition = c.gfm_label_start_footnote =
      c.gfm_task_list_item = c.gfm_autolink_literal = true;
  return c;
}

}  // namespace kiv_markdown
