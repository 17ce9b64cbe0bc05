/*
 * Describes four linked entities and turns them into a model and an open store. channelEntities
 * builds the bare descriptions, channelModel passes them to Model::create, and openStore opens a
 * path with whichever model the caller gives it. Because the steps are separate, a test can change
 * the descriptions or pair a path with another model. Failures are recorded with EXPECT_TRUE,
 * since gtest's ASSERT macros only work in functions that return void.
 */
#pragma once
// Shared by the store tests: a temporary folder and a small model of channels, items,
// tags and owners.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "store/Model.h"
#include "store/Store.h"
#include "testsupport/TempDir.h"

namespace storetest {

using TempDir = testsupport::TempDir;

inline std::vector<store::EntityDescription> channelEntities(bool withExtraAttribute = false,
                                                            bool indexHeard = false) {
    using store::AttributeType;
    using store::DeleteRule;
    store::EntityDescription channel("Channel");
    // The result of the chain is dropped, so it relies on each add call changing `channel` itself.
    // Fields left out of a designated initializer keep their defaults.
    channel.addAttribute({.name = "title", .type = AttributeType::String})
        .addAttribute({.name = "slug", .type = AttributeType::String, .indexed = true})
        .addAttribute({.name = "rank", .type = AttributeType::Integer32, .defaultValue = 0})
        .addAttribute({.name = "score", .type = AttributeType::Double})
        .addAttribute({.name = "live", .type = AttributeType::Boolean, .defaultValue = false})
        .addAttribute({.name = "added", .type = AttributeType::Date})
        .addAttribute(
            {.name = "art", .type = AttributeType::Binary, .allowsExternalBinaryDataStorage = true})
        .addRelationship({.name = "items",
                          .destinationEntity = "Item",
                          .inverseName = "channel",
                          .toMany = true,
                          .deleteRule = DeleteRule::Cascade})
        .addRelationship(
            {.name = "tags", .destinationEntity = "Tag", .inverseName = "channels", .toMany = true})
        .addRelationship(
            {.name = "related", .destinationEntity = "Channel", .toMany = true, .ordered = true});
    // Models made with and without the flag differ in this one attribute, which has a default
    // value.
    if (withExtraAttribute)
        channel.addAttribute(
            {.name = "country", .type = AttributeType::String, .defaultValue = "de"});
    store::EntityDescription item("Item");
    // channelModel doesn't pass indexHeard on; an indexed `heard` takes a model made from
    // channelEntities(false, true).
    item.addAttribute({.name = "name", .type = AttributeType::String})
        .addAttribute({.name = "published", .type = AttributeType::Date})
        .addAttribute({.name = "heard", .type = AttributeType::Boolean, .indexed = indexHeard})
        .addAttribute({.name = "size", .type = AttributeType::Integer64})
        .addRelationship(
            {.name = "channel", .destinationEntity = "Channel", .inverseName = "items"});
    store::EntityDescription tag("Tag");
    // `channels` here and `tags` on Channel name each other as inverse, so renaming one means
    // editing both. Deny is set on this side only.
    tag.addAttribute({.name = "label", .type = AttributeType::String})
        .addRelationship({.name = "channels",
                          .destinationEntity = "Channel",
                          .inverseName = "tags",
                          .toMany = true,
                          .deleteRule = DeleteRule::Deny});
    store::EntityDescription owner("Owner");
    // Neither relationship names an inverse, so Item and Channel have nothing pointing back to
    // Owner.
    owner.addAttribute({.name = "key", .type = AttributeType::Integer64})
        .addRelationship(
            {.name = "picks", .destinationEntity = "Item", .toMany = true, .ordered = true})
        .addRelationship({.name = "favourite", .destinationEntity = "Channel"});
    return {channel, item, tag, owner};
}

inline std::shared_ptr<const store::Model> channelModel(bool withExtraAttribute = false) {
    auto m = store::Model::create(channelEntities(withExtraAttribute));
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().message);
    return *m;
}

inline std::shared_ptr<store::Store> openStore(const std::string& path,
                                               std::shared_ptr<const store::Model> model) {
    auto s = store::Store::open(path, std::move(model));
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
    // Callers must check for null: a failed open marks the test as failed but doesn't stop it.
    return s.ok() ? *s : nullptr;
}

}  // namespace storetest
