#pragma once
// The dictionary of a Value: string keys in the order they were first inserted (a JSON
// document's order), stored flat as one array of entries. Small dictionaries are searched
// by a scan; past a few keys a hash index of entry positions takes over. Keys are unique;
// inserting an existing key keeps its position. A dictionary made for a parsed document
// keeps its entries in the same block as the value that holds it (one allocation).
//
// Unlike a node-based map, adding or removing an entry invalidates iterators and
// references into the dictionary. Keys must not be changed through an iterator.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/Value.h"

namespace foundation {

class Dictionary {
public:
    using key_type = std::string;
    using mapped_type = Value;
    using value_type = std::pair<std::string, Value>;
    using size_type = std::size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    Dictionary() noexcept = default;
    Dictionary(std::initializer_list<value_type> items);
    template <class It>
    Dictionary(It first, It last) {
        for (; first != last; ++first) insert(value_type(first->first, first->second));
    }
    Dictionary(const Dictionary& other);
    Dictionary(Dictionary&& other) noexcept;
    Dictionary& operator=(const Dictionary& other);
    Dictionary& operator=(Dictionary&& other) noexcept;
    ~Dictionary();

    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    const_iterator cbegin() const { return data_; }
    const_iterator cend() const { return data_ + size_; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();
    void reserve(std::size_t n) {
        if (n > capacity_) grow(n);
    }

    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    bool contains(std::string_view key) const { return indexOf(key) != kNotFound; }
    std::size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    // The value for an existing key; throws std::out_of_range otherwise.
    Value& at(std::string_view key);
    const Value& at(std::string_view key) const;
    // The value for the key, appending a null value first when absent.
    Value& operator[](std::string_view key);

    // Insert when absent; an existing entry stays as it is.
    std::pair<iterator, bool> insert(value_type entry);
    std::pair<iterator, bool> emplace(std::string key, Value v) {
        return insert(value_type(std::move(key), std::move(v)));
    }
    std::pair<iterator, bool> try_emplace(std::string_view key, Value v = Value());
    // Insert, or replace the value of an existing key in its place.
    std::pair<iterator, bool> insert_or_assign(std::string_view key, Value v);
    // Appends without looking for the key: the caller knows it is absent. The value is made
    // in place from args (a null value without any).
    template <class... Args>
    Value& appendNew(std::string_view key, Args&&... args) {
        if (size_ == capacity_) grow(size_ ? size_ * 2 : 4);
        value_type* entry = new (data_ + size_) value_type(
            std::piecewise_construct, std::forward_as_tuple(key),
            std::forward_as_tuple(std::forward<Args>(args)...));
        ++size_;
        if (!slots_.empty() || size_ > kScanLimit) indexEntry(size_ - 1);
        return entry->second;
    }

    // Removal keeps the order of the remaining entries.
    std::size_t erase(std::string_view key);
    iterator erase(const_iterator position);

    // The entries ordered by key (byte-wise), for output that must not depend on insertion.
    std::vector<const value_type*> sortedEntries() const;

    // Same keys with equal values, in any order.
    bool operator==(const Dictionary& other) const;
    bool operator!=(const Dictionary& other) const { return !(*this == other); }

private:
    friend class Value;
    friend struct detail::ValueAccess;
    static constexpr std::uint32_t kNotFound = 0xffffffffu;

    void grow(std::size_t capacity);
    value_type& pushBack(value_type&& entry);
    // Dictionaries up to this size are scanned (comparing short keys beats hashing them);
    // larger ones keep the hash index.
    static constexpr std::size_t kScanLimit = 16;

    std::uint32_t indexOf(std::string_view key) const;
    void indexEntry(std::uint32_t position);
    void rebuildIndex();

    value_type* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    // False while the entries live in storage lent by the block that holds the dictionary.
    bool ownsData_ = true;
    // Open-addressed slots holding entry position + 1 (0 is empty); empty while small.
    std::vector<std::uint32_t> slots_;
};

}  // namespace foundation
