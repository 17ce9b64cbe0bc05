#include "foundation/JSON.h"

#include <simdjson.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#include "foundation/HeapPolicy.h"
#include "foundation/internal/SharedBlock.h"
#include "foundation/internal/ValueBoxes.h"

namespace foundation::detail {

// Makes string values whose characters live in a block the JSON reader fills.
struct ValueAccess {
    static constexpr std::size_t kInlineLimit = Value::kAuxByte;

    // Dictionary::appendNew for a dictionary with room for the entry and a key with 16
    // readable bytes: a key that fits the string's own buffer is copied as 15 bytes and cut to
    // its length, a copy of fixed size without a call or a branch on the length.
    template <class... Args>
    [[gnu::always_inline]] static Value& appendEntry(Dictionary& d, std::string_view key,
                                                     Args&&... args) {
        using Entry = Dictionary::value_type;
        constexpr std::size_t kShortKey = 15;
        Entry* entry;
        if (key.size() <= kShortKey) {
            entry = new (d.data_ + d.size_)
                Entry(std::piecewise_construct, std::forward_as_tuple(key.data(), kShortKey),
                      std::forward_as_tuple(std::forward<Args>(args)...));
            entry->first.resize(key.size());
        } else {
            entry = new (d.data_ + d.size_)
                Entry(std::piecewise_construct, std::forward_as_tuple(key),
                      std::forward_as_tuple(std::forward<Args>(args)...));
        }
        // Past the scan limit the dictionary keeps its index (it only grows here).
        if (++d.size_ > Dictionary::kScanLimit) d.indexEntry(d.size_ - 1);
        return entry->second;
    }

    // The setters below write the value where it finally lives: building a value aside and
    // moving it in reads back bytes just written piece by piece, which stalls the store buffer.

    // A short string read from a buffer with at least 16 readable bytes at `chars`.
    static void setInlineString(Value& v, const char* chars, std::size_t length) {
        std::uint64_t lo, hi;
        std::memcpy(&lo, chars, sizeof lo);
        std::memcpy(&hi, chars + 8, sizeof hi);
        if (length < 8) {
            lo &= (std::uint64_t{1} << (8 * length)) - 1;
            hi = 0;
        } else {
            hi &= (std::uint64_t{1} << (8 * (length - 8))) - 1;
        }
        hi |= std::uint64_t{length} << 48 | std::uint64_t{static_cast<unsigned char>(Value::Type::String)} << 56;
        std::memcpy(v.bytes_, &lo, sizeof lo);
        std::memcpy(v.bytes_ + 8, &hi, sizeof hi);
    }
    static void setSharedString(Value& v, const char* chars, std::uint32_t length) {
        const auto hi = std::uint64_t{length} | std::uint64_t{Value::kSharedString} << 48 |
                        std::uint64_t{static_cast<unsigned char>(Value::Type::String)} << 56;
        std::memcpy(v.bytes_, &chars, sizeof chars);
        std::memcpy(v.bytes_ + 8, &hi, sizeof hi);
    }
    // Makes `into` (a null value) a container at `at`, inside a shared block that starts `back`
    // bytes before it; the container takes over one reference on that block. A dictionary
    // keeps room for `entries` entries right after itself.
    static constexpr std::size_t dictionaryBlockSize(std::size_t entries) {
        static_assert(sizeof(internal::DictionaryBox) % alignof(Dictionary::value_type) == 0);
        return sizeof(internal::DictionaryBox) + entries * sizeof(Dictionary::value_type);
    }
    static Dictionary& dictionaryAt(Value& into, void* at, std::uint32_t back, std::size_t entries) {
        auto* box = new (at) internal::DictionaryBox();
        box->back = back;
        Dictionary& d = box->entries;
        d.data_ = reinterpret_cast<Dictionary::value_type*>(static_cast<char*>(at) +
                                                            sizeof(internal::DictionaryBox));
        d.capacity_ = static_cast<std::uint32_t>(entries);
        d.ownsData_ = false;
        setContainer(into, Value::Type::Dictionary, box);
        return d;
    }
    static constexpr std::size_t arrayBlockSize() { return sizeof(internal::ArrayBox); }
    static Array& arrayAt(Value& into, void* at, std::uint32_t back) {
        auto* box = new (at) internal::ArrayBox();
        box->back = back;
        setContainer(into, Value::Type::Array, box);
        return box->items;
    }

private:
    static void setContainer(Value& into, Value::Type type, const void* box) {
        const std::uint64_t hi = std::uint64_t{static_cast<unsigned char>(type)} << 56;
        std::memcpy(into.bytes_, &box, sizeof box);
        std::memcpy(into.bytes_ + 8, &hi, sizeof hi);
    }
};

}  // namespace foundation::detail

namespace foundation::json {

namespace {

constexpr long long kCocoaParseErrorCode = 3840;
// Parser buffers larger than this are released after use instead of kept for the next call.
constexpr std::size_t kKeepBufferBytes = 16u << 20;

// ---------------------------------------------------------------------------------------
// Error location. simdjson reports what went wrong but not reliably where (stage-one
// errors such as bad UTF-8 carry no position), so on failure a small validating scanner
// walks the text again to find the first offending byte. It only runs on the error path.

class ErrorLocator {
public:
    explicit ErrorLocator(std::string_view text)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

    // Returns true and fills *error when the text is not valid JSON.
    bool locate(ParseError* error) {
        skipSpace();
        if (i_ >= n_) return fail(error, "Unexpected end of input");
        if (!value(1, error)) return true;
        skipSpace();
        if (i_ < n_) return fail(error, "Garbage at end");
        return false;
    }

private:
    bool fail(ParseError* error, const char* what) {
        error->offset = i_;
        error->message = what;
        return true;
    }
    // Returns false after recording an error.
    bool bad(ParseError* error, const char* what) {
        fail(error, what);
        return false;
    }

    void skipSpace() {
        while (i_ < n_ && (p_[i_] == ' ' || p_[i_] == '\n' || p_[i_] == '\r' || p_[i_] == '\t')) {
            ++i_;
        }
    }

    bool value(int depth, ParseError* error) {
        if (i_ >= n_) return bad(error, "Unexpected end of input");
        switch (p_[i_]) {
            case '{':
                return object(depth, error);
            case '[':
                return array(depth, error);
            case '"':
                return string(error);
            case 't':
                return literal("true", error);
            case 'f':
                return literal("false", error);
            case 'n':
                return literal("null", error);
            default:
                if (p_[i_] == '-' || (p_[i_] >= '0' && p_[i_] <= '9')) return number(error);
                return bad(error, "Invalid value");
        }
    }

    bool literal(std::string_view word, ParseError* error) {
        if (n_ - i_ < word.size() || std::memcmp(p_ + i_, word.data(), word.size()) != 0) {
            return bad(error, "Invalid value");
        }
        i_ += word.size();
        return true;
    }

    bool digits() {
        std::size_t start = i_;
        while (i_ < n_ && p_[i_] >= '0' && p_[i_] <= '9') ++i_;
        return i_ > start;
    }

    bool number(ParseError* error) {
        std::size_t start = i_;
        if (p_[i_] == '-') ++i_;
        if (i_ < n_ && p_[i_] == '0') {
            ++i_;
        } else if (!digits()) {
            i_ = start;
            return bad(error, "Number wrongly formed");
        }
        if (i_ < n_ && p_[i_] == '.') {
            ++i_;
            if (!digits()) return bad(error, "Number wrongly formed");
        }
        if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
            ++i_;
            if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
            if (!digits()) return bad(error, "Number wrongly formed");
        }
        if (i_ < n_ &&
            (p_[i_] == '.' || p_[i_] == 'e' || p_[i_] == 'E' || (p_[i_] >= '0' && p_[i_] <= '9'))) {
            return bad(error, "Number wrongly formed");
        }
        std::string literal(reinterpret_cast<const char*>(p_ + start), i_ - start);
        if (std::isinf(std::strtod(literal.c_str(), nullptr))) {
            i_ = start;
            return bad(error, "Number out of range");
        }
        return true;
    }

    int hex4(std::size_t at) const {
        if (n_ - at < 4) return -1;
        int v = 0;
        for (std::size_t k = at; k < at + 4; ++k) {
            unsigned char c = p_[k];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return -1;
            v = v * 16 + d;
        }
        return v;
    }

    // Length of the valid UTF-8 sequence at i_, 0 when invalid.
    std::size_t utf8Sequence() const {
        unsigned char c = p_[i_];
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return 0;
        }
        if (n_ - i_ < len) return 0;
        if (p_[i_ + 1] < lo || p_[i_ + 1] > hi) return 0;
        for (std::size_t k = 2; k < len; ++k) {
            if (p_[i_ + k] < 0x80 || p_[i_ + k] > 0xBF) return 0;
        }
        return len;
    }

    bool string(ParseError* error) {
        std::size_t open = i_++;
        while (i_ < n_) {
            unsigned char c = p_[i_];
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return bad(error, "Unescaped control character");
            if (c == '\\') {
                if (i_ + 1 >= n_) break;
                unsigned char e = p_[i_ + 1];
                if (e == 'u') {
                    int unit = hex4(i_ + 2);
                    if (unit < 0) return bad(error, "Invalid escape sequence");
                    if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        return bad(error, "Invalid unicode escape (lone surrogate)");
                    }
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        int low = (n_ - i_ >= 12 && p_[i_ + 6] == '\\' && p_[i_ + 7] == 'u')
                                      ? hex4(i_ + 8)
                                      : -1;
                        if (low < 0xDC00 || low > 0xDFFF) {
                            return bad(error, "Invalid unicode escape (lone surrogate)");
                        }
                        i_ += 6;
                    }
                    i_ += 6;
                    continue;
                }
                if (std::strchr("\"\\/bfnrt", e) == nullptr || e == 0) {
                    return bad(error, "Invalid escape sequence");
                }
                i_ += 2;
                continue;
            }
            if (c < 0x80) {
                ++i_;
                continue;
            }
            std::size_t len = utf8Sequence();
            if (len == 0) return bad(error, "Invalid UTF-8");
            i_ += len;
        }
        i_ = open;
        return bad(error, "Unterminated string");
    }

    bool array(int depth, ParseError* error) {
        if (depth > kMaxDepth) return bad(error, "Too many nested arrays or dictionaries");
        ++i_;
        skipSpace();
        if (i_ < n_ && p_[i_] == ']') {
            ++i_;
            return true;
        }
        while (true) {
            skipSpace();
            if (!value(depth + 1, error)) return false;
            skipSpace();
            if (i_ >= n_) return bad(error, "Unexpected end of input in array");
            if (p_[i_] == ']') {
                ++i_;
                return true;
            }
            if (p_[i_] != ',') return bad(error, "Badly formed array");
            ++i_;
        }
    }

    bool object(int depth, ParseError* error) {
        if (depth > kMaxDepth) return bad(error, "Too many nested arrays or dictionaries");
        ++i_;
        skipSpace();
        if (i_ < n_ && p_[i_] == '}') {
            ++i_;
            return true;
        }
        while (true) {
            skipSpace();
            if (i_ >= n_) return bad(error, "Unexpected end of input in object");
            if (p_[i_] != '"') return bad(error, "No string key for value in object");
            if (!string(error)) return false;
            skipSpace();
            if (i_ >= n_ || p_[i_] != ':') return bad(error, "No ':' after key in object");
            ++i_;
            skipSpace();
            if (!value(depth + 1, error)) return false;
            skipSpace();
            if (i_ >= n_) return bad(error, "Unexpected end of input in object");
            if (p_[i_] == '}') {
                ++i_;
                return true;
            }
            if (p_[i_] != ',') return bad(error, "Badly formed object");
            ++i_;
        }
    }

    const unsigned char* p_;
    std::size_t n_;
    std::size_t i_ = 0;
};

// ---------------------------------------------------------------------------------------
// Building a Value tree. The DOM parser runs simdjson's fastest kernel for this CPU (picked
// at run time) and leaves a validated tape; walking it cannot fail. The DOM refuses integer
// literals beyond 64 bits, which JSON allows, so such documents take the on-demand path,
// whose number parser reads them as doubles.

// The containers and long strings of one document, made one after another in shared blocks
// of up to kChunkBytes: one allocation for many values instead of one or two each. Each value
// holds a reference on its block, so a block lives while any value made in it does.
class DocumentBlocks {
public:
    explicit DocumentBlocks(std::size_t documentLength)
        : nextCapacity_(std::min(documentLength + 256, kChunkBytes)) {}
    DocumentBlocks(const DocumentBlocks&) = delete;
    DocumentBlocks& operator=(const DocumentBlocks&) = delete;
    ~DocumentBlocks() { close(); }

    // Makes `into` (a null value) the string s; s must have 16 readable bytes.
    [[gnu::always_inline]] void string(Value& into, std::string_view s) {
        if (s.size() < detail::ValueAccess::kInlineLimit) {
            detail::ValueAccess::setInlineString(into, s.data(), s.size());
        } else {
            longString(into, s);
        }
    }

    // Out of line: the short strings' path stays small where it is inlined.
    [[gnu::noinline]] void longString(Value& into, std::string_view s) {
        char* at = take(sizeof(std::uint32_t) + s.size() + 1, 1);
        const auto back = static_cast<std::uint32_t>(at + sizeof(std::uint32_t) - block_);
        std::memcpy(at, &back, sizeof back);
        char* chars = at + sizeof back;
        std::memcpy(chars, s.data(), s.size());
        chars[s.size()] = '\0';
        detail::ValueAccess::setSharedString(into, chars, static_cast<std::uint32_t>(s.size()));
    }

    Dictionary& dictionary(Value& into, std::size_t entries) {
        char* at = take(detail::ValueAccess::dictionaryBlockSize(entries), alignof(std::max_align_t));
        return detail::ValueAccess::dictionaryAt(into, at, static_cast<std::uint32_t>(at - block_),
                                                 entries);
    }

    Array& array(Value& into) {
        char* at = take(detail::ValueAccess::arrayBlockSize(), alignof(std::max_align_t));
        return detail::ValueAccess::arrayAt(into, at, static_cast<std::uint32_t>(at - block_));
    }

private:
    static constexpr std::size_t kChunkBytes = 32u << 10;
    static constexpr std::size_t kHead = alignof(std::max_align_t);
    static_assert(sizeof(internal::Counted) <= kHead);

    // Room for `size` bytes aligned to `align`, with one more reference on the block for
    // the value the caller makes there.
    char* take(std::size_t size, std::size_t align) {
        std::size_t at = (used_ + align - 1) & ~(align - 1);
        if (block_ == nullptr || at + size > capacity_) {
            open(size);
            at = used_;
        }
        used_ = at + size;
        // The block is not shared yet: a plain count is enough.
        auto& refs = reinterpret_cast<internal::Counted*>(block_)->refs;
        refs.store(refs.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return block_ + at;
    }
    void open(std::size_t need) {
        close();
        capacity_ = std::max(nextCapacity_, need + kHead);
        if (capacity_ > 0xFFFFFFF0u) throw std::bad_alloc();
        nextCapacity_ = kChunkBytes;
        block_ = static_cast<char*>(::operator new(capacity_));
        new (block_) internal::Counted();
        used_ = kHead;
    }
    // Drops the reader's own reference.
    void close() {
        if (block_ == nullptr) return;
        internal::releaseSharedBlock(reinterpret_cast<internal::Counted*>(block_));
        block_ = nullptr;
    }

    char* block_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t nextCapacity_;
};

// The builder reads simdjson's tape directly (its documented layout: one 64-bit word per
// value, the type in the top byte; containers carry their element count and the index just
// past their end; strings point into the string buffer behind a 32-bit length; numbers keep
// their value in the next word). Containers are sized from that count before their children
// are built, and every value is built once, in its final place.
class TapeBuilder {
public:
    TapeBuilder(const simdjson::dom::document& doc, std::size_t documentLength)
        : tape_(doc.tape.get()),
          strings_(doc.string_buf.get()),
          // The root word's payload is the index of the closing root word.
          tapeLast_(static_cast<std::size_t>(tape_[0] & kPayload)),
          values_(documentLength) {}

    // The document's root value (the tape opens with a root word).
    void buildRoot(Value& out) { replace(1, out); }

private:
    static constexpr std::uint64_t kPayload = 0x00FFFFFFFFFFFFFFull;
    __extension__ using Screen = unsigned __int128;

    char typeAt(std::size_t i) const { return static_cast<char>(tape_[i] >> 56); }
    // Index just past the container opening at i.
    std::size_t endOf(std::size_t i) const { return static_cast<std::uint32_t>(tape_[i]); }
    std::size_t countOf(std::size_t i) const { return (tape_[i] >> 32) & 0xFFFFFF; }
    std::string_view stringAt(std::size_t i) const {
        const std::uint8_t* at = strings_ + (tape_[i] & kPayload);
        std::uint32_t length;
        std::memcpy(&length, at, sizeof length);
        return {reinterpret_cast<const char*>(at + sizeof length), length};
    }
    // Asks for the characters of a string a few values ahead (when that word is a string), so
    // they are in the cache by the time its key or value is read.
    void prefetchAhead(std::size_t i) const {
        constexpr std::size_t kAhead = 48;
        if (i + kAhead >= tapeLast_) return;
        const std::uint64_t word = tape_[i + kAhead];
        const std::uint64_t offset = (word >> 56) == '"' ? (word & kPayload) : 0;
        __builtin_prefetch(strings_ + offset);
    }
    template <class T>
    T nextWord(std::size_t i) const {
        T x;
        std::memcpy(&x, &tape_[i + 1], sizeof x);
        return x;
    }

    // Builds the value at i and returns the index past it. `make` makes the value in its
    // place from constructor arguments (none for a container, filled after) and returns it.
    template <class Make>
    std::size_t put(std::size_t i, Make&& make) {
        switch (typeAt(i)) {
            case '[': return array(i, values_.array(make()));
            case '{': return object(i, values_.dictionary(make(), countOf(i)));
            // simdjson's string buffer is padded: 16 bytes are readable at any string.
            case '"': values_.string(make(), stringAt(i)); return i + 1;
            case 'l': make(static_cast<long long>(nextWord<std::int64_t>(i))); return i + 2;
            // Only values beyond INT64_MAX are stored unsigned.
            case 'u': make(static_cast<double>(nextWord<std::uint64_t>(i))); return i + 2;
            case 'd': make(nextWord<double>(i)); return i + 2;
            case 't': make(true); return i + 1;
            case 'f': make(false); return i + 1;
            case 'n': make(Value::jsonNull()); return i + 1;
            default: make(); return i + 1;
        }
    }

    // Builds the value at i over an existing one.
    std::size_t replace(std::size_t i, Value& slot) {
        return put(i, [&](auto&&... args) -> Value& {
            return slot = Value(std::forward<decltype(args)>(args)...);
        });
    }

    std::size_t array(std::size_t i, Array& items) {
        const std::size_t end = endOf(i);
        items.reserve(countOf(i));
        std::size_t j = i + 1;
        while (j + 1 < end) {
            j = put(j, [&](auto&&... args) -> Value& {
                return items.emplace_back(std::forward<decltype(args)>(args)...);
            });
        }
        return end;
    }

    // A cheap signature of a key, one of 128: keys of an object that differ here are different
    // keys, so only a repeated signature needs a real look-up. Made from the key's length and
    // its first and last eight bytes (the string buffer is padded: 16 bytes are readable at
    // any string; bytes past the key are masked off).
    static unsigned signature(std::string_view key) {
        const std::size_t n = key.size();
        std::uint64_t head;
        std::memcpy(&head, key.data(), sizeof head);
        if (n < 8) {
            head &= (std::uint64_t{1} << (8 * n)) - 1;
        } else {
            std::uint64_t tail;
            std::memcpy(&tail, key.data() + n - 8, sizeof tail);
            head ^= (tail << 29 | tail >> 35);
        }
        return static_cast<unsigned>(((head ^ n) * 0x9E3779B97F4A7C15ull) >> 57);
    }

    // A repeated key keeps its first place and takes the later value.
    std::size_t object(std::size_t i, Dictionary& entries) {
        const std::size_t end = endOf(i);
        const std::size_t count = countOf(i);
        entries.reserve(count);
        std::size_t j = i + 1;
        if (count > 32) {
            // The dictionary's own index finds repeats as cheaply as any screen.
            while (j + 1 < end) {
                const std::string_view key = stringAt(j);
                j = replace(j + 1, entries.try_emplace(key).first->second);
            }
            return end;
        }
        // The signatures seen so far, kept in registers: the next key's test does not wait for
        // a store of the last one.
        Screen seen = 0;
        while (j + 1 < end) {
            prefetchAhead(j);
            const std::string_view key = stringAt(j);
            ++j;
            const Screen mask = Screen{1} << signature(key);
            if (seen & mask) {
                auto it = entries.find(key);
                if (it != entries.end()) {
                    j = replace(j, it->second);
                    continue;
                }
            }
            seen |= mask;
            j = put(j, [&](auto&&... args) -> Value& {
                return detail::ValueAccess::appendEntry(entries, key,
                                                        std::forward<decltype(args)>(args)...);
            });
        }
        return end;
    }

    const std::uint64_t* tape_;
    const std::uint8_t* strings_;
    std::size_t tapeLast_;
    DocumentBlocks values_;
};

class OnDemandBuilder {
public:
    simdjson::error_code error = simdjson::SUCCESS;

    // T is ondemand::document (the root) or ondemand::value; both offer the same getters.
    template <class T>
    bool build(T& v, Value& out, int depth) {
        namespace od = simdjson::ondemand;
        od::json_type type;
        if (!check(v.type().get(type))) return false;
        switch (type) {
            case od::json_type::array: {
                if (depth > kMaxDepth) return check(simdjson::DEPTH_ERROR);
                od::array array;
                if (!check(v.get_array().get(array))) return false;
                Array& items = out.mutableArray();
                for (auto element : array) {
                    od::value item;
                    if (!check(std::move(element).get(item))) return false;
                    if (!build(item, items.emplace_back(), depth + 1)) return false;
                }
                return true;
            }
            case od::json_type::object: {
                if (depth > kMaxDepth) return check(simdjson::DEPTH_ERROR);
                od::object object;
                if (!check(v.get_object().get(object))) return false;
                Dictionary& entries = out.mutableDictionary();
                for (auto result : object) {
                    od::field field;
                    if (!check(std::move(result).get(field))) return false;
                    std::string_view key;
                    if (!check(field.unescaped_key().get(key))) return false;
                    // Built aside: the dictionary may grow while the value is built.
                    Value item;
                    if (!build(field.value(), item, depth + 1)) return false;
                    entries.insert_or_assign(key, std::move(item));
                }
                return true;
            }
            case od::json_type::string: {
                std::string_view s;
                if (!check(v.get_string().get(s))) return false;
                out = Value(s);
                return true;
            }
            case od::json_type::number: {
                std::int64_t i;
                if (v.get_int64().get(i) == simdjson::SUCCESS) {
                    out = Value(static_cast<long long>(i));
                    return true;
                }
                double d;
                if (!check(v.get_double().get(d))) return false;
                out = Value(d);
                return true;
            }
            case od::json_type::boolean: {
                bool b;
                if (!check(v.get_bool().get(b))) return false;
                out = Value(b);
                return true;
            }
            case od::json_type::null: {
                bool isNull;
                if (!check(v.is_null().get(isNull))) return false;
                if (!isNull) return check(simdjson::N_ATOM_ERROR);
                out = Value::jsonNull();
                return true;
            }
        }
        return check(simdjson::INCORRECT_TYPE);
    }

private:
    bool check(simdjson::error_code e) {
        if (e == simdjson::SUCCESS) return true;
        if (error == simdjson::SUCCESS) error = e;
        return false;
    }
};

simdjson::error_code buildOnDemand(const char* data, std::size_t length, Value& root) {
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    auto code = parser.allocate(length, kMaxDepth + 1);
    if (code != simdjson::SUCCESS) return code;
    code = parser
               .iterate(
                   simdjson::padded_string_view(data, length, length + simdjson::SIMDJSON_PADDING))
               .get(doc);
    if (code != simdjson::SUCCESS) return code;
    OnDemandBuilder builder;
    if (!builder.build(doc, root, 1)) return builder.error;
    // Anything left after the root value is trailing garbage.
    const char* rest = nullptr;
    if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) {
        return simdjson::TRAILING_CONTENT;
    }
    return simdjson::SUCCESS;
}

// The thread's DOM parser and padded input buffer, kept for the next parse on the thread.
struct ThreadParser {
    simdjson::dom::parser parser;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;
    bool depthSet = false;

    char* reserve(std::size_t length) {
        if (capacity < length + simdjson::SIMDJSON_PADDING) {
            buffer.reset();
            capacity = length + simdjson::SIMDJSON_PADDING;
            buffer.reset(new char[capacity]);
        }
        return buffer.get();
    }
    // Releases buffers grown by an unusually large document.
    void trim() {
        if (capacity > kKeepBufferBytes) {
            buffer.reset();
            capacity = 0;
        }
        if (parser.capacity() > kKeepBufferBytes) {
            parser = simdjson::dom::parser();
            depthSet = false;
        }
    }
};

ThreadParser& threadParser() {
    thread_local ThreadParser p;
    return p;
}

}  // namespace

std::size_t releaseThisThreadsReader() {
    const std::size_t kept = thisThreadsReaderBytes();
    ThreadParser& tp = threadParser();
    tp.buffer.reset();
    tp.capacity = 0;
    if (tp.parser.capacity() > 0) {
        tp.parser = simdjson::dom::parser();
        tp.depthSet = false;
    }
    return kept;
}

std::size_t thisThreadsReaderBytes() {
    const ThreadParser& tp = threadParser();
    // The document's tape (8 bytes per entry) and string buffer, and the structural indexes
    // (4 bytes per entry), as simdjson sizes them for its capacity.
    const std::size_t parsed = tp.parser.capacity();
    return tp.capacity + (parsed > 0 ? parsed * 8 + parsed * 5 / 3 + parsed * 4 : 0);
}

namespace {

ParseError makeError(std::string_view text, simdjson::error_code code) {
    ParseError error;
    ErrorLocator locator(text);
    if (!locator.locate(&error)) {
        // simdjson refused what the scanner accepts (e.g. a size limit): keep its word.
        error.offset = 0;
        error.message = std::string("Invalid JSON (") + simdjson::error_message(code) + ")";
    }
    return error;
}

// Parses `length` bytes at `data`, which must be followed by SIMDJSON_PADDING readable bytes.
Result<Value> parsePadded(const char* data, std::size_t length, ParseError* errorOut) {
    // A parsed tree is many small blocks, freed together later: no heap shrink each time.
    keepFreedMemoryInTheHeap();
    simdjson::error_code code = simdjson::SUCCESS;
    Value root;
    try {
        ThreadParser& tp = threadParser();
        if (!tp.depthSet) {
            // simdjson counts the document itself as one level.
            code = tp.parser.allocate(std::max<std::size_t>(length, 4096), kMaxDepth + 1);
            tp.depthSet = code == simdjson::SUCCESS;
        }
        simdjson::dom::element element;
        if (code == simdjson::SUCCESS) code = tp.parser.parse(data, length, false).get(element);
        if (code == simdjson::SUCCESS) {
            TapeBuilder(tp.parser.doc, length).buildRoot(root);
        } else if (code == simdjson::NUMBER_ERROR) {
            code = buildOnDemand(data, length, root);
        }
    } catch (const std::bad_alloc&) {
        ParseError error{0, "Out of memory while parsing JSON"};
        if (errorOut) *errorOut = error;
        return error.toError();
    }
    if (code == simdjson::SUCCESS) return root;
    ParseError error = makeError(std::string_view(data, length), code);
    if (errorOut) *errorOut = error;
    return error.toError();
}

// ---------------------------------------------------------------------------------------
// Writing.

class Writer {
public:
    Writer(std::string& out, unsigned options)
        : out_(out),
          pretty_(options & Pretty),
          sortedKeys_(options & SortedKeys),
          escapeSlash_(!(options & WithoutEscapingSlashes)) {}

    void value(const Value& v, int depth) {
        switch (v.type()) {
            case Value::Type::Null:
            case Value::Type::JsonNull:
                out_ += "null";
                break;
            case Value::Type::Bool:
                out_ += v.boolValue() ? "true" : "false";
                break;
            case Value::Type::Integer: {
                char buf[24];
                auto r = std::to_chars(buf, buf + sizeof buf, v.integerValue());
                out_.append(buf, r.ptr);
                break;
            }
            case Value::Type::Double: {
                double d = v.doubleValue();
                if (std::isfinite(d)) {
                    out_ += v.stringValue();
                } else {
                    out_ += "null";
                }
                break;
            }
            case Value::Type::String:
                string(v.string());
                break;
            case Value::Type::Date:
                date(v.date());
                break;
            case Value::Type::Data:
                base64(v.data());
                break;
            case Value::Type::Array:
                array(v.arrayValue(), depth);
                break;
            case Value::Type::Dictionary:
                dictionary(v.dictionaryValue(), depth);
                break;
        }
    }

private:
    void newline(int depth) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void array(const Array& items, int depth) {
        if (items.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const Value& item : items) {
            if (!first) out_ += ',';
            first = false;
            if (pretty_) newline(depth + 1);
            value(item, depth + 1);
        }
        if (pretty_) newline(depth);
        out_ += ']';
    }

    void dictionary(const Dictionary& entries, int depth) {
        if (entries.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        auto entry = [&](const std::string& key, const Value& item) {
            if (!first) out_ += ',';
            first = false;
            if (pretty_) newline(depth + 1);
            string(key);
            out_ += pretty_ ? " : " : ":";
            value(item, depth + 1);
        };
        if (sortedKeys_) {
            for (const auto* e : entries.sortedEntries()) entry(e->first, e->second);
        } else {
            for (const auto& [key, item] : entries) entry(key, item);
        }
        if (pretty_) newline(depth);
        out_ += '}';
    }

    void string(std::string_view s) {
        static const char* hex = "0123456789abcdef";
        out_ += '"';
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            const char* escape = nullptr;
            if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !escapeSlash_)) continue;
            switch (c) {
                case '"':
                    escape = "\\\"";
                    break;
                case '\\':
                    escape = "\\\\";
                    break;
                case '/':
                    escape = "\\/";
                    break;
                case '\b':
                    escape = "\\b";
                    break;
                case '\f':
                    escape = "\\f";
                    break;
                case '\n':
                    escape = "\\n";
                    break;
                case '\r':
                    escape = "\\r";
                    break;
                case '\t':
                    escape = "\\t";
                    break;
                default:
                    break;
            }
            out_.append(s.data() + run, i - run);
            run = i + 1;
            if (escape) {
                out_ += escape;
            } else {
                char u[7] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15], 0};
                out_ += u;
            }
        }
        out_.append(s.data() + run, s.size() - run);
        out_ += '"';
    }

    void date(Date d) {
        double t = d.timeIntervalSince1970();
        double whole = std::floor(t);
        long long ms = std::llround((t - whole) * 1000.0);
        std::time_t seconds = static_cast<std::time_t>(whole);
        if (ms >= 1000) {
            ms -= 1000;
            ++seconds;
        }
        std::tm tm{};
        gmtime_r(&seconds, &tm);
        char buf[96];
        std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ\"",
                      tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec, ms);
        out_ += buf;
    }

    void base64(const Data& data) {
        static const char* alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        out_ += '"';
        std::size_t i = 0;
        for (; i + 3 <= data.size(); i += 3) {
            unsigned n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
            out_ += alphabet[(n >> 18) & 63];
            out_ += alphabet[(n >> 12) & 63];
            out_ += alphabet[(n >> 6) & 63];
            out_ += alphabet[n & 63];
        }
        if (std::size_t rest = data.size() - i) {
            unsigned n = data[i] << 16;
            if (rest == 2) n |= data[i + 1] << 8;
            out_ += alphabet[(n >> 18) & 63];
            out_ += alphabet[(n >> 12) & 63];
            out_ += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
            out_ += '=';
        }
        out_ += '"';
    }

    std::string& out_;
    bool pretty_;
    bool sortedKeys_;
    bool escapeSlash_;
};

bool validInside(const Value& v) {
    switch (v.type()) {
        case Value::Type::JsonNull:
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::String:
            return true;
        case Value::Type::Double:
            return std::isfinite(v.doubleValue());
        case Value::Type::Array:
            for (const Value& item : v.arrayValue()) {
                if (!validInside(item)) return false;
            }
            return true;
        case Value::Type::Dictionary:
            for (const auto& entry : v.dictionaryValue()) {
                if (!validInside(entry.second)) return false;
            }
            return true;
        default:
            return false;
    }
}

Error fileError(const std::string& path, int err) {
    long long code = err == ENOENT ? 260 : (err == EACCES ? 257 : 256);
    return Error{"NSCocoaErrorDomain", code,
                 "The file \"" + path + "\" couldn't be read: " + std::strerror(err)};
}

}  // namespace

Error ParseError::toError() const {
    return Error{"NSCocoaErrorDomain", kCocoaParseErrorCode,
                 message + " around character " + std::to_string(offset) + "."};
}

Result<Value> parse(std::string_view text) { return parse(text, nullptr); }

Result<Value> parse(const char* text) { return parse(std::string_view(text ? text : ""), nullptr); }

Result<Value> parse(const std::string& text) {
    // simdjson reads up to its padding past the end; the string's spare capacity is ours to
    // read, and what is there never changes the result.
    if (text.capacity() - text.size() < simdjson::SIMDJSON_PADDING) {
        return parse(std::string_view(text), nullptr);
    }
    Result<Value> result = parsePadded(text.data(), text.size(), nullptr);
    threadParser().trim();
    return result;
}

Result<Value> parse(std::string_view text, ParseError* error) {
    ThreadParser& tp = threadParser();
    char* buffer = nullptr;
    try {
        buffer = tp.reserve(text.size());
    } catch (const std::bad_alloc&) {
        ParseError e{0, "Out of memory while parsing JSON."};
        if (error) *error = e;
        return e.toError();
    }
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
    std::memset(buffer + text.size(), 0, simdjson::SIMDJSON_PADDING);
    Result<Value> result = parsePadded(buffer, text.size(), error);
    tp.trim();
    return result;
}

Result<Value> parseFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fileError(path, errno);
    // Read straight into a padded buffer so simdjson needs no copy of its own.
    std::vector<char> bytes;
    std::size_t length = 0;
    bool failed = false;
    while (true) {
        if (bytes.size() - length < 65536) {
            bytes.resize(std::max<std::size_t>(bytes.size() * 2, length + 65536));
        }
        std::size_t got = std::fread(bytes.data() + length, 1, bytes.size() - length, f);
        length += got;
        if (got == 0) {
            failed = std::ferror(f) != 0;
            break;
        }
    }
    int err = errno;
    std::fclose(f);
    if (failed) return fileError(path, err);
    bytes.resize(length + simdjson::SIMDJSON_PADDING);
    std::memset(bytes.data() + length, 0, simdjson::SIMDJSON_PADDING);
    Result<Value> result = parsePadded(bytes.data(), length, nullptr);
    threadParser().trim();
    return result;
}

std::string write(const Value& v, unsigned options) {
    std::string out;
    Writer(out, options).value(v, 0);
    return out;
}

bool isValidJSONObject(const Value& v) {
    if (!v.isArray() && !v.isDictionary()) return false;
    return validInside(v);
}

}  // namespace foundation::json
