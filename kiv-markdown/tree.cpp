#include "kiv-markdown/markdown.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>

namespace kiv_markdown {

static_assert(sizeof(Node) == 56, "a node's fields no longer pack into 56 bytes");
static_assert(sizeof(Extra) == 80, "an extra's fields no longer pack into 80 bytes");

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
// The first bytes of a block that keeps them in small pages.
constexpr std::size_t kMarkdownSmallPages = kMarkdownHugePage;
constexpr std::size_t kMarkdownPage = 4096;
std::size_t markdown_mapped_size(std::size_t bytes) { return (bytes + kMarkdownHugePage - 1) & ~(kMarkdownHugePage - 1); }

// The blocks a thread released last, kept mapped for its next parse: a text that is read again
// after every chunk as it streams in would otherwise map, fault in and have the kernel clear the
// same huge pages on every read. A block is taken again only for a request of its own mapped size
// and pages (small first or not); a thread keeps at most kMarkdownKeptBytes, and unmaps them when
// it ends. The record itself has no destructor, so a tree released while its thread ends still
// finds it (and then unmaps its block).
constexpr std::size_t kMarkdownKeptSlots = 4;
constexpr std::size_t kMarkdownKeptBytes = std::size_t(8) << 20;
struct MarkdownKeptBlocks {
  void* block[kMarkdownKeptSlots] = {};
  std::size_t size[kMarkdownKeptSlots] = {};
  bool small_first[kMarkdownKeptSlots] = {};
  std::size_t total = 0;
  bool closed = false;

  void* take(std::size_t mapped, bool small_pages) {
    for (std::size_t i = 0; i < kMarkdownKeptSlots; ++i) {
      if (block[i] && size[i] == mapped && small_first[i] == small_pages) {
        void* out = block[i];
        block[i] = nullptr;
        total -= mapped;
        return out;
      }
    }
    return nullptr;
  }
  bool keep(void* released, std::size_t mapped, bool small_pages) {
    if (closed || total + mapped > kMarkdownKeptBytes) return false;
    for (std::size_t i = 0; i < kMarkdownKeptSlots; ++i) {
      if (!block[i]) {
        block[i] = released;
        size[i] = mapped;
        small_first[i] = small_pages;
        total += mapped;
        return true;
      }
    }
    return false;
  }
  void close() {
    closed = true;
    for (std::size_t i = 0; i < kMarkdownKeptSlots; ++i) {
      if (block[i]) munmap(block[i], size[i]);
      block[i] = nullptr;
    }
    total = 0;
  }
};
thread_local MarkdownKeptBlocks markdown_kept;
// Unmaps the thread's kept blocks when the thread ends; made on the thread's first kept block.
struct MarkdownKeptRelease {
  MarkdownKeptRelease() = default;
  MarkdownKeptRelease(const MarkdownKeptRelease&) = delete;
  MarkdownKeptRelease& operator=(const MarkdownKeptRelease&) = delete;
  ~MarkdownKeptRelease() { markdown_kept.close(); }
};
thread_local MarkdownKeptRelease markdown_kept_release;
}  // namespace

void* allocate_arena(std::size_t bytes, bool small_first) {
  if (bytes < kMarkdownHugePage) return ::operator new(bytes);
  std::size_t size = markdown_mapped_size(bytes);
  void* block = markdown_kept.take(size, small_first);
  if (!block) {
    // Map one huge page more than needed and trim, so the block starts on a huge-page boundary.
    void* raw = mmap(nullptr, size + kMarkdownHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t aligned = (start + kMarkdownHugePage - 1) & ~(kMarkdownHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    std::size_t tail = (start + size + kMarkdownHugePage) - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
    block = reinterpret_cast<void*>(aligned);
    const std::size_t small = small_first ? kMarkdownSmallPages : 0;
    if (size > small) madvise(static_cast<char*>(block) + small, size - small, MADV_HUGEPAGE);
  }
  return block;
}

void release_arena(void* block, std::size_t bytes, bool small_first) noexcept {
  if (!block) return;
  if (bytes < kMarkdownHugePage) {
    ::operator delete(block);
    return;
  }
  const std::size_t size = markdown_mapped_size(bytes);
  if (!markdown_kept.closed) (void)&markdown_kept_release;
  if (!markdown_kept.keep(block, size, small_first)) munmap(block, size);
}

void release_arena_pages(void* block, std::size_t bytes, bool small_first, std::size_t from, std::size_t to) noexcept {
  if (!block || bytes < kMarkdownHugePage) return;
  to = std::min(to, bytes);
  // Small pages in the block's first bytes, huge pages past them: only whole ones go back.
  const std::size_t small = small_first ? std::min(bytes, kMarkdownSmallPages) : 0;
  const std::size_t from_page = from < small ? kMarkdownPage : kMarkdownHugePage;
  from = (from + from_page - 1) & ~(from_page - 1);
  to = to <= small ? to & ~(kMarkdownPage - 1) : std::max(small, to & ~(kMarkdownHugePage - 1));
  if (from >= to) return;
  madvise(static_cast<char*>(block) + from, to - from, MADV_DONTNEED);
}

}  // namespace detail

void Tree::release_nodes(NodeId from, NodeId to) {
  to = std::min<NodeId>(to, static_cast<NodeId>(nodes.size()));
  if (from >= to) return;
  std::size_t pages_from = std::size_t(from) * sizeof(Node);
  if (!released.empty()) {
    assert(from >= released.back().to);
    if (from == released.back().to) {
      // Continues the last range: its pages up to the huge page its end is in went back with it.
      const std::size_t last_from = std::size_t(released.back().from) * sizeof(Node);
      pages_from = std::max(last_from, pages_from & ~(detail::kMarkdownHugePage - 1));
      released.back().to = to;
    } else {
      released.push_back({from, to});
    }
  } else {
    released.push_back({from, to});
  }
  detail::release_arena_pages(nodes.data(), nodes.capacity() * sizeof(Node), nodes.get_allocator().small_first,
                              pages_from, std::size_t(to) * sizeof(Node));
}

bool Tree::is_released(NodeId id) const {
  auto after = std::upper_bound(released.begin(), released.end(), id,
                                [](NodeId x, const Released& range) { return x < range.from; });
  return after != released.begin() && id < std::prev(after)->to;
}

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
  // An ordered list's `align_begin` holds its start, with no aligns to count.
  const Extra& e = extra(id);
  if (e.align_count == 0) return {};
  return std::span<const Align>(aligns).subspan(e.align_begin, e.align_count);
}

Constructs Constructs::gfm() {
  Constructs c;
  c.gfm_table = c.gfm_strikethrough = c.gfm_footnote_definition = c.gfm_label_start_footnote =
      c.gfm_task_list_item = c.gfm_autolink_literal = true;
  return c;
}

}  // namespace kiv_markdown
