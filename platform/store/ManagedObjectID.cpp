#include "store/ManagedObjectID.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <random>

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

}  // namespace

std::string makeStoreUUID() { return newUUID(); }

ManagedObjectID ManagedObjectID::permanent(const EntityDescription* entity, std::string storeUUID,
                                           std::int64_t pk) {
    ManagedObjectID id;
    id.entity_ = entity;
    id.pk_ = pk;
    id.store_ = std::make_shared<const std::string>(std::move(storeUUID));
    return id;
}

ManagedObjectID ManagedObjectID::temporary(const EntityDescription* entity, std::string storeUUID) {
    ManagedObjectID id;
    id.entity_ = entity;
    // Process tag + sequence: unique, and ordered by insertion within the process.
    static const std::string tag = newUUID().substr(0, 8);
    static std::atomic<std::uint64_t> seq{0};
    char buf[24];
    std::snprintf(buf, sizeof buf, "%012llu", static_cast<unsigned long long>(++seq));
    id.temp_ = tag + "-" + buf;
    id.store_ = std::make_shared<const std::string>(std::move(storeUUID));
    return id;
}

const std::string& ManagedObjectID::entityName() const {
    static const std::string empty;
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
    // Saved rows first, by key; then unsaved ones.
    if ((pk_ == 0) != (o.pk_ == 0)) return pk_ != 0;
    if (pk_ != o.pk_) return pk_ < o.pk_;
    return temp_ < o.temp_;
}

std::size_t ManagedObjectID::hash() const {
    std::size_t h = std::hash<const void*>()(entity_);
    h ^= std::hash<std::int64_t>()(pk_) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    if (!temp_.empty()) h ^= std::hash<std::string>()(temp_);
    return h;
}

}  // namespace store
