#include "foundation/Dictionary.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace foundation {

namespace {

std::size_t hashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

Dictionary::Dictionary(std::initializer_list<value_type> items) {
    entries_.reserve(items.size());
    for (const auto& item : items) try_emplace(item.first, item.second);
}

void Dictionary::clear() {
    entries_.clear();
    slots_.clear();
}

std::uint32_t Dictionary::indexOf(std::string_view key) const {
    if (slots_.empty()) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].first == key) return static_cast<std::uint32_t>(i);
        }
        return kNotFound;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hashKey(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t stored = slots_[slot];
        if (stored == 0) return kNotFound;
        if (entries_[stored - 1].first == key) return stored - 1;
    }
}

void Dictionary::indexEntry(std::uint32_t position) {
    if (slots_.empty()) {
        if (entries_.size() > kScanLimit) rebuildIndex();
        return;
    }
    // Kept at most half full, so probes stay short.
    if (entries_.size() * 2 > slots_.size()) {
        rebuildIndex();
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hashKey(entries_[position].first) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = position + 1;
}

void Dictionary::rebuildIndex() {
    if (entries_.size() <= kScanLimit) {
        slots_.clear();
        slots_.shrink_to_fit();
        return;
    }
    std::size_t capacity = 16;
    while (capacity < entries_.size() * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::size_t slot = hashKey(entries_[i].first) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
}

Dictionary::iterator Dictionary::find(std::string_view key) {
    const std::uint32_t i = indexOf(key);
    return i == kNotFound ? entries_.end() : entries_.begin() + i;
}

Dictionary::const_iterator Dictionary::find(std::string_view key) const {
    const std::uint32_t i = indexOf(key);
    return i == kNotFound ? entries_.end() : entries_.begin() + i;
}

Value& Dictionary::at(std::string_view key) {
    const std::uint32_t i = indexOf(key);
    if (i == kNotFound) throw std::out_of_range("Dictionary::at: no such key");
    return entries_[i].second;
}

const Value& Dictionary::at(std::string_view key) const {
    const std::uint32_t i = indexOf(key);
    if (i == kNotFound) throw std::out_of_range("Dictionary::at: no such key");
    return entries_[i].second;
}

Value& Dictionary::operator[](std::string_view key) {
    const std::uint32_t i = indexOf(key);
    if (i != kNotFound) return entries_[i].second;
    return appendNew(std::string(key), Value());
}

std::pair<Dictionary::iterator, bool> Dictionary::insert(value_type entry) {
    const std::uint32_t i = indexOf(entry.first);
    if (i != kNotFound) return {entries_.begin() + i, false};
    appendNew(std::move(entry.first), std::move(entry.second));
    return {entries_.end() - 1, true};
}

std::pair<Dictionary::iterator, bool> Dictionary::try_emplace(std::string_view key, Value v) {
    const std::uint32_t i = indexOf(key);
    if (i != kNotFound) return {entries_.begin() + i, false};
    appendNew(std::string(key), std::move(v));
    return {entries_.end() - 1, true};
}

std::pair<Dictionary::iterator, bool> Dictionary::insert_or_assign(std::string_view key, Value v) {
    const std::uint32_t i = indexOf(key);
    if (i != kNotFound) {
        entries_[i].second = std::move(v);
        return {entries_.begin() + i, false};
    }
    appendNew(std::string(key), std::move(v));
    return {entries_.end() - 1, true};
}

Value& Dictionary::appendNew(std::string key, Value v) {
    entries_.emplace_back(std::move(key), std::move(v));
    indexEntry(static_cast<std::uint32_t>(entries_.size() - 1));
    return entries_.back().second;
}

std::size_t Dictionary::erase(std::string_view key) {
    const std::uint32_t i = indexOf(key);
    if (i == kNotFound) return 0;
    erase(entries_.begin() + i);
    return 1;
}

Dictionary::iterator Dictionary::erase(const_iterator position) {
    auto next = entries_.erase(position);
    if (!slots_.empty()) {
        const auto offset = next - entries_.begin();
        rebuildIndex();
        next = entries_.begin() + offset;
    }
    return next;
}

std::vector<const Dictionary::value_type*> Dictionary::sortedEntries() const {
    std::vector<const value_type*> sorted;
    sorted.reserve(entries_.size());
    for (const auto& entry : entries_) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const value_type* a, const value_type* b) { return a->first < b->first; });
    return sorted;
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (entries_.size() != other.entries_.size()) return false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto& [key, value] = entries_[i];
        // Most compared dictionaries share their order: try the same position first.
        const Value* match = nullptr;
        if (other.entries_[i].first == key) {
            match = &other.entries_[i].second;
        } else {
            const std::uint32_t j = other.indexOf(key);
            if (j == kNotFound) return false;
            match = &other.entries_[j].second;
        }
        if (!(value == *match)) return false;
    }
    return true;
}

}  // namespace foundation
