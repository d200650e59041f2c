#include "kiv-base/text_view/html/tree.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "kiv-base/text_view/html/names.h"
#include "kiv-base/text_view/html/nesting.h"

namespace kiv_base::text_view::html {
namespace {

char tree_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The white space of a repair pattern's `\s`: the ASCII spaces, vertical tab included.
bool repair_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tree_lower(a[i]) != tree_lower(b[i])) return false;
    return true;
}

// One pass of the repair for one tag. It gives what the pattern
// `(?i)<(TAG)((?:\s[^<>]*?)?)\s*/>` replaced by `<$1$2></$1>` gives, in one linear walk: after "<"
// and the tag, a match needs the first "<" or ">" that follows to be a ">" right after a "/", and
// the tag to end there or at white space; the attribute run is then everything up to the white space
// before the "/", but at least the one white space character that opens it.
std::optional<std::string> repair_tag(std::string_view text, std::string_view tag) {
    std::string out;
    size_t copied = 0;
    size_t i = 0;
    bool changed = false;
    while (true) {
        size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) break;
        i = lt + 1;
        if (text.size() - i < tag.size() || !same_ignoring_case(text.substr(i, tag.size()), tag)) continue;
        size_t p = i + tag.size();
        size_t q = text.find_first_of("<>", p);
        if (q == std::string_view::npos || text[q] != '>' || q == p || text[q - 1] != '/') continue;
        size_t slash = q - 1;
        bool spaced = repair_space(text[p]);
        if (!spaced && slash != p) continue;
        size_t run_end = p;
        if (spaced) {
            run_end = slash;
            while (run_end > p + 1 && repair_space(text[run_end - 1])) --run_end;
        }
        std::string_view written = text.substr(i, tag.size());
        if (!changed) out.reserve(text.size() + 64);
        changed = true;
        out.append(text, copied, lt - copied);
        out.push_back('<');
        out.append(written);
        out.append(text.substr(p, run_end - p));
        out.append("></");
        out.append(written);
        out.push_back('>');
        copied = q + 1;
        i = q + 1;
    }
    if (!changed) return std::nullopt;
    out.append(text, copied, std::string_view::npos);
    return out;
}

}  // namespace

std::optional<std::string> repair_self_closing(std::string_view html, const std::vector<std::string_view>& tags) {
    std::optional<std::string> current;
    for (std::string_view tag : tags) {
        if (tag.empty()) continue;
        std::string lower(tag);
        for (char& c : lower) c = tree_lower(c);
        if (in_table(VOID_TAGS, lower)) continue;
        std::string_view text = current ? std::string_view(*current) : html;
        if (text.find("/>") == std::string_view::npos) continue;
        if (auto repaired = repair_tag(text, tag)) current = std::move(*repaired);
    }
    return current;
}

// The memory of one parse. The HTML parser makes and drops hundreds of thousands of small blocks per
// megabyte (nodes, vectors, string buffers as they grow); here they come from large chunks, each
// size a multiple of 16 bytes with its own list of dropped blocks to use again, and the whole tree
// goes at once with its arena instead of block by block. Blocks past `kSmallMax` are the system's.
struct HtmlTree::Arena {
    static constexpr size_t kHeader = 16;
    static constexpr size_t kStep = 16;
    static constexpr size_t kSmallMax = 512;
    static constexpr size_t kChunk = size_t{256} << 10;

    // What precedes a large block: its neighbours among the large blocks, then (as for every block)
    // the block's size class in the last 8 bytes before it, 0 for a large one.
    struct Large {
        Large* prev;
        Large* next;
    };
    static constexpr size_t kLargeHeader = sizeof(Large) + kHeader;

    static void* allocate(void* self, size_t size) { return static_cast<Arena*>(self)->take(size); }
    static void deallocate(void* self, void* block) { static_cast<Arena*>(self)->give(block); }

    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        for (Large* large = m_large; large;) {
            Large* next = large->next;
            std::free(large);
            large = next;
        }
    }

    void* take(size_t size) {
        if (size > kSmallMax) {
            void* raw = std::malloc(kLargeHeader + size);
            if (!raw) return nullptr;
            auto* large = static_cast<Large*>(raw);
            large->prev = nullptr;
            large->next = m_large;
            if (m_large) m_large->prev = large;
            m_large = large;
            char* block = static_cast<char*>(raw) + kLargeHeader;
            class_of(block) = 0;
            return block;
        }
        const size_t cls = size == 0 ? 1 : (size + kStep - 1) / kStep;
        if (void* free_block = m_free[cls]) {
            m_free[cls] = *static_cast<void**>(free_block);
            return free_block;
        }
        const size_t bytes = kHeader + cls * kStep;
        if (m_left < bytes) {
            m_chunks.emplace_back(new char[kChunk]);
            m_next = m_chunks.back().get();
            m_left = kChunk;
        }
        char* block = m_next + kHeader;
        m_next += bytes;
        m_left -= bytes;
        class_of(block) = cls;
        return block;
    }

    void give(void* block) {
        if (!block) return;
        char* at = static_cast<char*>(block);
        const uint64_t cls = class_of(at);
        if (cls == 0) {
            auto* large = reinterpret_cast<Large*>(at - kLargeHeader);
            if (large->prev) large->prev->next = large->next;
            else m_large = large->next;
            if (large->next) large->next->prev = large->prev;
            std::free(large);
            return;
        }
        *static_cast<void**>(block) = m_free[cls];
        m_free[cls] = block;
    }

private:
    static uint64_t& class_of(char* block) { return *reinterpret_cast<uint64_t*>(block - sizeof(uint64_t)); }

    std::vector<std::unique_ptr<char[]>> m_chunks;
    char* m_next = nullptr;
    size_t m_left = 0;
    void* m_free[kSmallMax / kStep + 1] = {};
    Large* m_large = nullptr;
};

HtmlTree::HtmlTree(std::string_view html, bool bounded) {
    auto cut = bounded ? std::nullopt : bound_nesting(html);
    m_text = cut ? std::move(*cut) : std::string(html);
    m_arena = std::make_unique<Arena>();
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::deallocate;
    options.userdata = m_arena.get();
    m_output = gumbo_parse_with_options(&options, m_text.data(), m_text.size());
}

// Every block of the tree is the arena's: it goes with it, without a walk over the tree.
HtmlTree::~HtmlTree() = default;

HtmlNode HtmlTree::document() const { return HtmlNode(this, m_output ? m_output->document : nullptr); }

HtmlNode HtmlTree::root() const {
    HtmlNode doc = document();
    auto child_named = [](HtmlNode node, std::string_view name) -> HtmlNode {
        for (size_t i = 0, n = node.child_count(); i < n; ++i) {
            HtmlNode c = node.child(i);
            if (c.is_element() && c.name() == name) return c;
        }
        return {};
    };
    HtmlNode html = child_named(doc, "html");
    if (!html) return doc;
    HtmlNode body = child_named(html, "body");
    return body ? body : doc;
}

std::string_view HtmlTree::unknown_name(const GumboInternalNode* node) const {
    auto it = m_names.find(node);
    if (it != m_names.end()) return it->second;
    GumboStringPiece piece = node->v.element.original_tag;
    std::string name;
    if (piece.data && piece.length) {
        gumbo_tag_from_original_text(&piece);
        name.assign(piece.data, piece.length);
        for (char& c : name) c = tree_lower(c);
    }
    return m_names.emplace(node, std::move(name)).first->second;
}

HtmlNode::Kind HtmlNode::kind() const {
    if (!m_node) return Kind::Other;
    switch (m_node->type) {
    case GUMBO_NODE_DOCUMENT: return Kind::Document;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return Kind::Element;
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE: return Kind::Text;
    case GUMBO_NODE_COMMENT: return Kind::Comment;
    }
    return Kind::Other;
}

std::string_view HtmlNode::name() const {
    if (!is_element()) return {};
    GumboTag tag = m_node->v.element.tag;
    if (tag == GUMBO_TAG_UNKNOWN) return m_tree->unknown_name(m_node);
    // The parser's names of its tags, measured once.
    static const auto names = [] {
        std::array<std::string_view, GUMBO_TAG_LAST> out;
        for (size_t t = 0; t < out.size(); ++t) out[t] = gumbo_normalized_tagname(static_cast<GumboTag>(t));
        return out;
    }();
    return static_cast<size_t>(tag) < names.size() ? names[tag] : std::string_view(gumbo_normalized_tagname(tag));
}

std::string_view HtmlNode::text() const {
    if (!m_node) return {};
    switch (m_node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_COMMENT: return m_node->v.text.text ? std::string_view(m_node->v.text.text) : std::string_view();
    default: return {};
    }
}

size_t HtmlNode::attribute_count() const { return is_element() ? m_node->v.element.attributes.length : 0; }

std::pair<std::string_view, std::string_view> HtmlNode::attribute(size_t index) const {
    const auto* a = static_cast<const GumboAttribute*>(m_node->v.element.attributes.data[index]);
    return {a->name ? a->name : "", a->value ? a->value : ""};
}

size_t HtmlNode::child_count() const {
    if (!m_node) return 0;
    switch (m_node->type) {
    case GUMBO_NODE_DOCUMENT: return m_node->v.document.children.length;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return m_node->v.element.children.length;
    default: return 0;
    }
}

HtmlNode HtmlNode::child(size_t index) const {
    const GumboVector& list =
        m_node->type == GUMBO_NODE_DOCUMENT ? m_node->v.document.children : m_node->v.element.children;
    return HtmlNode(m_tree, static_cast<const GumboNode*>(list.data[index]));
}

std::vector<HtmlNode> HtmlNode::children() const {
    std::vector<HtmlNode> out;
    size_t n = child_count();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(child(i));
    return out;
}

HtmlNode HtmlNode::parent() const {
    if (!m_node || !m_node->parent) return {};
    return HtmlNode(m_tree, m_node->parent);
}

size_t HtmlNode::index_in_parent() const { return m_node ? m_node->index_within_parent : 0; }

bool is_element(std::string_view name) {
    if (name.empty() || name.size() > 16) return false;
    char lower[16];
    for (size_t i = 0; i < name.size(); ++i) lower[i] = tree_lower(name[i]);
    std::string_view key(lower, name.size());
    return std::binary_search(KNOWN_TAGS.begin(), KNOWN_TAGS.end(), key);
}

}  // namespace kiv_base::text_view::html
