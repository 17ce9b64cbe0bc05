#include "store/ManagedObjectID.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <set>

#include "store/EntityDescription.h"

namespace store {
namespace {

std::string newUUID() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uint64_t a = rng(), b = rng();
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 32; ++i) {
        std::uint64_t& w = i < 16 ? a : b;
        s += hex[w & 0xF];
        w >>= 4;
        if (i == 7 || i == 11 || i == 15 || i == 19) s += '-';
    }
    return s;
}

// One copy of each store UUID for every ID of the process: IDs are copied and hashed in bulk,
// and a pointer copies for free. Stores opened in a process are few, so nothing is released.
// The registry is never destroyed: a context's worker may still make IDs while exit handlers
// run, and must not find it gone.
const std::string* internStoreUUID(std::string_view uuid) {
    thread_local const std::string* last = nullptr;
    if (last && *last == uuid) return last;
    static std::mutex& mutex = *new std::mutex;
    static std::set<std::string, std::less<>>& uuids = *new std::set<std::string, std::less<>>;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = uuids.find(uuid);
    if (it == uuids.end()) it = uuids.emplace(uuid).first;
    last = &*it;
    return last;
}

}  // namespace

std::string makeStoreUUID() { return newUUID(); }

ManagedObjectID ManagedObjectID::permanent(const EntityDescription* entity, std::string storeUUID,
                                           std::int64_t pk) {
    return permanent(entity, std::string_view(storeUUID), pk);
}

ManagedObjectID ManagedObjectID::temporary(const EntityDescription* entity, std::string storeUUID) {
    return temporary(entity, std::string_view(storeUUID));
}

ManagedObjectID ManagedObjectID::permanent(const EntityDescription* entity,
                                           std::string_view storeUUID, std::int64_t pk) {
    ManagedObjectID id;
    id.entity_ = entity;
    id.pk_ = pk;
    id.store_ = internStoreUUID(storeUUID);
    return id;
}

ManagedObjectID ManagedObjectID::temporary(const EntityDescription* entity,
                                           std::string_view storeUUID) {
    ManagedObjectID id;
    id.entity_ = entity;
    // Process tag + sequence in hex: unique, ordered by insertion within the process, and
    // short enough (15 characters below 2^32 objects) to need no heap copy.
    static const std::string& tag = *new std::string(newUUID().substr(0, 6));  // never destroyed
    static std::atomic<std::uint64_t> seq{0};
    id.seq_ = ++seq;
    static const char* hex = "0123456789abcdef";
    char buf[17];
    int n = 0;
    for (std::uint64_t v = id.seq_; v || n < 8; v >>= 4) buf[n++] = hex[v & 0xF];
    id.temp_.reserve(7 + static_cast<std::size_t>(n));
    id.temp_ = tag;
    id.temp_ += '-';
    while (n) id.temp_ += buf[--n];
    id.store_ = internStoreUUID(storeUUID);
    return id;
}

const std::string& ManagedObjectID::entityName() const {
    static const std::string& empty = *new std::string;  // never destroyed, as above
    return entity_ ? entity_->name() : empty;
}

std::string ManagedObjectID::URIRepresentation() const {
    if (!entity_) return {};
    std::string uri =
        "x-tunora-store://" + (store_ ? *store_ : std::string()) + "/" + entity_->name() + "/";
    uri += pk_ ? "p" + std::to_string(pk_) : "t" + temp_;
    return uri;
}

bool ManagedObjectID::operator<(const ManagedObjectID& o) const {
    if (entity_ != o.entity_) return std::less<const EntityDescription*>()(entity_, o.entity_);
    // Saved rows first, by key; then unsaved ones in insertion order.
    if ((pk_ == 0) != (o.pk_ == 0)) return pk_ != 0;
    if (pk_ != o.pk_) return pk_ < o.pk_;
    return seq_ < o.seq_;
}

std::size_t ManagedObjectID::hash() const {
    // Keys and sequence numbers are dense: consecutive IDs of an entity land in consecutive
    // buckets, so bulk inserts and re-keys walk the table in order instead of at random.
    // Temporary IDs start from another base so that they do not pair up with saved keys.
    std::uint64_t base = (reinterpret_cast<std::uintptr_t>(entity_) >> 4) * 0x9e3779b97f4a7c15ULL;
    if (pk_) return static_cast<std::size_t>(base + static_cast<std::uint64_t>(pk_));
    return static_cast<std::size_t>((base ^ 0x5bd1e9955bd1e995ULL) + seq_);
}

}  // namespace store
