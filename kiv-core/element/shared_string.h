#pragma once
// An immutable UTF-8 text that is cheap to copy: either a view of text that lives for the whole run
// (literals, no allocation) or a reference-counted heap block shared by every copy. Props, keys and
// class names travel as SharedString so that passing them around never copies bytes. The shared
// form uses an atomic count because texts are handed to the main thread with finished frames.

#include <fmt/core.h>

#include <algorithm>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kiv_core::element::value {

class SharedString {
public:
    // The empty static text.
    SharedString() noexcept = default;
    // A text that outlives the program's use of it (a literal): no allocation.
    static SharedString from_static(std::string_view text) noexcept {
        SharedString s;
        s.m_data = text.data();
        s.m_size = text.size();
        return s;
    }
    // Copies the bytes into a new shared block.
    explicit SharedString(std::string_view text);
    SharedString(const std::string& text) : SharedString(std::string_view(text)) {}
    SharedString(const char* text) : SharedString(std::string_view(text)) {}

    SharedString(const SharedString& other) noexcept;
    SharedString(SharedString&& other) noexcept;
    SharedString& operator=(const SharedString& other) noexcept;
    SharedString& operator=(SharedString&& other) noexcept;
    // Inline for the static form, which has nothing to give back.
    ~SharedString() {
        if (m_block) release();
    }

    std::string_view view() const noexcept { return {m_data, m_size}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    const char* data() const noexcept { return m_data; }
    size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    bool is_static() const noexcept { return m_block == nullptr; }

    // A reference-counted text with the same content: another reference for the shared form, a
    // fresh block for the static form.
    SharedString to_arc() const;
    // Replaces each of `count` texts by a shared copy of its bytes, the short ones side by side in
    // blocks of at most a few KiB: one allocation for a whole row of cells. A block goes when none
    // of its texts is held any more, so a text kept alone keeps at most one such block.
    static void pack(SharedString* const* texts, size_t count);

    // Equal when the lengths match and the bytes match; identical storage skips the comparison.
    friend bool operator==(const SharedString& a, const SharedString& b) noexcept {
        if (a.m_size != b.m_size) return false;
        if (a.m_data == b.m_data) return true;
        return a.view() == b.view();
    }
    friend bool operator==(const SharedString& a, std::string_view b) noexcept { return a.view() == b; }
    friend auto operator<=>(const SharedString& a, const SharedString& b) noexcept {
        return a.view() <=> b.view();
    }

    // Hashes exactly as a plain text does (the bytes followed by 0xFF), so maps keyed by SharedString
    // can be probed with a plain text hashed the same way.
    uint64_t hash() const noexcept;

    // The number of owners of the shared block (0 for the static form; every text of a packed
    // block counts); for tests of sharing.
    long use_count() const noexcept;

private:
    struct Block;
    void release() noexcept;
    const char* m_data = "";
    size_t m_size = 0;
    Block* m_block = nullptr;
};

// The hash of a plain text the way SharedString hashes: FNV-1a over the bytes and a closing 0xFF.
uint64_t text_hash(std::string_view text) noexcept;

}  // namespace kiv_core::element::value

namespace kiv_core::element {
using value::SharedString;
}

template <>
struct std::hash<kiv_core::element::value::SharedString> {
    size_t operator()(const kiv_core::element::value::SharedString& s) const noexcept {
        return static_cast<size_t>(s.hash());
    }
};

template <>
struct fmt::formatter<kiv_core::element::value::SharedString> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    template <typename Context>
    auto format(const kiv_core::element::value::SharedString& s, Context& ctx) const {
        std::string_view text = s.view();
        return std::copy(text.begin(), text.end(), ctx.out());
    }
};
