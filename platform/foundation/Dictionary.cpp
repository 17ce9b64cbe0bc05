#include "foundation/Dictionary.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <tuple>

namespace foundation {

namespace {

std::size_t hashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

constexpr std::uint32_t kAbsent = 0xffffffffu;

// Where a key is, or (when absent and the dictionary is indexed) the empty slot where its
// position would go, so an insertion hashes the key once.
struct Probe {
    std::uint32_t position = kAbsent;
    std::size_t emptySlot = 0;
};

Probe probe(const std::vector<Dictionary::value_type>& entries,
            const std::vector<std::uint32_t>& slots, std::string_view key) {
    Probe result;
    if (slots.empty()) {
        // Length and first byte rule out most keys before any byte-wise compare.
        const std::size_t length = key.size();
        const char first = length ? key.front() : '\0';
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string& candidate = entries[i].first;
            if (candidate.size() == length && (length == 0 || candidate.front() == first) &&
                std::memcmp(candidate.data(), key.data(), length) == 0) {
                result.position = static_cast<std::uint32_t>(i);
                break;
            }
        }
        return result;
    }
    const std::size_t mask = slots.size() - 1;
    for (std::size_t slot = hashKey(key) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t stored = slots[slot];
        if (stored == 0) {
            result.emptySlot = slot;
            return result;
        }
        if (entries[stored - 1].first == key) {
            result.position = stored - 1;
            return result;
        }
    }
}

// Records the entry just appended (the last of entryCount) in the slot its probe found;
// false when the index is absent or must grow, and the caller indexes it the long way.
bool placeAppended(std::vector<std::uint32_t>& slots, std::size_t entryCount, const Probe& p) {
    if (slots.empty() || entryCount * 2 > slots.size()) return false;
    slots[p.emptySlot] = static_cast<std::uint32_t>(entryCount);
    return true;
}

std::uint32_t lastOf(const std::vector<Dictionary::value_type>& entries) {
    return static_cast<std::uint32_t>(entries.size() - 1);
}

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
    static_assert(kAbsent == kNotFound);
    return probe(entries_, slots_, key).position;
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
    const Probe p = probe(entries_, slots_, key);
    if (p.position != kNotFound) return entries_[p.position].second;
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple());
    if (!placeAppended(slots_, entries_.size(), p)) indexEntry(lastOf(entries_));
    return entries_.back().second;
}

std::pair<Dictionary::iterator, bool> Dictionary::insert(value_type entry) {
    const Probe p = probe(entries_, slots_, entry.first);
    if (p.position != kNotFound) return {entries_.begin() + p.position, false};
    entries_.push_back(std::move(entry));
    if (!placeAppended(slots_, entries_.size(), p)) indexEntry(lastOf(entries_));
    return {entries_.end() - 1, true};
}

std::pair<Dictionary::iterator, bool> Dictionary::try_emplace(std::string_view key, Value v) {
    const Probe p = probe(entries_, slots_, key);
    if (p.position != kNotFound) return {entries_.begin() + p.position, false};
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::move(v)));
    if (!placeAppended(slots_, entries_.size(), p)) indexEntry(lastOf(entries_));
    return {entries_.end() - 1, true};
}

std::pair<Dictionary::iterator, bool> Dictionary::insert_or_assign(std::string_view key, Value v) {
    const Probe p = probe(entries_, slots_, key);
    if (p.position != kNotFound) {
        entries_[p.position].second = std::move(v);
        return {entries_.begin() + p.position, false};
    }
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::move(v)));
    if (!placeAppended(slots_, entries_.size(), p)) indexEntry(lastOf(entries_));
    return {entries_.end() - 1, true};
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
