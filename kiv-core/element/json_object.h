#pragma once
// The member list of a JSON object: members in insertion order, found by key in constant time. A
// small object is searched straight through; past `JSON_INDEXED_FROM` members an open-addressed
// table of positions, hashed with a per-process seed, finds a key without walking the list, so
// that reading an object of n members costs O(n) rather than O(n²) and a text crafted for
// colliding keys cannot make it quadratic again.
//
// The table holds positions, never addresses, so moving members (when the list grows) leaves it
// valid; removing a member shifts the ones after it and rebuilds the table. Only the operations
// below change the list: the vector's own appending and resizing are not offered.

#include "kiv-core/element/json_fwd.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::element {

// The hash of an object key (XXH3 under a seed chosen once per process).
uint64_t json_key_hash(std::string_view key) noexcept;

// From this many members on, an object keeps its table of positions.
inline constexpr size_t JSON_INDEXED_FROM = 12;

template <class Key, class T, class IgnoredLess, class Allocator>
struct JsonObjectMap : std::vector<std::pair<const Key, T>, Allocator> {
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<const Key, T>, Allocator>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using value_type = typename Container::value_type;
    using key_compare = std::equal_to<>;

    JsonObjectMap() noexcept(noexcept(Container())) : Container{} {}
    explicit JsonObjectMap(const Allocator& alloc) noexcept(noexcept(Container(alloc))) : Container{alloc} {}
    template <class It>
    JsonObjectMap(It first, It last, const Allocator& alloc = Allocator()) : Container{alloc} {
        for (; first != last; ++first) insert(*first);
    }
    JsonObjectMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : Container{alloc} {
        for (const auto& member : init) insert(member);
    }
    JsonObjectMap(const JsonObjectMap&) = default;
    JsonObjectMap(JsonObjectMap&& other) noexcept
        : Container(std::move(static_cast<Container&>(other))), m_slots(std::move(other.m_slots)) {
        other.forget();
    }
    JsonObjectMap& operator=(const JsonObjectMap&) = default;
    JsonObjectMap& operator=(JsonObjectMap&& other) noexcept {
        if (this != &other) {
            static_cast<Container&>(*this) = std::move(static_cast<Container&>(other));
            m_slots = std::move(other.m_slots);
            other.forget();
        }
        return *this;
    }

    // Adds the member unless the key is there already (then the existing one is returned).
    template <class KeyType>
    std::pair<iterator, bool> emplace(KeyType&& key, T&& value) {
        if (const size_t at = position(std::string_view(key)); at != NONE)
            return {this->begin() + ptrdiff_t(at), false};
        Container::emplace_back(std::forward<KeyType>(key), std::move(value));
        added();
        return {std::prev(this->end()), true};
    }

    template <class KeyType>
    T& operator[](KeyType&& key) {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }
    template <class KeyType>
    const T& operator[](KeyType&& key) const {
        return at(std::forward<KeyType>(key));
    }

    template <class KeyType>
    T& at(const KeyType& key) {
        const size_t found = position(std::string_view(key));
        if (found == NONE) throw std::out_of_range("key not found");
        return Container::operator[](found).second;
    }
    template <class KeyType>
    const T& at(const KeyType& key) const {
        const size_t found = position(std::string_view(key));
        if (found == NONE) throw std::out_of_range("key not found");
        return Container::operator[](found).second;
    }

    template <class KeyType>
    size_type count(const KeyType& key) const {
        return position(std::string_view(key)) == NONE ? 0 : 1;
    }

    template <class KeyType>
    iterator find(const KeyType& key) {
        const size_t found = position(std::string_view(key));
        return found == NONE ? this->end() : this->begin() + ptrdiff_t(found);
    }
    template <class KeyType>
    const_iterator find(const KeyType& key) const {
        const size_t found = position(std::string_view(key));
        return found == NONE ? this->end() : this->begin() + ptrdiff_t(found);
    }

    template <class KeyType, std::enable_if_t<!std::is_convertible_v<KeyType, const_iterator>, int> = 0>
    size_type erase(const KeyType& key) {
        const size_t found = position(std::string_view(key));
        if (found == NONE) return 0;
        erase(this->begin() + ptrdiff_t(found));
        return 1;
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last) {
        if (first == last) return first;
        const auto removed = std::distance(first, last);
        const auto offset = std::distance(this->begin(), first);
        // Keys are constant, so the members after the gap are rebuilt in place one by one.
        for (auto it = first; std::next(it, removed) != this->end(); ++it) {
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, removed))};
        }
        Container::resize(this->size() - size_type(removed));
        reindex();
        return this->begin() + offset;
    }

    void clear() noexcept {
        Container::clear();
        m_slots.clear();
    }
    void swap(JsonObjectMap& other) noexcept {
        Container::swap(other);
        m_slots.swap(other.m_slots);
    }

    std::pair<iterator, bool> insert(value_type&& member) { return emplace(member.first, std::move(member.second)); }
    std::pair<iterator, bool> insert(const value_type& member) {
        if (const size_t at = position(std::string_view(member.first)); at != NONE)
            return {this->begin() + ptrdiff_t(at), false};
        Container::push_back(member);
        added();
        return {std::prev(this->end()), true};
    }
    template <class InputIt, class = std::enable_if_t<std::is_convertible_v<
                                 typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>>>
    void insert(InputIt first, InputIt last) {
        for (; first != last; ++first) insert(*first);
    }

private:
    static constexpr size_t NONE = size_t(-1);

    // Not offered: they would change the members behind the table's back.
    using Container::assign;
    using Container::emplace_back;
    using Container::pop_back;
    using Container::push_back;
    using Container::resize;

    // Positions plus one (0: an empty slot), in a table at least twice the number of members; empty
    // while the object is small.
    std::vector<uint32_t> m_slots;

    void forget() noexcept {
        Container::clear();
        m_slots.clear();
    }

    size_t position(std::string_view key) const {
        if (m_slots.empty()) {
            for (size_t i = 0; i < this->size(); ++i)
                if (std::string_view(Container::operator[](i).first) == key) return i;
            return NONE;
        }
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = size_t(json_key_hash(key)) & mask;; slot = (slot + 1) & mask) {
            const uint32_t entry = m_slots[slot];
            if (entry == 0) return NONE;
            if (std::string_view(Container::operator[](entry - 1).first) == key) return entry - 1;
        }
    }

    void place(std::string_view key, size_t at) {
        const size_t mask = m_slots.size() - 1;
        size_t slot = size_t(json_key_hash(key)) & mask;
        while (m_slots[slot] != 0) slot = (slot + 1) & mask;
        m_slots[slot] = uint32_t(at + 1);
    }

    // The last member was just appended.
    void added() {
        if (this->size() < JSON_INDEXED_FROM) return;
        if (m_slots.empty() || this->size() * 2 > m_slots.size()) {
            reindex();
            return;
        }
        place(std::string_view(this->back().first), this->size() - 1);
    }

    void reindex() {
        m_slots.clear();
        if (this->size() < JSON_INDEXED_FROM) return;
        size_t capacity = 16;
        while (capacity < this->size() * 4) capacity *= 2;
        m_slots.assign(capacity, 0);
        for (size_t i = 0; i < this->size(); ++i) place(std::string_view(Container::operator[](i).first), i);
    }
};

}  // namespace kiv_core::element
