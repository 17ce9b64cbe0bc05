#pragma once
// The dictionary of a Value: string keys in the order they were first inserted (a JSON
// document's order), stored flat as one vector of entries. Small dictionaries are searched
// by a scan; past a few keys a hash index of entry positions takes over. Keys are unique;
// inserting an existing key keeps its position.
//
// Unlike a node-based map, adding or removing an entry invalidates iterators and
// references into the dictionary. Keys must not be changed through an iterator.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    Dictionary() = default;
    Dictionary(std::initializer_list<value_type> items);
    template <class It>
    Dictionary(It first, It last) {
        for (; first != last; ++first) insert(value_type(first->first, first->second));
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const_iterator cbegin() const { return entries_.begin(); }
    const_iterator cend() const { return entries_.end(); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear();
    void reserve(std::size_t n) { entries_.reserve(n); }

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
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        if (!slots_.empty() || entries_.size() > kScanLimit) {
            indexEntry(static_cast<std::uint32_t>(entries_.size() - 1));
        }
        return entries_.back().second;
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
    static constexpr std::uint32_t kNotFound = 0xffffffffu;
    // Dictionaries up to this size are scanned (comparing short keys beats hashing them);
    // larger ones keep the hash index.
    static constexpr std::size_t kScanLimit = 16;

    std::uint32_t indexOf(std::string_view key) const;
    void indexEntry(std::uint32_t position);
    void rebuildIndex();

    std::vector<value_type> entries_;
    // Open-addressed slots holding entry position + 1 (0 is empty); empty while small.
    std::vector<std::uint32_t> slots_;
};

}  // namespace foundation
