#pragma once
// Text blocks: the text settings the core resolves every text block's styles against, and the
// span-style derivation shared by text blocks and inputs.

#include "kiv-core/style/style.h"
#include "kiv-core/text/attributed.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_core::core {

class Core;

// The core's text settings: the family texts fall back to and the environment's text-size
// multiplier.
struct TextSettings {
    std::optional<style::FontFamily> default_font_family;
    float font_scale = 1.0f;
};

// The style a span or a text block's ancestor gives its text, laid over its parent's: own values
// win; font-relative line heights and letter spacings resolve against the font size reached.
text::ResolvedTextStyle derive_text_style(const style::TextStyle& own, const text::ResolvedTextStyle& parent);

// The style every text starts from: opaque black, the given family, weight 400, size 14.
text::ResolvedTextStyle base_text_style(const std::optional<style::FontFamily>& family);

// What a node and its ancestors hand down to a text block below them: the style the block starts
// from, and the paragraph settings it takes from the nearest node up the chain that sets each.
struct HandedDown {
    text::ResolvedTextStyle style;  // the ancestors' text styles laid over the base style, top down
    uint8_t align = 0xFF;           // 0xFF: no node up the chain sets an alignment
    bool physical = false;
    std::optional<bool> direction;
    // From class settings: "no wrapping", selectability, the selection colour.
    std::optional<bool> nowrap;
    std::optional<bool> selectable;
    std::optional<style::Color> selection;
};

// What recently asked nodes hand down, so that the text blocks of one flush walk each ancestor chain
// once between them instead of several times each: the texts of a row share their row's chain, and
// the rows of a list share the list's. Answers hold while no node's text style, classes or place in
// the tree changes: the core empties it before each flush, which changes none of those.
class TextInheritance {
public:
    // What `key` and its ancestors hand down; the base style alone for NO_KEY. The reference holds
    // until the next call.
    const HandedDown& of(const Core& core, uint32_t key);
    void clear();

private:
    static constexpr size_t SLOTS = 16;
    struct Entry {
        uint32_t key = 0xFFFFFFFFu;
        HandedDown down;
    };
    std::array<Entry, SLOTS> m_entries;
    HandedDown m_base;
    bool m_base_set = false;
    std::vector<uint32_t> m_path;  // the chain being resolved, kept for its capacity
};

// The texts collected last, by layout hash, so that text blocks with equal texts share one: the
// dates and initials of a long list's rows are mostly the same few. A text is never changed once
// collected; a block's new text replaces its old one.
class RecentTexts {
public:
    // An equal text collected before, or `text`, which is kept in its place.
    std::shared_ptr<const text::AttributedText> share(uint64_t hash,
                                                      std::shared_ptr<const text::AttributedText> text);
    void clear() { m_texts = {}; }

private:
    static constexpr size_t SLOTS = 64;
    std::array<std::shared_ptr<const text::AttributedText>, SLOTS> m_texts;
};

// The texts whose preparations measuring made last. A prepared text holds the text once more in the
// engine's form (its characters, its runs with their fonts); the rows of a long list that are never
// shown would each keep one for as long as they live. So only the HELD made last are kept: the one
// made HELD preparations ago is let go unless its text is shown. A text let go is prepared anew when
// it is measured or laid out again, with the same result.
class PreparedTexts {
public:
    static constexpr size_t HELD = 256;
    // Records that the text block `key` was just prepared as `prepared`.
    void made(Core& core, uint32_t key, const void* prepared);
    // Hands the entries to `into`, oldest first, as if it had recorded them, and forgets them.
    void hand_to(Core& core, PreparedTexts& into);

private:
    struct Entry {
        uint32_t key = 0;
        const void* prepared = nullptr;  // only compared: the text's node may hold another by then
    };
    std::vector<Entry> m_entries;  // a ring, the next to go at `m_next`
    size_t m_next = 0;
};

}  // namespace kiv_core::core
