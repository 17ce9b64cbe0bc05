/*
 * Keeps entries in insertion order in one raw array and finds keys by a linear scan or, past
 * kScanLimit entries, through an open-addressed table of positions. Lookups and the insertions
 * here start with probe; on a miss an insertion appends the entry and then records its position,
 * reusing the slot the probe found while the table has room. Array and index must agree after each
 * change, so erasing, which shifts entries, rebuilds the index. Entries are relocated on growth
 * and when moved out of lent storage, and ownsData_ decides whether an array is freed here.
 */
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

Probe probe(const Dictionary::value_type* entries, std::size_t count,
            const std::vector<std::uint32_t>& slots, std::string_view key) {
    Probe result;
    if (slots.empty()) {
        // Length and first byte rule out most keys before any byte-wise compare.
        const std::size_t length = key.size();
        const char first = length ? key.front() : '\0';
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& candidate = entries[i].first;
            // The length test comes first because front() may not be called on an empty string.
            if (candidate.size() == length && (length == 0 || candidate.front() == first) &&
                std::memcmp(candidate.data(), key.data(), length) == 0) {
                result.position = static_cast<std::uint32_t>(i);
                break;
            }
        }
        return result;
    }
    // The slot count is a power of two, so the mask replaces a modulo and wraps the walk: with 64
    // slots, slot 63 is followed by (63 + 1) & 63 = 0.
    const std::size_t mask = slots.size() - 1;
    // Walks on from the key's hash slot until it meets the key or an empty slot. The loop ends
    // because the table is kept at most half full.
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
    // entryCount already includes the new entry. With 64 slots the 32nd entry still fits (64 > 64
    // is false), while the 33rd gives 66 and sends the caller to indexEntry, which rebuilds.
    if (slots.empty() || entryCount * 2 > slots.size()) return false;
    slots[p.emptySlot] = static_cast<std::uint32_t>(entryCount);
    return true;
}

}  // namespace

// A key repeated in the list keeps its first value, since try_emplace leaves an existing entry
// alone.
Dictionary::Dictionary(std::initializer_list<value_type> items) {
    reserve(items.size());
    for (const auto& item : items) try_emplace(item.first, item.second);
}

// The slots can be copied as they are because the entries are copied to the same positions. The
// copy owns its array even when the other's was lent.
Dictionary::Dictionary(const Dictionary& other) : slots_(other.slots_) {
    if (other.size_ == 0) return;
    grow(other.size_);
    for (const value_type& entry : other) {
        new (data_ + size_) value_type(entry);
        ++size_;
    }
}

Dictionary::Dictionary(Dictionary&& other) noexcept { *this = std::move(other); }

Dictionary& Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        // Copying first means that a throw during the copy leaves this dictionary unchanged.
        Dictionary copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Takes over an owned array by pointer, without touching the entries, but moves them one by one
// out of lent storage. Either way the other dictionary ends up empty.
Dictionary& Dictionary::operator=(Dictionary&& other) noexcept {
    if (this == &other) return *this;
    clear();
    if (ownsData_) ::operator delete(static_cast<void*>(data_));
    data_ = nullptr;
    capacity_ = 0;
    ownsData_ = true;
    if (other.ownsData_) {
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = 0;
        other.capacity_ = 0;
    } else if (other.size_ > 0) {
        // Storage lent by the other's block stays with it: move the entries out.
        data_ = static_cast<value_type*>(::operator new(other.size_ * sizeof(value_type)));
        capacity_ = other.size_;
        for (value_type& entry : other) {
            new (data_ + size_) value_type(std::move(entry));
            ++size_;
        }
        // Destroys the moved-from entries; the lent array and its capacity stay with the other
        // dictionary, which can fill it again.
        other.clear();
    }
    slots_ = std::move(other.slots_);
    other.slots_.clear();
    return *this;
}

Dictionary::~Dictionary() {
    for (std::uint32_t i = 0; i < size_; ++i) data_[i].~value_type();
    if (ownsData_) ::operator delete(static_cast<void*>(data_));
}

// Moves the entries to a new array, so pointers, references and iterators into the old one become
// invalid. The capacity must be at least size_. The index needs no update because positions stay
// the same.
void Dictionary::grow(std::size_t capacity) {
    // The bound keeps positions, and the position + 1 held in slots, below 0xffffffff, which means
    // absent.
    if (capacity > 0xfffffff0u) throw std::length_error("Dictionary: too many entries");
    auto* fresh = static_cast<value_type*>(::operator new(capacity * sizeof(value_type)));
    for (std::uint32_t i = 0; i < size_; ++i) {
        new (fresh + i) value_type(std::move(data_[i]));
        data_[i].~value_type();
    }
    if (ownsData_) ::operator delete(static_cast<void*>(data_));
    data_ = fresh;
    capacity_ = static_cast<std::uint32_t>(capacity);
    ownsData_ = true;
}

// Doubles a full array; from nothing the capacity goes 4, 8, 16. The entry is not indexed here, so
// the caller must do that next.
Dictionary::value_type& Dictionary::pushBack(value_type&& entry) {
    if (size_ == capacity_) grow(size_ ? size_ * 2 : 4);
    value_type* placed = new (data_ + size_) value_type(std::move(entry));
    ++size_;
    return *placed;
}

// The array is kept for reuse, so refilling up to the old capacity does not allocate it again.
void Dictionary::clear() {
    for (std::uint32_t i = 0; i < size_; ++i) data_[i].~value_type();
    size_ = 0;
    slots_.clear();
}

std::uint32_t Dictionary::indexOf(std::string_view key) const {
    // indexOf passes the probe's position through unchanged, so both names for "absent" must have
    // the same value.
    static_assert(kAbsent == kNotFound);
    return probe(data_, size_, slots_, key).position;
}

// Indexes an entry that is already in the array. Crossing the limit indexes all entries at once:
// the 17th entry triggers it, the 16th does not.
void Dictionary::indexEntry(std::uint32_t position) {
    if (slots_.empty()) {
        if (size_ > kScanLimit) rebuildIndex();
        return;
    }
    // Kept at most half full, so probes stay short.
    if (std::size_t{size_} * 2 > slots_.size()) {
        rebuildIndex();
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hashKey(data_[position].first) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = position + 1;
}

void Dictionary::rebuildIndex() {
    // At or below the limit the index is dropped, which switches probe back to scanning.
    if (size_ <= kScanLimit) {
        slots_.clear();
        slots_.shrink_to_fit();
        return;
    }
    // Finds a power of two with at least twice as many slots as entries: 17 entries need 34, so 16
    // and 32 are too small and 64 is taken.
    std::size_t capacity = 16;
    while (capacity < std::size_t{size_} * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::uint32_t i = 0; i < size_; ++i) {
        // Keys are unique, so the first free slot will do and no keys are compared.
        std::size_t slot = hashKey(data_[i].first) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = i + 1;
    }
}

Dictionary::iterator Dictionary::find(std::string_view key) {
    const std::uint32_t i = indexOf(key);
    return i == kNotFound ? end() : begin() + i;
}

Dictionary::const_iterator Dictionary::find(std::string_view key) const {
    const std::uint32_t i = indexOf(key);
    return i == kNotFound ? end() : begin() + i;
}

Value& Dictionary::at(std::string_view key) {
    const std::uint32_t i = indexOf(key);
    if (i == kNotFound) throw std::out_of_range("Dictionary::at: no such key");
    return data_[i].second;
}

const Value& Dictionary::at(std::string_view key) const {
    const std::uint32_t i = indexOf(key);
    if (i == kNotFound) throw std::out_of_range("Dictionary::at: no such key");
    return data_[i].second;
}

Value& Dictionary::operator[](std::string_view key) {
    // The result stays valid across pushBack: it holds numbers, not pointers, and growing the
    // array leaves the slots alone.
    const Probe p = probe(data_, size_, slots_, key);
    if (p.position != kNotFound) return data_[p.position].second;
    // The key is copied into a string before the array can grow, so it may be a view into one of
    // this dictionary's own entries.
    value_type& entry = pushBack(value_type(std::string(key), Value()));
    if (!placeAppended(slots_, size_, p)) indexEntry(size_ - 1);
    return entry.second;
}

std::pair<Dictionary::iterator, bool> Dictionary::insert(value_type entry) {
    // The key must be looked up before the entry is moved from below.
    const Probe p = probe(data_, size_, slots_, entry.first);
    if (p.position != kNotFound) return {begin() + p.position, false};
    pushBack(std::move(entry));
    if (!placeAppended(slots_, size_, p)) indexEntry(size_ - 1);
    return {end() - 1, true};
}

std::pair<Dictionary::iterator, bool> Dictionary::try_emplace(std::string_view key, Value v) {
    const Probe p = probe(data_, size_, slots_, key);
    if (p.position != kNotFound) return {begin() + p.position, false};
    pushBack(value_type(std::string(key), std::move(v)));
    if (!placeAppended(slots_, size_, p)) indexEntry(size_ - 1);
    return {end() - 1, true};
}

std::pair<Dictionary::iterator, bool> Dictionary::insert_or_assign(std::string_view key, Value v) {
    const Probe p = probe(data_, size_, slots_, key);
    if (p.position != kNotFound) {
        data_[p.position].second = std::move(v);
        return {begin() + p.position, false};
    }
    pushBack(value_type(std::string(key), std::move(v)));
    if (!placeAppended(slots_, size_, p)) indexEntry(size_ - 1);
    return {end() - 1, true};
}

std::size_t Dictionary::erase(std::string_view key) {
    const std::uint32_t i = indexOf(key);
    if (i == kNotFound) return 0;
    erase(begin() + i);
    return 1;
}

// The position must point at a live entry, not at end(), since one element is destroyed in any
// case. Returns the entry that followed the erased one, or end() if there was none.
Dictionary::iterator Dictionary::erase(const_iterator position) {
    const auto offset = static_cast<std::uint32_t>(position - data_);
    // Erasing position 1 of A, B, C moves C over B, and the leftover third element is destroyed
    // afterwards.
    for (std::uint32_t i = offset; i + 1 < size_; ++i) data_[i] = std::move(data_[i + 1]);
    data_[size_ - 1].~value_type();
    --size_;
    // Entries behind the gap moved down by one, so their slots are stale. Going from 17 entries to
    // 16 drops the index here.
    if (!slots_.empty()) rebuildIndex();
    return begin() + offset;
}

// The pointers lead into the array, so they hold only until the dictionary is changed or
// destroyed.
std::vector<const Dictionary::value_type*> Dictionary::sortedEntries() const {
    std::vector<const value_type*> sorted;
    sorted.reserve(size_);
    for (const auto& entry : *this) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const value_type* a, const value_type* b) { return a->first < b->first; });
    return sorted;
}

// One direction is enough: sizes are equal and keys unique, so when each key here is found there,
// none there is left over.
bool Dictionary::operator==(const Dictionary& other) const {
    if (size_ != other.size_) return false;
    for (std::uint32_t i = 0; i < size_; ++i) {
        const auto& [key, value] = data_[i];
        // Most compared dictionaries share their order: try the same position first.
        const Value* match = nullptr;
        if (other.data_[i].first == key) {
            match = &other.data_[i].second;
        } else {
            const std::uint32_t j = other.indexOf(key);
            if (j == kNotFound) return false;
            match = &other.data_[j].second;
        }
        if (!(value == *match)) return false;
    }
    return true;
}

}  // namespace foundation
