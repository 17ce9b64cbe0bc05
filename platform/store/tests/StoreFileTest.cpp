#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <vector>
#include <thread>

#include "TestSupport.h"
#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"
#include "store/FetchRequest.h"
#include "store/ManagedObjectContext.h"
#include "store/Predicate.h"
#include "store/SortDescriptor.h"

using namespace store;
using foundation::Value;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<ManagedObjectContext> contextFor(
    std::shared_ptr<Store> s,
    ManagedObjectContext::ConcurrencyType t = ManagedObjectContext::ConcurrencyType::MainQueue) {
    auto c = ManagedObjectContext::create(t);
    c->setPersistentStoreCoordinator(std::move(s));
    return c;
}

TEST(StoreFileTest, URIResolvesAfterReopenAndAfterMigrationAddingAnAttribute) {
    storetest::TempDir dir;
    std::string path = dir.file("Model.sqlite");
    std::string uri;
    {
        auto ctx = contextFor(storetest::openStore(path, storetest::channelModel()));
        auto c = ctx->insertNewObjectForEntityForName("Channel");
        c->setValueForKey("slug", Value("kept"));
        ASSERT_TRUE(ctx->save().ok());
        uri = c->objectID().URIRepresentation();
    }
    {
        auto s = storetest::openStore(path, storetest::channelModel());
        auto id = s->managedObjectIDForURIRepresentation(uri);
        ASSERT_TRUE(id);
        auto obj = contextFor(s)->existingObjectWithID(*id);
        ASSERT_TRUE(obj.ok());
        EXPECT_EQ((*obj)->valueForKey("slug"), Value("kept"));
    }
    auto migrated = storetest::openStore(path, storetest::channelModel(true));
    ASSERT_TRUE(migrated);
    auto id = migrated->managedObjectIDForURIRepresentation(uri);
    ASSERT_TRUE(id);
    auto ctx = contextFor(migrated);
    auto obj = ctx->existingObjectWithID(*id);
    ASSERT_TRUE(obj.ok());
    EXPECT_EQ((*obj)->valueForKey("slug"), Value("kept"));
    EXPECT_EQ((*obj)->valueForKey("country"), Value("de"));  // default filled in for old rows
    auto meta = Store::metadataForPersistentStoreAtPath(path);
    ASSERT_TRUE(meta.ok());
    EXPECT_TRUE(Store::isConfigurationCompatible(*storetest::channelModel(true), *meta));
    EXPECT_FALSE(Store::isConfigurationCompatible(*storetest::channelModel(), *meta));
}

// One text column of every row a query gives, read from the file on its own connection.
std::vector<std::string> readColumn(const std::string& path, const std::string& sql, int column) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, column)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

std::set<std::string> indexesOf(const std::string& path) {
    const auto names = readColumn(path, "SELECT name FROM sqlite_master WHERE type = 'index'", 0);
    return {names.begin(), names.end()};
}

// A store written by a model without an index gets it when a model with the index opens it
// (and loses it again under the older model), its rows untouched either way.
TEST(StoreFileTest, IndexAddedOrDroppedByTheModelMigratesAndKeepsRows) {
    storetest::TempDir dir;
    const std::string path = dir.file("Model.sqlite");
    auto model = [](bool indexed) {
        auto m = Model::create(storetest::channelEntities(false, indexed));
        EXPECT_TRUE(m.ok());
        return *m;
    };
    auto heardCount = [](const std::shared_ptr<Store>& s) {
        FetchRequest request("Item");
        request.setPredicate(Predicate::predicateWithFormat("heard = %@", {Value(true)}));
        return contextFor(s)->countForFetchRequest(request);
    };
    {
        auto ctx = contextFor(storetest::openStore(path, model(false)));
        for (int i = 0; i < 5; ++i) {
            auto item = ctx->insertNewObjectForEntityForName("Item");
            item->setValueForKey("name", Value("item " + std::to_string(i)));
            item->setValueForKey("heard", Value(i % 2 == 0));
        }
        ASSERT_TRUE(ctx->save().ok());
    }
    EXPECT_FALSE(indexesOf(path).count("z_idx_Item_heard"));
    EXPECT_NE(model(false)->versionHash(), model(true)->versionHash());
    {
        auto s = storetest::openStore(path, model(true));
        ASSERT_TRUE(s);
        EXPECT_EQ(heardCount(s), 3u);
    }
    const auto withIndex = indexesOf(path);
    EXPECT_TRUE(withIndex.count("z_idx_Item_heard"));
    EXPECT_TRUE(withIndex.count("z_idx_Channel_slug"));
    auto meta = Store::metadataForPersistentStoreAtPath(path);
    ASSERT_TRUE(meta.ok());
    EXPECT_TRUE(Store::isConfigurationCompatible(*model(true), *meta));
    {
        auto s = storetest::openStore(path, model(false));
        ASSERT_TRUE(s);
        EXPECT_EQ(heardCount(s), 3u);
    }
    EXPECT_FALSE(indexesOf(path).count("z_idx_Item_heard"));
    EXPECT_TRUE(indexesOf(path).count("z_idx_Channel_slug"));
}

std::string queryPlan(const std::string& path, const std::string& sql) {
    std::string plan;
    for (const auto& line : readColumn(path, "EXPLAIN QUERY PLAN " + sql, 3)) plan += line + "\n";
    return plan;
}

// A compound index is made when a model declaring it opens an older store and dropped when a
// model without it opens the store again, the rows kept either way; a channel's items newest
// first are read from it in order, without a sort.
TEST(StoreFileTest, CompoundIndexMigratesAndGivesItsOrderWithoutASort) {
    storetest::TempDir dir;
    const std::string path = dir.file("Compound.sqlite");
    auto model = [](bool compound) {
        auto entities = storetest::channelEntities();
        if (compound) entities[1].addCompoundIndex({{"channel"}, {"published", false}});
        auto m = Model::create(std::move(entities));
        EXPECT_TRUE(m.ok());
        return *m;
    };
    const std::string index = "z_cidx_Item(channel,published DESC)";
    {
        auto ctx = contextFor(storetest::openStore(path, model(false)));
        auto channel = ctx->insertNewObjectForEntityForName("Channel");
        channel->setValueForKey("slug", Value("pod"));
        for (int i = 0; i < 6; ++i) {
            auto item = ctx->insertNewObjectForEntityForName("Item");
            item->setValueForKey("name", Value("item " + std::to_string(i)));
            // Pairs of ties: each pair in key order.
            item->setValueForKey("published",
                                 Value(foundation::Date::fromTimeIntervalSince1970(100.0 * (i / 2))));
            item->setValueForKey("channel", channel);
        }
        ASSERT_TRUE(ctx->save().ok());
    }
    EXPECT_FALSE(indexesOf(path).count(index));
    EXPECT_NE(model(false)->versionHash(), model(true)->versionHash());
    auto newestFirst = [](const std::shared_ptr<Store>& s, const char* slug = "pod") {
        FetchRequest request("Item");
        request.setPredicate(Predicate::predicateWithFormat("channel.slug = %@", {Value(slug)}));
        request.setSortDescriptors({SortDescriptor("published", false)});
        request.setFetchBatchSize(4);
        std::vector<std::string> names;
        auto ctx = contextFor(s);  // the faults are read through it
        auto r = ctx->executeFetchRequest(request);
        EXPECT_TRUE(r.ok());
        if (r.ok())
            for (const auto& o : r->objects) names.push_back(o->valueForKey("name").stringValue());
        return names;
    };
    const std::vector<std::string> expected{"item 4", "item 5", "item 2",
                                            "item 3", "item 0", "item 1"};
    {
        auto s = storetest::openStore(path, model(true));
        ASSERT_TRUE(s);
        EXPECT_EQ(newestFirst(s), expected);
    }
    EXPECT_TRUE(indexesOf(path).count(index));
    const std::string plan = queryPlan(
        path, "SELECT z_pk FROM Item WHERE channel = 1 ORDER BY published DESC, z_pk");
    EXPECT_NE(plan.find(index), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    {
        auto s = storetest::openStore(path, model(false));
        ASSERT_TRUE(s);
        EXPECT_EQ(newestFirst(s), expected);
    }
    EXPECT_FALSE(indexesOf(path).count(index));
    {
        // A second channel of the same slug: the items of both, in one order; a slug that no
        // channel has: none.
        auto s = storetest::openStore(path, model(true));
        ASSERT_TRUE(s);
        auto ctx = contextFor(s);
        auto twin = ctx->insertNewObjectForEntityForName("Channel");
        twin->setValueForKey("slug", Value("pod"));
        auto item = ctx->insertNewObjectForEntityForName("Item");
        item->setValueForKey("name", Value("twin"));
        item->setValueForKey("published", Value(foundation::Date::fromTimeIntervalSince1970(100.0)));
        item->setValueForKey("channel", twin);
        ASSERT_TRUE(ctx->save().ok());
        EXPECT_EQ(newestFirst(s), (std::vector<std::string>{"item 4", "item 5", "item 2", "item 3",
                                                            "twin", "item 0", "item 1"}));
        EXPECT_TRUE(newestFirst(s, "none").empty());
    }
}

// A compound index names attributes and to-one relationships only.
TEST(StoreFileTest, CompoundIndexKeysMustBeColumns) {
    struct Case {
        std::vector<IndexKey> keys;
        bool valid;
    };
    const std::vector<Case> cases{{{{"channel"}, {"published", false}}, true},
                                  {{{"name"}}, true},
                                  {{}, false},
                                  {{{"missing"}}, false},
                                  {{{"channel"}, {"missing", false}}, false}};
    for (const auto& c : cases) {
        auto entities = storetest::channelEntities();
        entities[1].addCompoundIndex(c.keys);
        EXPECT_EQ(Model::create(std::move(entities)).ok(), c.valid) << c.keys.size();
    }
    auto entities = storetest::channelEntities();
    entities[0].addCompoundIndex({{"items"}});  // a to-many relationship
    EXPECT_FALSE(Model::create(std::move(entities)).ok());
}

TEST(StoreFileTest, UnmigratableModelGivesErrorAndKeepsOldFileAside) {
    storetest::TempDir dir;
    std::string path = dir.file("Model.sqlite");
    {
        auto ctx = contextFor(storetest::openStore(path, storetest::channelModel()));
        ctx->insertNewObjectForEntityForName("Channel");
        ASSERT_TRUE(ctx->save().ok());
    }
    auto entities = storetest::channelEntities();
    EntityDescription changed("Channel");
    changed.addAttribute({.name = "rank", .type = AttributeType::String});  // was an integer
    entities[0] = changed;
    entities[2] = EntityDescription("Tag");
    entities[1] = EntityDescription("Item");
    auto model = Model::create(entities);
    ASSERT_TRUE(model.ok()) << model.error().message;
    auto r = Store::open(path, *model);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("rank"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.file("Model.incompatible-1.sqlite")));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(Store::open(path, *model).ok());  // a fresh store in its place
}

TEST(StoreFileTest, LargeBlobRoundTripsWithoutBeingReadByFetch) {
    storetest::TempDir dir;
    auto s = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
    foundation::Data big(50u * 1024 * 1024);
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<std::uint8_t>(i / 4096);
    {
        auto ctx = contextFor(s);
        auto c = ctx->insertNewObjectForEntityForName("Channel");
        c->setValueForKey("slug", Value("big"));
        c->setValueForKey("art", Value(big));
        ASSERT_TRUE(ctx->save().ok());
    }
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(s->externalStorageDirectory())) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    // With the blob unreadable, a fetch that does not read it still works.
    fs::permissions(files[0], fs::perms::none);
    auto ctx = contextFor(s);
    FetchRequest r("Channel");
    r.setPredicate(Predicate::predicateWithFormat("slug == %@", {"big"}));
    auto got = ctx->executeFetchRequest(r);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->objects.size(), 1u);
    EXPECT_EQ(got->objects[0]->valueForKey("slug"), Value("big"));
    if (::geteuid() != 0) {
        EXPECT_TRUE(got->objects[0]->valueForKey("art").isNull());
    }
    fs::permissions(files[0], fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(got->objects[0]->valueForKey("art").data(), big);
    // Replacing and deleting remove the files after the commit.
    got->objects[0]->setValueForKey("art", Value(foundation::Data(100 * 1024, 7)));
    ASSERT_TRUE(ctx->save().ok());
    files.clear();
    for (auto& e : fs::directory_iterator(s->externalStorageDirectory())) files.push_back(e.path());
    EXPECT_EQ(files.size(), 1u);
    ctx->deleteObject(got->objects[0]);
    ASSERT_TRUE(ctx->save().ok());
    EXPECT_TRUE(fs::is_empty(s->externalStorageDirectory()));
}

// One save that replaces, shrinks and deletes blobs of several objects removes exactly their
// old files: the new file of a replaced blob and the files of untouched objects stay.
TEST(StoreFileTest, SaveRemovesOnlyTheStaleBlobFilesOfEachObject) {
    storetest::TempDir dir;
    auto s = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
    auto ctx = contextFor(s);
    auto blob = [](std::uint8_t fill) { return Value(foundation::Data(100 * 1024, fill)); };
    std::vector<ManagedObjectPtr> channels;
    for (int i = 0; i < 12; ++i) {
        auto c = ctx->insertNewObjectForEntityForName("Channel");
        c->setValueForKey("slug", Value("c" + std::to_string(i)));
        c->setValueForKey("art", blob(static_cast<std::uint8_t>(i)));
        channels.push_back(c);
    }
    ASSERT_TRUE(ctx->save().ok());
    auto files = [&] {
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(s->externalStorageDirectory()))
            names.insert(e.path().filename().string());
        return names;
    };
    const auto before = files();
    ASSERT_EQ(before.size(), 12u);

    channels[1]->setValueForKey("art", blob(101));                       // replaced
    channels[2]->setValueForKey("art", Value(foundation::Data(16, 2)));  // kept in the row
    channels[10]->setValueForKey("art", nullptr);                        // cleared
    ctx->deleteObject(channels[11]);                                     // deleted
    channels[3]->setValueForKey("slug", Value("renamed"));               // blob untouched
    ASSERT_TRUE(ctx->save().ok());

    // Untouched: 0 and 3..9 (the renamed 3 keeps its file: its blob did not change).
    const auto after = files();
    EXPECT_EQ(after.size(), 9u);
    std::size_t kept = 0;
    for (const auto& name : before) kept += after.count(name);
    EXPECT_EQ(kept, 8u);

    auto fresh = contextFor(s);
    FetchRequest r("Channel");
    r.setSortDescriptors({SortDescriptor("slug", true)});
    auto got = fresh->executeFetchRequest(r);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->objects.size(), 11u);
    for (const auto& c : got->objects) {
        const std::string slug = c->valueForKey("slug").stringValue();
        const Value art = c->valueForKey("art");
        if (slug == "c1")
            EXPECT_EQ(art, blob(101));
        else if (slug == "c2")
            EXPECT_EQ(art.data().size(), 16u);
        else if (slug == "c10")
            EXPECT_TRUE(art.isNil());
        else if (slug == "renamed")
            EXPECT_EQ(art, blob(3));
        else
            EXPECT_EQ(art, blob(static_cast<std::uint8_t>(std::stoi(slug.substr(1)))));
    }
}

// Contexts that read one blob while others save the object: a save that leaves the blob as it
// was keeps its file (another context may be about to read it); a context whose file went with
// another's replacement reads the current blob; a merge after a conflict never leaves the row
// naming a removed file, nor removes the file the row names.
TEST(StoreFileTest, BlobFilesSurviveSavesOfOtherContexts) {
    storetest::TempDir dir;
    auto s = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
    auto blob = [](std::uint8_t fill) { return Value(foundation::Data(100 * 1024, fill)); };
    auto files = [&] {
        std::set<std::string> names;
        for (auto& e : fs::directory_iterator(s->externalStorageDirectory()))
            names.insert(e.path().filename().string());
        return names;
    };
    auto fetchOne = [](const std::shared_ptr<ManagedObjectContext>& ctx) {
        auto got = ctx->executeFetchRequest(FetchRequest("Channel"));
        return got.ok() && got->objects.size() == 1 ? got->objects[0] : nullptr;
    };
    auto writer = contextFor(s);
    auto c = writer->insertNewObjectForEntityForName("Channel");
    c->setValueForKey("slug", Value("a"));
    c->setValueForKey("art", blob(1));
    ASSERT_TRUE(writer->save().ok());
    const auto first = files();
    ASSERT_EQ(first.size(), 1u);

    // Saved again with the blob in memory (inserted here, and read in another context).
    auto reader = contextFor(s);
    auto early = fetchOne(reader);  // holds the file name, not the bytes
    ASSERT_TRUE(early);
    c->setValueForKey("slug", Value("b"));
    ASSERT_TRUE(writer->save().ok());
    auto other = contextFor(s);
    auto read = fetchOne(other);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->valueForKey("art"), blob(1));
    read->setValueForKey("slug", Value("c"));
    ASSERT_TRUE(other->save().ok());
    EXPECT_EQ(files(), first);
    EXPECT_EQ(early->valueForKey("art"), blob(1));

    // Replaced elsewhere: the old file is gone, a stale reader gets the current blob.
    auto staleContext = contextFor(s);
    auto stale = fetchOne(staleContext);
    ASSERT_TRUE(stale);
    writer->refreshObject(c, false);
    c->setValueForKey("art", blob(2));
    ASSERT_TRUE(writer->save().ok());
    EXPECT_NE(files(), first);
    EXPECT_EQ(stale->valueForKey("art"), blob(2));

    c->setValueForKey("art", blob(9));
    ASSERT_TRUE(writer->save().ok());
    // Conflicts under each merge policy: the row names an existing file holding the blob the
    // policy keeps, and no other file stays.
    struct Case {
        MergePolicy policy;
        bool loserChangesBlob;
        std::uint8_t expected;
    };
    int round = 0;
    for (const Case& k : {Case{MergePolicy::MergeByPropertyObjectTrump, false, 3},
                          Case{MergePolicy::MergeByPropertyObjectTrump, true, 4},
                          Case{MergePolicy::MergeByPropertyStoreTrump, false, 3},
                          Case{MergePolicy::Overwrite, false, 9},  // the blob as it was read
                          Case{MergePolicy::Overwrite, true, 4},
                          Case{MergePolicy::Rollback, true, 3}}) {
        SCOPED_TRACE(static_cast<int>(k.policy));
        auto late = contextFor(s);
        late->setMergePolicy(k.policy);
        auto mine = fetchOne(late);
        ASSERT_TRUE(mine);
        if (k.loserChangesBlob) mine->setValueForKey("art", blob(4));
        else EXPECT_EQ(mine->valueForKey("art").data().size(), 100u * 1024);  // in memory
        c->setValueForKey("art", blob(3));
        ASSERT_TRUE(writer->save().ok());
        mine->setValueForKey("slug", Value("late" + std::to_string(++round)));
        ASSERT_TRUE(late->save().ok());
        EXPECT_EQ(files().size(), 1u);
        auto freshContext = contextFor(s);
        auto fresh = fetchOne(freshContext);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->valueForKey("art"), blob(k.expected));
        // Back to a known row for the next case.
        writer->refreshObject(c, false);
        c->setValueForKey("art", blob(9));
        ASSERT_TRUE(writer->save().ok());
    }
}

// Runs the body in a child process and gives its exit code (the body returns 0 when every
// check held, else the number of the failed one); a crash or signal gives -1.
int runInChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::size_t channelCount(const std::shared_ptr<Store>& s, const char* format = "TRUEPREDICATE") {
    auto ctx = contextFor(s);
    FetchRequest r("Channel");
    if (std::string(format) != "TRUEPREDICATE")
        r.setPredicate(Predicate::predicateWithFormat(format));
    return ctx->countForFetchRequest(r);
}

TEST(StoreFileTest, ReadOnlyStoreMakesSaveFailAndKeepsChanges) {
    storetest::TempDir dir;
    std::string sub = dir.file("ro");
    fs::create_directories(sub);
    auto s = storetest::openStore(sub + "/Model.sqlite", storetest::channelModel());
    {
        auto ctx = contextFor(s);
        ctx->insertNewObjectForEntityForName("Channel")->setValueForKey("slug", Value("a"));
        ASSERT_TRUE(ctx->save().ok());
    }
    // Readable by everyone, writable by no one. Permissions do not bind root, so a root
    // run saves from a child that has dropped to an unprivileged user.
    const auto readOnlyDir = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
    const auto readOnlyFile =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(dir.path(), readOnlyDir | fs::perms::owner_write);
    for (auto& e : fs::recursive_directory_iterator(sub))
        fs::permissions(e.path(), e.is_directory() ? readOnlyDir : readOnlyFile);
    fs::permissions(sub, readOnlyDir);
    int result = runInChild([&] {
        if (::geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
        auto fresh = contextFor(s);  // its connection opens now, on the read-only files
        // Reading needs no write right.
        if (fresh->countForFetchRequest(FetchRequest("Channel")) != 1) return 5;
        auto c = fresh->insertNewObjectForEntityForName("Channel");
        c->setValueForKey("slug", Value("b"));
        auto r = fresh->save();
        if (r.ok()) return 1;
        if (!fresh->hasChanges()) return 2;
        if (!c->objectID().isTemporaryID() || !c->isInserted()) return 3;
        if (c->valueForKey("slug") != Value("b")) return 4;
        return 0;
    });
    fs::permissions(sub, fs::perms::owner_all);
    for (auto& e : fs::recursive_directory_iterator(sub))
        fs::permissions(e.path(), e.is_directory()
                                      ? fs::perms::owner_all
                                      : fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(channelCount(s), 1u);
}

TEST(StoreFileTest, FullDiskMakesSaveFailKeepsChangesAndALaterSaveLandsThem) {
    storetest::TempDir dir;
    std::string path = dir.file("Model.sqlite");
    auto s = storetest::openStore(path, storetest::channelModel());
    {
        auto ctx = contextFor(s);
        ctx->insertNewObjectForEntityForName("Channel")->setValueForKey("slug", Value("first"));
        ASSERT_TRUE(ctx->save().ok());
    }
    // The child may write files up to 256 KB only (as on a nearly full disk), then saves
    // about 4 MB; the write fails with EFBIG rather than killing it with SIGXFSZ.
    int result = runInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{256 * 1024, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        auto ctx = contextFor(s, ManagedObjectContext::ConcurrencyType::PrivateQueue);
        int code = 0;
        ctx->performAndWait([&] {
            std::vector<ManagedObjectPtr> made;
            for (int i = 0; i < 2000; ++i) {
                auto c = ctx->insertNewObjectForEntityForName("Channel");
                c->setValueForKey("slug", Value("bulk"));
                c->setValueForKey("title",
                                  Value(std::string(2000, static_cast<char>('a' + i % 26))));
                c->setValueForKey("rank", Value(i));
                made.push_back(c);
            }
            auto r = ctx->save();
            if (r.ok()) {
                code = 1;
                return;
            }
            // The cause is SQLite's (a full database or a failed write).
            int primary = static_cast<int>(r.error().code & 0xff);
            if (r.error().domain != "SQLite" || (primary != 13 && primary != 10)) {
                code = 2;
                return;
            }
            if (!ctx->hasChanges() || ctx->insertedObjects().size() != made.size()) {
                code = 3;
                return;
            }
            for (int i = 0; i < 2000; ++i)
                if (!made[i]->objectID().isTemporaryID() ||
                    made[i]->valueForKey("rank") != Value(i) ||
                    made[i]->valueForKey("title").string().size() != 2000) {
                    code = 4;
                    return;
                }
            // Space again: the kept changes land.
            rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &unlimited);
            if (!ctx->save().ok() || ctx->hasChanges()) code = 5;
        });
        return code;
    });
    EXPECT_EQ(result, 0);
    // The failed save left nothing behind; the retry wrote all of it.
    EXPECT_EQ(channelCount(s), 2001u);
    EXPECT_EQ(channelCount(s, "slug == 'bulk'"), 2000u);
}

TEST(StoreFileTest, KilledChildLeavesAllOrNoneOfItsSave) {
    storetest::TempDir dir;
    std::string path = dir.file("Model.sqlite");
    storetest::openStore(path, storetest::channelModel());
    std::string marker = dir.file("started");
    pid_t pid = fork();
    if (pid == 0) {
        auto s = Store::open(path, storetest::channelModel());
        if (!s.ok()) _exit(2);
        for (int round = 0;; ++round) {
            auto ctx =
                ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
            ctx->setPersistentStoreCoordinator(*s);
            for (int i = 0; i < 20000; ++i) {
                auto c = ctx->insertNewObjectForEntityForName("Channel");
                c->setValueForKey("rank", Value(round));
                c->setValueForKey("title", Value(std::string(50, 'x')));
            }
            FILE* f = fopen(marker.c_str(), "w");
            if (f) fclose(f);
            (void)ctx->save();
        }
    }
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return fs::exists(marker); }, 30));
    // Let the save get going, then kill it mid-way.
    foundation::RunLoop::main().runUntil([] { return false; }, 0.3);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    auto s = Store::open(path, storetest::channelModel());
    ASSERT_TRUE(s.ok()) << s.error().message;
    auto ctx = contextFor(*s);
    // Every round present is complete.
    for (int round = 0; round < 1000; ++round) {
        FetchRequest r("Channel");
        r.setPredicate(Predicate::predicateWithFormat("rank == %d", {round}));
        auto n = ctx->countForFetchRequest(r);
        if (n == 0) break;
        EXPECT_EQ(n, 20000u) << "round " << round;
    }
}

// Blob files are written before the commit that names them; a kill in between leaves files
// no row names. Opening the store removes those and keeps every file a row still names.
std::set<std::string> blobFiles(const std::string& dir) {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

TEST(StoreFileTest, OpenSweepsBlobFilesNoRowNames) {
    storetest::TempDir dir;
    std::string path = dir.file("Model.sqlite");
    std::string blobs;
    {
        auto s = storetest::openStore(path, storetest::channelModel());
        blobs = s->externalStorageDirectory();
        auto ctx = contextFor(s);
        auto c = ctx->insertNewObjectForEntityForName("Channel");
        c->setValueForKey("slug", Value("kept"));
        c->setValueForKey("art", Value(foundation::Data(100 * 1024, 3)));
        ASSERT_TRUE(ctx->save().ok());
    }
    auto kept = blobFiles(blobs);
    ASSERT_EQ(kept.size(), 1u);
    { std::ofstream(blobs + "/Channel-99-art-00000000deadbeef") << "orphan"; }
    auto s = storetest::openStore(path, storetest::channelModel());
    EXPECT_EQ(blobFiles(blobs), kept);
    auto ctx = contextFor(s);
    auto got = ctx->executeFetchRequest(FetchRequest("Channel"));
    ASSERT_EQ(got->objects.size(), 1u);
    EXPECT_EQ(got->objects[0]->valueForKey("art").data().size(), 100u * 1024);
}

TEST(StoreFileTest, KillBetweenBlobWriteAndCommitLeavesNoOrphanAfterOpen) {
    storetest::TempDir dir;
    std::string path = dir.file("Model.sqlite");
    std::string blobs = storetest::openStore(path, storetest::channelModel())->externalStorageDirectory();
    pid_t pid = fork();
    if (pid == 0) {
        // One save writing many blob files: the first file lands long before the commit.
        auto s = Store::open(path, storetest::channelModel());
        if (!s.ok()) _exit(2);
        auto ctx = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::PrivateQueue);
        ctx->setPersistentStoreCoordinator(*s);
        for (int i = 0; i < 400; ++i) {
            auto c = ctx->insertNewObjectForEntityForName("Channel");
            c->setValueForKey("rank", Value(i));
            c->setValueForKey("art", Value(foundation::Data(80 * 1024, static_cast<std::uint8_t>(i))));
        }
        (void)ctx->save();
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(foundation::RunLoop::main().runUntil(
        [&] { return fs::exists(blobs) && !fs::is_empty(blobs); }, 30));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    auto s = Store::open(path, storetest::channelModel());
    ASSERT_TRUE(s.ok()) << s.error().message;
    auto ctx = contextFor(*s);
    auto rows = ctx->countForFetchRequest(FetchRequest("Channel"));
    // All or none of the save landed, and the files are exactly those its rows name.
    EXPECT_TRUE(rows == 0 || rows == 400u) << rows;
    EXPECT_EQ(blobFiles(blobs).size(), rows);
}

TEST(StoreFileTest, TwoPrivateContextsSavingAtOnceBothLand) {
    storetest::TempDir dir;
    auto s = storetest::openStore(dir.file("Model.sqlite"), storetest::channelModel());
    auto work = [&](int base) {
        auto ctx = contextFor(s, ManagedObjectContext::ConcurrencyType::PrivateQueue);
        for (int round = 0; round < 10; ++round) {
            ctx->performAndWait([&] {
                for (int i = 0; i < 200; ++i)
                    ctx->insertNewObjectForEntityForName("Channel")->setValueForKey("rank",
                                                                                    Value(base));
                auto r = ctx->save();
                EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
            });
        }
    };
    std::thread a(work, 1), b(work, 2);
    a.join();
    b.join();
    auto ctx = contextFor(s);
    FetchRequest r("Channel");
    r.setPredicate(Predicate::predicateWithFormat("rank == 1"));
    EXPECT_EQ(ctx->countForFetchRequest(r), 2000u);
    r.setPredicate(Predicate::predicateWithFormat("rank == 2"));
    EXPECT_EQ(ctx->countForFetchRequest(r), 2000u);
}

}  // namespace

// Work still queued when the process exits runs while exit handlers destroy statics: what it
// reaches (the store-UUID registry of object IDs, the predicate cache) must still be there.
// The statement runs in a fresh process, so the registry is first made by the queued work,
// after the queue, and would be destroyed before the queue drains.
TEST(ShutdownTest, WorkQueuedAtExitStillFindsTheRegistries) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static foundation::dispatch::SerialQueue queue("at-exit");
            for (int i = 0; i < 50; ++i) {
                queue.async([i] {
                    for (int k = 0; k < 2000; ++k) {
                        auto id = ManagedObjectID::permanent(nullptr, "store-" + std::to_string(k % 7), k);
                        (void)id;
                    }
                    (void)Predicate::predicateWithFormat("local == " + std::to_string(i));
                });
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
