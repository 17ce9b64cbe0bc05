// Catalogue benchmarks on a real SQLite store in a temporary folder, each beside hand-written
// SQLite doing the same work on a store of the same schema: compare the ratio of a pair
// measured in one run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/CatalogueModel.h"
#include "catalogue/EntityManager.h"
#include "foundation/CharacterSet.h"
#include "foundation/Date.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/PercentEncoding.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "foundation/StringUtils.h"
#include "store/FetchRequest.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/MutableOrderedSet.h"
#include "store/SortDescriptor.h"
#include "store/Store.h"

namespace {

using foundation::Value;
using store::Predicate;
using tunora::EntityManager;
using ContextPtr = std::shared_ptr<store::ManagedObjectContext>;

// A throwaway store: opening creates the SQLite file with the catalogue's tables, and destruction
// deletes the whole folder. Whoever shares the store has to let go of it before this object dies,
// which is why the benchmarks reset their managers and contexts ahead of it.
struct TempStore {
    TempStore() {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/catalogue-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        store = store::Store::open(dir + "/Model.sqlite", tunora::CatalogueModel::model()).value();
    }
    ~TempStore() {
        // The reference goes before the folder does, so that the database is not deleted under a
        // store that this object still holds open.
        store.reset();
        // With an error_code remove_all reports a failure instead of throwing, which matters in a
        // destructor. A folder that cannot be removed is simply left behind.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path() const { return dir + "/Model.sqlite"; }
    std::string dir;
    std::shared_ptr<store::Store> store;
};

// ---------------------------------------------------------------------------------------
// Hand-written SQLite: a connection of its own on the store's file, statements prepared once.

class Raw {
public:
    // Nothing here throws: a failure is kept in error_, and the caller has to ask error() once the
    // work is done.
    explicit Raw(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("open");
        // Write-ahead logging lets this connection read while another one on the same file writes,
        // and the reverse. Two writers still exclude each other.
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        // The timeout is in milliseconds, so a statement that meets a lock retries for up to 10
        // seconds before it fails as busy.
        sqlite3_busy_timeout(db_, 10000);
    }
    ~Raw() {
        // Statements are finalized before the connection closes, because sqlite3_close refuses
        // with SQLITE_BUSY while any are left. Finalizing a null entry, left by a failed prepare,
        // does nothing.
        for (auto& [sql, st] : statements_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }
    // A copy would share the handle and the statements, and both destructors would then finalize
    // and close them.
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    // The statement for the text, prepared on first use and reset for this one.
    sqlite3_stmt* st(const std::string& sql) {
        // The reference points into the map, so the prepare below fills the cache entry directly.
        // A failed prepare leaves it null: the caller gets null, and the next call with the same
        // text tries again.
        sqlite3_stmt*& st = statements_[sql];
        if (!st && sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st,
                                      nullptr) != SQLITE_OK)
            fail(sql);
        // SQLite rejects new bindings on a statement that is still part-way through its rows,
        // hence the reset before handing it out. A reset keeps the old bindings, so a parameter
        // that is not bound again carries its previous value. Two calls with the same text share
        // one statement, and the second ends the first one's reading.
        if (st) sqlite3_reset(st);
        return st;
    }
    // Runs a statement without result rows.
    void run(sqlite3_stmt* st) {
        // A null statement is passed over because st() has already recorded why it is null. A
        // statement that returns a row counts as a failure here, as only SQLITE_DONE is accepted.
        if (st && sqlite3_step(st) != SQLITE_DONE) fail(sqlite3_sql(st));
    }
    // The first column of the first row, or -1 without a row.
    std::int64_t scalar(sqlite3_stmt* st) {
        // The -1 stands for "no row" as well as for an error, which works because the callers ask
        // for row keys, counts or the constant 1, none of them negative. After a row the statement
        // stays positioned on it until st() resets it.
        if (!st) return -1;
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) return sqlite3_column_int64(st, 0);
        if (rc != SQLITE_DONE) fail(sqlite3_sql(st));
        return -1;
    }
    // Steps through every row reading every column, as an object's values are read.
    std::size_t readRows(sqlite3_stmt* st) {
        // Counts the rows while fetching their values through the typed column calls.
        // DoNotOptimize keeps the compiler from dropping reads whose results nobody uses.
        std::size_t rows = 0;
        if (!st) return 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER:
                        benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
                        break;
                    case SQLITE_FLOAT:
                        benchmark::DoNotOptimize(sqlite3_column_double(st, c));
                        break;
                    case SQLITE_TEXT:
                        // SQLite's text pointer is good only until the next step, and the copy
                        // into a string makes the allocation part of the measured time. The length
                        // comes from SQLite, so text with embedded zero bytes is copied whole.
                        benchmark::DoNotOptimize(std::string(
                            reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                            static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
                        break;
                    // NULL and BLOB cells cost the type check and nothing more.
                    default:
                        break;
                }
            }
            ++rows;
        }
        return rows;
    }
    sqlite3* db() const { return db_; }
    // The first failure, empty while all went well.
    const std::string& error() const { return error_; }

private:
    void fail(const std::string& what) {
        // Later errors are often consequences of the first, so only that one is kept.
        // sqlite3_errmsg describes the connection's latest call, so fail() has to come straight
        // after the call that went wrong.
        if (error_.empty()) error_ = what + ": " + sqlite3_errmsg(db_);
    }
    sqlite3* db_ = nullptr;
    // Keyed by the exact SQL text: two spellings of one query are two statements. The entries live
    // as long as the connection, and the destructor finalizes them.
    std::map<std::string, sqlite3_stmt*> statements_;
    std::string error_;
};

// SQLITE_TRANSIENT makes SQLite take its own copy during the call, so a temporary string may be
// passed. Parameter numbers start at 1. An empty string is bound as empty text, not as NULL.
void bindText(sqlite3_stmt* st, int i, const std::string& s) {
    if (st) sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}
// Maps a parsed value to the matching SQLite type: a missing or nil value becomes NULL, strings
// become text, doubles stay doubles, and whatever is left goes through integerValue().
void bindValue(sqlite3_stmt* st, int i, const Value* v) {
    if (!st) return;
    if (!v || v->isNil())
        sqlite3_bind_null(st, i);
    else if (v->isString())
        bindText(st, i, v->string());
    else if (v->isDouble())
        sqlite3_bind_double(st, i, v->doubleValue());
    else
        sqlite3_bind_int64(st, i, v->integerValue());
}

// Turns a null field into a null pointer, which bindValue() stores as NULL. The pointer leads into
// the record and must not outlive it.
const Value* field(const Value& record, std::string_view key) {
    const Value& v = record[key];
    return v.isNull() ? nullptr : &v;
}

// ---------------------------------------------------------------------------------------
// Station ingest.

// A 5,000-station answer; bytes are those of the JSON answer, parsed each time.
std::string stationsAnswer(int count) {
    // Record 57, for example, becomes "station-57" with rank 57, "Family 7" (57 % 50) and the
    // stream ".../station-57-128.mp3". The ids and stream URLs are all different and a station has
    // exactly one stream, so the stored stations and streams must both equal the count. The 50
    // family names repeat.
    std::string json = "[";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::string id = "station-" + n;
        // The comma goes in front of each record but the first, which leaves no trailing comma; a
        // count of 0 gives "[]".
        if (i) json += ",";
        json += "{\"id\":\"" + id + "\",\"name\":\"Station " + n + "\",";
        json += "\"stationType\":\"radio_station\",\"lastModified\":1717500000,";
        json += "\"logo300x300\":\"http://127.0.0.1/" + id + ".png\",";
        json += "\"country\":\"Germany\",\"city\":\"Hamburg\",\"hideReferer\":false,";
        json += "\"hasValidStreams\":true,\"rank\":" + n + ",";
        json += "\"adParams\":\"st=" + id + "&g=pop\",";
        json += "\"families\":[\"Family " + std::to_string(i % 50) + "\"],";
        json += "\"languages\":[\"German\"],\"genres\":[\"Pop\",\"Rock\"],";
        json += "\"topics\":[\"News\"],";
        json += "\"streams\":[{\"url\":\"http://127.0.0.1/" + id + "-128.mp3\",";
        json += "\"contentFormat\":\"audio/mpeg\"}]}";
    }
    return json + "]";
}

constexpr int kIngestStations = 5000;

// A failed prepare or step gives 0. The callers compare with a count above zero, so a failure
// shows up as a mismatch. Finalizing the null statement after a failed prepare is harmless.
std::size_t countRows(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    std::size_t n = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = static_cast<std::size_t>(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return n;
}

// The thread's JSON parser keeps its buffers (tens of MiB for this answer) for the next parse.
// Both of a pair parse the answer once before timing, so that the one that runs first in the
// process does not pay alone for growing them.
bool warmJsonParser(const std::string& json) { return foundation::json::parse(json).ok(); }

// The answer through the station writer into an empty store, then once more as an update of
// the same stations.
void BM_IngestStations5k(benchmark::State& state) {
    foundation::RunLoop::main();
    const std::string json = stationsAnswer(kIngestStations);
    // An error raised before the loop makes the loop below end without running an iteration, so
    // the unchecked value() calls inside are not reached with a bad answer.
    if (!warmJsonParser(json)) state.SkipWithError("the answer does not parse");
    for (auto _ : state) {
        // Creating the folder, the store and the manager is kept off the clock. Every iteration
        // needs a new store, since the first pass is meant to insert and not to update.
        state.PauseTiming();
        auto temp = std::make_unique<TempStore>();
        auto em = std::make_shared<EntityManager>();
        em->setPersistentStoreCoordinator(temp->store);
        state.ResumeTiming();
        // Parsing is inside the timed part, once per pass. The first pass finds an empty store and
        // the second meets the stations the first one saved.
        for (int pass = 0; pass < 2; ++pass)
            em->saveStations(foundation::json::parse(json).value(), false, "");
        state.PauseTiming();
        // The main loop is drained while the manager still exists, so that work queued there is
        // finished before the counts are taken and the manager is released.
        foundation::RunLoop::main().runUntilIdle();
        em.reset();
        {
            // The block closes this second connection before the store and its folder are removed
            // below.
            Raw check(temp->path());
            // The totals hold after both passes: an update that inserted again would leave 10,000
            // stations instead of 5,000, and one that piled up streams would leave too many of
            // those.
            if (countRows(check.db(), "SELECT COUNT(*) FROM \"Station\"") != kIngestStations ||
                countRows(check.db(), "SELECT COUNT(*) FROM \"Stream\"") != kIngestStations)
                state.SkipWithError("the ingest did not store every station and stream");
        }
        temp.reset();
        state.ResumeTiming();
    }
    // The factor 2 stands for the two passes: three iterations report 3 * 2 * 5000 = 30,000
    // stations, and the answer's bytes six times over.
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(json.size()));
    state.SetItemsProcessed(state.iterations() * 2 * kIngestStations);
}
// The iteration count is fixed because the untimed setup and checks are costly too; otherwise the
// library would keep raising the count until the timed part is long enough.
BENCHMARK(BM_IngestStations5k)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the writer stores for a record, by hand: look the station up by subdomain, insert or
// update it, replace its streams, link its genres and topics, in transactions of 128 records.
class RawIngest {
public:
    // Keeps a reference, so the connection must outlive this object. The family and tag caches
    // belong to the object too, and using one object for both passes lets the second start with
    // them filled.
    explicit RawIngest(Raw& raw) : raw_(raw) {}

    // Writes the answer in order, with one transaction open at any moment. BEGIN IMMEDIATE takes
    // the write lock at once, so a wait for another writer happens here and not in the middle of a
    // batch.
    void pass(const Value& answer) {
        raw_.exec("BEGIN IMMEDIATE");
        std::size_t unsaved = 0;
        for (const auto& record : answer.arrayValue()) {
            const Value* id = field(record, "id");
            // A record without a non-empty string id has no key to be found by. It is skipped and
            // does not count towards the batch.
            if (!id || !id->isString() || id->string().empty()) continue;
            write(record, id->string());
            // 5,000 records make 39 full batches (4,992 records) and a last one of 8, which the
            // commit after the loop closes. When the number divides evenly, that last commit ends
            // an empty transaction.
            if (++unsaved == 128) {
                raw_.exec("COMMIT");
                raw_.exec("BEGIN IMMEDIATE");
                unsaved = 0;
            }
        }
        raw_.exec("COMMIT");
    }

private:
    // The order matters: the station row comes first because its key is needed by the stream rows
    // and the link rows that follow. Run again for the same id, it updates the row, replaces the
    // streams and leaves existing genre and topic links alone.
    void write(const Value& record, const std::string& id) {
        sqlite3_stmt* find = raw_.st("SELECT z_pk FROM \"Station\" WHERE subdomain = ?1");
        bindText(find, 1, id);
        std::int64_t pk = raw_.scalar(find);
        // scalar() gives -1 when no station has this subdomain, and real row keys are positive.
        const bool insert = pk < 0;
        // Both texts number the shared values ?1 to ?15 in the same way, so a single run of
        // bindings serves either statement. A new row starts at version 1, and an update adds one
        // to the stored version.
        sqlite3_stmt* st =
            insert ? raw_.st(
                         "INSERT INTO \"Station\" (z_version, subdomain, isPodcastStation, name, "
                         "type, lastModified, logo300x300, country, city, hideReferer, "
                         "hasValidStreams, rank, adParamsString, family, familiesData, language, "
                         "streamURL) VALUES (1, ?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                         "?12, ?13, ?14, ?15)")
                   : raw_.st(
                         "UPDATE \"Station\" SET z_version = z_version + 1, subdomain = ?1, "
                         "isPodcastStation = 0, name = ?2, type = ?3, lastModified = ?4, "
                         "logo300x300 = ?5, country = ?6, city = ?7, hideReferer = ?8, "
                         "hasValidStreams = ?9, rank = ?10, adParamsString = ?11, family = ?12, "
                         "familiesData = ?13, language = ?14, streamURL = ?15 WHERE z_pk = ?16");
        bindText(st, 1, id);
        bindValue(st, 2, field(record, "name"));
        bindValue(st, 3, field(record, "stationType"));
        bindValue(st, 4, field(record, "lastModified"));
        bindValue(st, 5, field(record, "logo300x300"));
        bindValue(st, 6, field(record, "country"));
        bindValue(st, 7, field(record, "city"));
        if (st) sqlite3_bind_int(st, 8, record["hideReferer"].boolValue());
        if (st) sqlite3_bind_int(st, 9, record["hasValidStreams"].boolValue());
        bindValue(st, 10, field(record, "rank"));
        // With "=", "&" and "," taken out of the allowed set, the separators inside the value are
        // escaped too: "st=station-7&g=pop" is stored as "st%3Dstation-7%26g%3Dpop". The set is
        // static, so it is built once.
        if (const Value* ad = field(record, "adParams"); ad && ad->isString()) {
            static const foundation::CharacterSet allowed =
                foundation::CharacterSet::URLQueryAllowed().removing("=&,");
            bindText(st, 11, foundation::addingPercentEncoding(ad->string(), allowed));
        }
        std::vector<std::string> families;
        for (const auto& f : record["families"].arrayValue()) families.push_back(f.string());
        // The first family goes into a column of its own and the complete list into familiesData
        // as a binary property list.
        if (!families.empty()) {
            bindText(st, 12, families.front());
            // The encoded list is looked up by its contents. The generated answer has 50 different
            // lists, so 5,000 stations need 50 encodings, and the second pass needs none. If
            // encoding fails, an empty string is cached in its place.
            auto cached = archivedFamilies_.find(families);
            if (cached == archivedFamilies_.end()) {
                foundation::Array archived;
                for (const auto& f : families) archived.emplace_back(f);
                auto bytes = foundation::plist::writeBinary(Value(std::move(archived)));
                cached = archivedFamilies_
                             .emplace(families, bytes ? std::string(bytes->begin(), bytes->end())
                                                      : std::string())
                             .first;
            }
            // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the bytes must
            // stay put until the statement has run. They do: the string belongs to a map entry,
            // and std::map does not move entries when others are added.
            if (st)
                sqlite3_bind_blob(st, 13, cached->second.data(),
                                  static_cast<int>(cached->second.size()), SQLITE_STATIC);
        }
        if (const auto& languages = record["languages"].arrayValue(); !languages.empty())
            bindValue(st, 14, &languages.front());
        const auto& streams = record["streams"].arrayValue();
        // Without streams the column gets empty text and not NULL, because the string is bound
        // either way.
        std::string firstStream;
        if (!streams.empty())
            firstStream =
                foundation::StringUtils::trimmingWhitespaceAndNewlines(streams[0]["url"].string());
        bindText(st, 15, firstStream);
        // Only the update has a sixteenth parameter, the key in its WHERE clause; binding it on
        // the insert would be a range error.
        if (!insert && st) sqlite3_bind_int64(st, 16, pk);
        raw_.run(st);
        // Has to be read right after the station's insert, as the stream and tag inserts further
        // down change the connection's last row id.
        if (insert) pk = sqlite3_last_insert_rowid(raw_.db());

        // The stored streams go; the answer's come in their place.
        if (!insert) {
            // The streams are deleted before the links because the subquery finds them through the
            // link table. With the links gone first it would match nothing, and the old stream
            // rows would stay.
            sqlite3_stmt* old = raw_.st(
                "DELETE FROM \"Stream\" WHERE z_pk IN (SELECT target FROM "
                "\"Station_streamURLs\" WHERE owner = ?1)");
            if (old) sqlite3_bind_int64(old, 1, pk);
            raw_.run(old);
            sqlite3_stmt* links = raw_.st("DELETE FROM \"Station_streamURLs\" WHERE owner = ?1");
            if (links) sqlite3_bind_int64(links, 1, pk);
            raw_.run(links);
        }
        // Counts the links made and not the entries read, so a blank URL leaves no gap: URLs "a",
        // "", "b" get positions 0 and 1.
        int position = 0;
        for (const auto& s : streams) {
            const std::string url =
                foundation::StringUtils::trimmingWhitespaceAndNewlines(s["url"].string());
            if (url.empty()) continue;
            // A stream URL is stored once. If another station already has it, this station links
            // to the existing row, whose content type and station are left as they are. For the
            // generated answer the look-up finds nothing in either pass, since the update has just
            // deleted the station's old stream.
            sqlite3_stmt* look = raw_.st("SELECT z_pk FROM \"Stream\" WHERE streamURL = ?1");
            bindText(look, 1, url);
            std::int64_t streamPk = raw_.scalar(look);
            if (streamPk < 0) {
                sqlite3_stmt* add = raw_.st(
                    "INSERT INTO \"Stream\" (z_version, streamURL, contentType, station) "
                    "VALUES (1, ?1, ?2, ?3)");
                bindText(add, 1, url);
                bindValue(add, 2, field(s, "contentFormat"));
                if (add) sqlite3_bind_int64(add, 3, pk);
                raw_.run(add);
                streamPk = sqlite3_last_insert_rowid(raw_.db());
            }
            // This local hides the method link() until the end of the loop body; the calls for
            // genres and topics below reach the method again.
            sqlite3_stmt* link = raw_.st(
                "INSERT INTO \"Station_streamURLs\" (owner, target, position) VALUES (?1, ?2, ?3)");
            if (link) {
                sqlite3_bind_int64(link, 1, pk);
                sqlite3_bind_int64(link, 2, streamPk);
                sqlite3_bind_int(link, 3, position++);
            }
            raw_.run(link);
        }

        // Genres link from the genre's side, topics from the station's.
        for (const auto& g : record["genres"].arrayValue())
            link("Genre", g.string(), "\"Genre_stations\"", tagPk("Genre", g.string()), pk, true);
        for (const auto& t : record["topics"].arrayValue())
            link("Topic", t.string(), "\"Station_topics\"", tagPk("Topic", t.string()), pk, false);
    }

    // Gives the row key of a genre or topic, creating the row on first sight. The entity name
    // becomes part of the SQL text, so there is one cached statement per entity, while the tag's
    // name is bound as a parameter.
    std::int64_t tagPk(const std::string& entity, const std::string& name) {
        // The key joins entity and name with a line break, as in "Genre" + "\n" + "Pop", so a
        // genre and a topic of the same name stay apart. A new entry starts at 0, which is no
        // valid row key and therefore means "not looked up yet". The reference lets the
        // assignments below update the cache.
        auto& known = tags_[entity + "\n" + name];
        if (known > 0) return known;
        sqlite3_stmt* find = raw_.st("SELECT z_pk FROM \"" + entity + "\" WHERE name = ?1");
        bindText(find, 1, name);
        known = raw_.scalar(find);
        if (known < 0) {
            sqlite3_stmt* add =
                raw_.st("INSERT INTO \"" + entity + "\" (z_version, name) VALUES (1, ?1)");
            bindText(add, 1, name);
            raw_.run(add);
            known = sqlite3_last_insert_rowid(raw_.db());
        }
        return known;
    }

    // Adds a link unless it is there already. In the query below, the unary plus keeps SQLite from
    // using an index on that column, which steers it to search by the station. In the generated
    // answer all 5,000 stations have the genre "Pop", while one station has just two genres, so
    // the station's side leaves far fewer rows to look at.
    void link(const std::string&, const std::string&, const std::string& table, std::int64_t tag,
              std::int64_t station, bool tagOwns) {
        // For a genre the tag is the owner and the station the target; for a topic it is the other
        // way round.
        const std::int64_t owner = tagOwns ? tag : station;
        const std::int64_t target = tagOwns ? station : tag;
        // Through the station's side: a genre or topic has thousands of stations.
        sqlite3_stmt* has = raw_.st("SELECT 1 FROM " + table +
                                    (tagOwns ? " WHERE target = ?2 AND +owner = ?1"
                                             : " WHERE owner = ?1 AND +target = ?2"));
        if (has) {
            sqlite3_bind_int64(has, 1, owner);
            sqlite3_bind_int64(has, 2, target);
        }
        // The query selects the constant 1, so a present link gives 1 and an absent one -1. This
        // keeps the second pass from storing the links twice.
        if (raw_.scalar(has) > 0) return;
        sqlite3_stmt* add = raw_.st("INSERT INTO " + table + " (owner, target) VALUES (?1, ?2)");
        if (add) {
            sqlite3_bind_int64(add, 1, owner);
            sqlite3_bind_int64(add, 2, target);
        }
        raw_.run(add);
    }

    Raw& raw_;
    // From a list of family names to its encoded bytes. Entries must not be erased or changed
    // while a statement bound to them can still run, because the blobs are bound without a copy.
    std::map<std::vector<std::string>, std::string> archivedFamilies_;
    // From entity and name to row key. The keys stay right only as long as nobody deletes genre or
    // topic rows during the ingest.
    std::map<std::string, std::int64_t> tags_;
};

void BM_SqliteIngestStations5k(benchmark::State& state) {
    const std::string json = stationsAnswer(kIngestStations);
    if (!warmJsonParser(json)) state.SkipWithError("the answer does not parse");
    for (auto _ : state) {
        state.PauseTiming();
        auto temp = std::make_unique<TempStore>();
        // Opened after the store, which has created the tables by then. Being declared later, it
        // is also destroyed first when a break leaves the loop, so the connection closes before
        // the folder goes.
        auto raw = std::make_unique<Raw>(temp->path());
        state.ResumeTiming();
        {
            // One writer serves both passes and so keeps its caches between them, as it keeps the
            // prepared statements through the connection.
            RawIngest ingest(*raw);
            for (int pass = 0; pass < 2; ++pass) ingest.pass(foundation::json::parse(json).value());
        }
        state.PauseTiming();
        // The first recorded error is reported ahead of the counts, because a failed statement
        // explains a wrong count better than the count itself.
        if (!raw->error().empty()) {
            state.SkipWithError(raw->error().c_str());
            // SkipWithError marks the run as failed but does not leave the loop, hence the break.
            break;
        }
        if (countRows(raw->db(), "SELECT COUNT(*) FROM \"Station\"") != kIngestStations ||
            countRows(raw->db(), "SELECT COUNT(*) FROM \"Stream\"") != kIngestStations) {
            state.SkipWithError("the ingest did not store every station and stream");
            break;
        }
        raw.reset();
        temp.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<std::int64_t>(json.size()));
    state.SetItemsProcessed(state.iterations() * 2 * kIngestStations);
}
BENCHMARK(BM_SqliteIngestStations5k)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------------------------------
// Look-ups by subdomain.

constexpr int kLookups = 10000;

// 10,000 look-up-or-create calls for new stations in one private context, then a save.
void BM_LookupOrCreateStations10k(benchmark::State& state) {
    foundation::RunLoop::main();
    for (auto _ : state) {
        state.PauseTiming();
        auto temp = std::make_unique<TempStore>();
        auto em = std::make_shared<EntityManager>();
        em->setPersistentStoreCoordinator(temp->store);
        // The context is made after the manager has its store, and the look-ups and the save below
        // all go through it.
        auto context = em->createPrivateContext();
        state.ResumeTiming();
        // The call returns only when the block has finished, so the block may capture local
        // variables by reference and the time covers all of its work.
        context->performAndWait([&] {
            for (int i = 0; i < kLookups; ++i)
                benchmark::DoNotOptimize(em->stationWithSubdomain("station-" + std::to_string(i),
                                                                  context, true, false, 0));
            em->saveLocalContext(context);
        });
        state.PauseTiming();
        {
            Raw check(temp->path());
            // The names are all different, so 10,000 calls must leave 10,000 rows. Fewer would
            // mean that creations or the save were lost.
            if (countRows(check.db(), "SELECT COUNT(*) FROM \"Station\"") != kLookups)
                state.SkipWithError("not every station was created");
        }
        // Context and manager are released before the store's folder is deleted, and all of it
        // happens with the clock stopped.
        context.reset();
        em.reset();
        temp.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_LookupOrCreateStations10k)->Unit(benchmark::kMillisecond);

// The store's own look-up by key: 10,000 fetches of a station by subdomain from a store
// that holds 10,000, in one private context.
struct KeyedStations {
    TempStore temp;
    // Seeds "station-0" to "station-9999" in a single save. The result of the save is not looked
    // at here; if it failed, the benchmark would find too few stations and report that.
    KeyedStations() {
        auto context = store::ManagedObjectContext::create(
            store::ManagedObjectContext::ConcurrencyType::PrivateQueue);
        context->setPersistentStoreCoordinator(temp.store);
        context->performAndWait([&] {
            for (int i = 0; i < kLookups; ++i) {
                auto s = context->insertNewObjectForEntityForName("Station");
                s->setValueForKey("subdomain", Value("station-" + std::to_string(i)));
                s->setValueForKey("name", Value("Station " + std::to_string(i)));
            }
            (void)context->save();
        });
    }
};

KeyedStations& keyedStations() {
    // Built on the first call, so a run whose filter leaves this benchmark out does not pay for
    // the seeding. The folder is removed when the program ends and the static is destroyed.
    static KeyedStations s;
    return s;
}

void BM_StoreLookupByKey(benchmark::State& state) {
    auto context = store::ManagedObjectContext::create(
        store::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    // The first call to keyedStations() seeds the store, and it happens here, ahead of the timed
    // loop.
    context->setPersistentStoreCoordinator(keyedStations().temp.store);
    std::size_t found = 0;
    for (auto _ : state) {
        // Starts again in each iteration, so the check after the loop sees the last iteration's
        // hits and not a running sum.
        found = 0;
        context->performAndWait([&] {
            for (int n = 0; n < kLookups; ++n) {
                // The key jumps about instead of running in order: n = 0, 1, 2, 3 asks for
                // stations 0, 7919, 5838 and 3757. As 7919 shares no factor with 10,000, each
                // station is asked for exactly once. The largest product is about 79 million and
                // fits an int.
                store::FetchRequest request("Station");
                request.setPredicate(Predicate::predicateWithFormat(
                    "subdomain = %@", {Value("station-" + std::to_string((n * 7919) % kLookups))}));
                request.setFetchLimit(1);
                auto fetched = context->executeFetchRequest(request);
                if (fetched && !fetched->objects.empty()) ++found;
            }
        });
        // Clears the context so that objects fetched in one iteration do not carry over to the
        // next. The call is inside the loop, so its cost is part of the result.
        context->reset();
    }
    if (found != kLookups) state.SkipWithError("a look-up found no station");
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_StoreLookupByKey)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------
// The recents query over 50,000 stations, 2,000 of them played.

struct RecentStations {
    // Declared before the manager and so destroyed after it: the folder is deleted once the
    // manager has gone.
    TempStore temp;
    std::shared_ptr<EntityManager> em = std::make_shared<EntityManager>();
    RecentStations() {
        foundation::RunLoop::main();
        em->setPersistentStoreCoordinator(temp.store);
        auto seed = em->createPrivateContext();
        seed->performAndWait([&] {
            // A fixed start gives the same dates in each run. The play times lie i seconds after
            // it and are all different, so the order by last play has no ties; station-49975 is
            // the latest.
            const auto start = foundation::Date::fromTimeIntervalSince1970(1.7e9);
            for (int i = 0; i < 50000; ++i) {
                auto s = seed->insertNewObjectForEntityForName("Station");
                s->setValueForKey("subdomain", Value("station-" + std::to_string(i)));
                s->setValueForKey("name", Value("Station " + std::to_string(i)));
                // Every 25th station is played: 50,000 / 25 = 2,000, the number kRecentRows
                // expects. Changing either number here means changing that constant.
                if (i % 25 == 0)
                    s->setValueForKey("lastPlayed", Value(start.dateByAddingTimeInterval(i)));
            }
            em->saveLocalContext(seed);
        });
        // The main context is created after the seeding has been saved, and the loop is then
        // drained so that work left from the setup does not fall into the first measurement.
        auto main = store::ManagedObjectContext::create(
            store::ManagedObjectContext::ConcurrencyType::MainQueue);
        main->setPersistentStoreCoordinator(temp.store);
        em->setMainContext(main);
        foundation::RunLoop::main().runUntilIdle();
    }
};

RecentStations& recentStations() {
    static RecentStations s;
    return s;
}

// Follows from the seeding above; both sides of the pair are checked against it.
constexpr std::size_t kRecentRows = 2000;

void BM_RecentsQuery(benchmark::State& state) {
    auto& fixture = recentStations();
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = fixture.em->listRecentlyPlayedRadios();
        found = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    if (found != kRecentRows) state.SkipWithError("the recents query missed rows");
    state.counters["rows"] = static_cast<double>(found);
    // The clock stops when the loop ends, so work that the queries queued on the main loop is
    // finished here without being measured.
    foundation::RunLoop::main().runUntilIdle();
}
BENCHMARK(BM_RecentsQuery)->Unit(benchmark::kMillisecond);

void BM_SqliteRecentsQuery(benchmark::State& state) {
    Raw raw(recentStations().temp.path());
    std::size_t found = 0;
    for (auto _ : state) {
        // The statement is prepared in the first iteration only. Later ones look the text up in
        // the cache, which resets it for another run. The query has no parameters, so nothing
        // needs binding.
        sqlite3_stmt* st = raw.st(
            "SELECT * FROM \"Station\" WHERE lastPlayed IS NOT NULL AND isPodcastStation = 0 AND "
            "isBundesliga = 0 AND length(name) > 0 AND matchStartDate IS NULL "
            "ORDER BY lastPlayed DESC");
        found = raw.readRows(st);
    }
    if (!raw.error().empty()) state.SkipWithError(raw.error().c_str());
    if (found != kRecentRows) state.SkipWithError("the recents query missed rows");
    state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_SqliteRecentsQuery)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------
// A heavy listener's library: 2,000 podcasts with 66,000 episodes, 300 podcasts followed,
// some episodes downloaded or downloading, a few thousand played part-way or to the end.

constexpr int kPodcasts = 2000;
// 2,000 podcasts with 33 episodes each make the 66,000 episodes.
constexpr int kEpisodesPerPodcast = 33;
// The seeding follows every sixth podcast, because 2000 / 300 is 6 in integer division. That would
// give 334, so a check on the count stops it at 300.
constexpr int kFollowed = 300;
const char* const kOnePodcast = "podcast-17";

// The data that both sides of each library pair query. The numbers chosen in the constructor
// decide how many rows the queries find, so that no query comes up empty and the lists have more
// matches than they return.
struct Library {
    TempStore temp;
    std::shared_ptr<EntityManager> em = std::make_shared<EntityManager>();
    // The user's row key, needed by the SQL side to find the followed podcasts in the link table.
    std::int64_t userPk = 0;
    std::vector<store::ManagedObjectPtr> followed;

    Library() {
        foundation::RunLoop::main();
        em->setPersistentStoreCoordinator(temp.store);
        // Taken once, so that the dates of all episodes are measured back from the same moment.
        const double kNow = foundation::Date::now().timeIntervalSince1970();
        auto seed = em->createPrivateContext();
        seed->performAndWait([&] {
            auto user = seed->insertNewObjectForEntityForName("User");
            auto favorites = user->mutableOrderedSetValueForKey("favoritePodcasts");
            // Numbers the episodes from 0 to 65,999 across all podcasts, so the choices below are
            // spread over the whole library instead of repeating within each podcast.
            int serial = 0;
            for (int p = 0; p < kPodcasts; ++p) {
                auto podcast = seed->insertNewObjectForEntityForName("Station");
                podcast->setValueForKey("subdomain", Value("podcast-" + std::to_string(p)));
                podcast->setValueForKey("name", Value("Podcast " + std::to_string(p)));
                podcast->setValueForKey("type", Value("podcast"));
                podcast->setValueForKey("isPodcastStation", Value(true));
                // Picks podcast-0, podcast-6 and so on up to podcast-1794, the 300th.
                if (p % (kPodcasts / kFollowed) == 0 && favorites.count() < kFollowed)
                    favorites.addObject(podcast);
                for (int e = 0; e < kEpisodesPerPodcast; ++e, ++serial) {
                    auto episode = seed->insertNewObjectForEntityForName("PodcastEpisode");
                    const std::string id = std::to_string(p) + "-" + std::to_string(e);
                    episode->setValueForKey("id", Value("episode-" + id));
                    episode->setValueForKey("title", Value("Episode " + id));
                    episode->setValueForKey("contentDescription",
                                            Value("What episode " + id + " is about, at length."));
                    episode->setValueForKey("streamURL",
                                            Value("http://127.0.0.1/episodes/" + id + ".mp3"));
                    episode->setValueForKey("duration", Value("3600"));
                    // Weekly episodes, the podcasts' calendars staggered by a few hours.
                    const double published = kNow - e * 7 * 86400.0 - p * 3600.0;
                    // Episode 2 of podcast-6, for example, is 14 days and 6 hours old. A followed
                    // podcast has between 3 and 13 episodes inside the 90-day window: podcast-1794
                    // begins almost 75 days back, podcast-0 begins now.
                    episode->setValueForKey(
                        "published", Value(foundation::Date::fromTimeIntervalSince1970(published)));
                    episode->setValueForKey("isNew", Value(e < 2));
                    episode->setValueForKey("station", podcast);
                    // Every 40th episode is downloaded, 1,650 in all. Of the 67 multiples of 997,
                    // two (0 and 39,880) are multiples of 40 as well and count as downloaded,
                    // which leaves 65 still downloading and without a download date.
                    if (serial % 40 == 0) {
                        episode->setValueForKey("downloaded", Value(true));
                        episode->setValueForKey("downloadedDate",
                                                Value(foundation::Date::fromTimeIntervalSince1970(
                                                    kNow - serial)));
                        episode->setValueForKey("fileName", Value("episode-" + id + ".mp3"));
                    } else if (serial % 997 == 0) {
                        episode->setValueForKey("downloading", Value(true));
                        episode->setValueForKey("downloadProgress", Value(0.4));
                    }
                    // Gives 7,334 played episodes, each a minute older per serial number. Those
                    // whose serial also divides by 4 are marked completed. The factor 1.0 makes
                    // the position a double: serial 3600 gets 100.0.
                    if (serial % 9 == 0) {
                        episode->setValueForKey("lastPlayed",
                                                Value(foundation::Date::fromTimeIntervalSince1970(
                                                    kNow - serial * 60.0)));
                        episode->setValueForKey("lastPlayedPosition", Value(serial % 3500 * 1.0));
                        episode->setValueForKey("completed", Value(serial % 4 == 0));
                    }
                }
            }
            em->saveLocalContext(seed);
            // Reads the key out of the object's URI, whose last part is "/p" and the number: an
            // ending of "/p1" gives 1. It comes after the save, when the user has its row in the
            // store.
            userPk = std::stoll(user->objectID().URIRepresentation().substr(
                user->objectID().URIRepresentation().rfind("/p") + 2));
        });
        auto main = store::ManagedObjectContext::create(
            store::ManagedObjectContext::ConcurrencyType::MainQueue);
        main->setPersistentStoreCoordinator(temp.store);
        em->setMainContext(main);
        foundation::RunLoop::main().runUntilIdle();
    }
};

Library& library() {
    // One library serves both sides, so a pair reads the very same file, and the long seeding
    // happens once, on first use.
    static Library l;
    return l;
}

// The order carries meaning. Each list has an even value and its count the odd value after it,
// which runSqliteLibraryQuery() relies on, and the values index kQueryNames and the expected row
// counts. A new query has to be added as a pair and in all of these places.
enum LibraryQuery {
    kNewEpisodes,
    kNewEpisodesCount,
    kDownloads,
    kDownloadsCount,
    kPodcastEpisodes,
    kPodcastEpisodesCount,
    kContinueListening,
    kContinueListeningCount,
};

const char* const kQueryNames[] = {"NewEpisodes",     "NewEpisodesCount",
                                   "Downloads",       "DownloadsCount",
                                   "PodcastEpisodes", "PodcastEpisodesCount",
                                   "ContinueListening", "ContinueListeningCount"};

// The episodes of the followed podcasts published within the new-episodes window (90 days).
constexpr double kNewWindow = 7776000.0;
// The page size is used by both sides and by the expected count, so the three cannot drift apart.
constexpr std::size_t kNewEpisodesPage = 100;

// Needs the manager's main context to be set. It is called from the timed query, so finding the
// user and the followed podcasts is part of the measured time, and the window moves with the
// clock.
Predicate newEpisodesPredicate(const std::shared_ptr<EntityManager>& em) {
    auto user = em->userWithID(std::nullopt, em->mainContext());
    return Predicate::predicateWithFormat(
        "station in %@ AND published > %@",
        {user->objectsValueForKey("favoritePodcasts"),
         Value(foundation::Date::now().dateByAddingTimeInterval(-kNewWindow))});
}

// Returns the number of rows found, whether the query lists them or counts them. An unknown query
// gives 0, which checkRows() reports as a mismatch.
std::size_t runLibraryQuery(Library& lib, int query) {
    auto& em = lib.em;
    switch (query) {
        case kNewEpisodes:
            return em->listLatestEpisodesCount(kNewEpisodesPage).size();
        case kNewEpisodesCount:
            return em->fetchElementCountForEntity("PodcastEpisode", newEpisodesPredicate(em));
        case kDownloads:
            return em->listDownloadedEpisodes().size();
        case kDownloadsCount:
            return em->downloadedEpisodesCount();
        case kPodcastEpisodes: {
            std::size_t n = 0;
            auto main = em->mainContext();
            // The fetch runs in the context's own block and hands its result out through n. A
            // failed fetch leaves n at 0, which the check after the loop catches.
            main->performAndWait([&] {
                store::FetchRequest request("PodcastEpisode");
                request.setPredicate(Predicate::predicateWithFormat("station.subdomain = %@",
                                                                    {Value(kOnePodcast)}));
                request.setSortDescriptors({store::SortDescriptor("published", false)});
                auto fetched = main->executeFetchRequest(request);
                if (fetched) n = fetched->objects.size();
            });
            return n;
        }
        case kPodcastEpisodesCount:
            return em->fetchElementCountForEntity(
                "PodcastEpisode",
                Predicate::predicateWithFormat("station.subdomain = %@", {Value(kOnePodcast)}));
        case kContinueListening:
            return em->listRecentlyPlayedEpisodes().size();
        case kContinueListeningCount:
            // The empty Value() is the nil of this comparison: the query asks for episodes that
            // have a play date, as IS NOT NULL does on the SQL side.
            return em->fetchElementCountForEntity(
                "PodcastEpisode", Predicate::predicateWithFormat("lastPlayed != %@", {Value()}));
    }
    return 0;
}

// Picks the statement, binds it and reads it to the end. Statements are prepared in the first
// iteration that needs them; later iterations fetch them from the connection's cache.
std::size_t runSqliteLibraryQuery(Raw& raw, std::int64_t userPk, int query) {
    // Worked out anew for each call, as the other side does, so both look at a window that ends at
    // the present moment.
    const double since = foundation::Date::now().timeIntervalSince1970() - kNewWindow;
    const std::string followed =
        "station IN (SELECT target FROM \"User_favoritePodcasts\" WHERE owner = ?1) AND "
        "published > ?2";
    sqlite3_stmt* st = nullptr;
    switch (query) {
        case kNewEpisodes:
        case kNewEpisodesCount:
            st = raw.st(query == kNewEpisodes
                            ? "SELECT * FROM \"PodcastEpisode\" WHERE " + followed +
                                  " ORDER BY published DESC LIMIT " +
                                  std::to_string(kNewEpisodesPage)
                            : "SELECT COUNT(*) FROM \"PodcastEpisode\" WHERE " + followed);
            // The list and the count share the filter, and with it the same two parameters: the
            // user's key and the start of the window.
            if (st) {
                sqlite3_bind_int64(st, 1, userPk);
                sqlite3_bind_double(st, 2, since);
            }
            break;
        // The limit of 50 here and the 20 for played episodes appear again in expectedRows(); they
        // have to change together.
        case kDownloads:
            st = raw.st(
                "SELECT * FROM \"PodcastEpisode\" WHERE downloaded = 1 OR downloading = 1 "
                "ORDER BY downloadedDate DESC LIMIT 50");
            break;
        case kDownloadsCount:
            st = raw.st(
                "SELECT COUNT(*) FROM \"PodcastEpisode\" WHERE downloaded = 1 OR downloading = 1");
            break;
        case kPodcastEpisodes:
        case kPodcastEpisodesCount:
            // The list and the count differ only in the front and the end of the text. The filter
            // is on the station's subdomain, so the episodes are reached through a join.
            st = raw.st(std::string(query == kPodcastEpisodes ? "SELECT e.*" : "SELECT COUNT(*)") +
                        " FROM \"PodcastEpisode\" e JOIN \"Station\" s ON s.z_pk = e.station "
                        "WHERE s.subdomain = ?1" +
                        (query == kPodcastEpisodes ? " ORDER BY e.published DESC" : ""));
            bindText(st, 1, kOnePodcast);
            break;
        case kContinueListening:
            st = raw.st(
                "SELECT * FROM \"PodcastEpisode\" WHERE lastPlayed IS NOT NULL "
                "ORDER BY lastPlayed DESC LIMIT 20");
            break;
        case kContinueListeningCount:
            st = raw.st("SELECT COUNT(*) FROM \"PodcastEpisode\" WHERE lastPlayed IS NOT NULL");
            break;
    }
    // Relies on the enum's order: the odd values are the counts, which return one number, and the
    // even ones are lists whose rows are read in full.
    const bool counts = query % 2 == 1;
    if (counts) {
        const std::int64_t n = raw.scalar(st);
        // The -1 of a failed statement becomes 0; converted directly to an unsigned size it would
        // turn into a huge number.
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }
    return raw.readRows(st);
}

// What each query must find, counted apart from both sides (the lists: their limits).
std::size_t expectedRows(Library& lib, int query) {
    // Counted once, by the first caller, and kept for the rest of the run. That holds although the
    // window moves: the followed episodes' ages are whole multiples of 6 hours, so the next one
    // leaves the window almost 6 hours after the seeding.
    static std::vector<std::size_t> expected = [&] {
        Raw raw(lib.temp.path());
        const double since = foundation::Date::now().timeIntervalSince1970() - kNewWindow;
        auto count = [&](const std::string& where) {
            sqlite3_stmt* st = raw.st("SELECT COUNT(*) FROM \"PodcastEpisode\" WHERE " + where);
            // Clamps the -1 of a failed count to 0, which checkRows() reports as a query without
            // data.
            return static_cast<std::size_t>(std::max<std::int64_t>(raw.scalar(st), 0));
        };
        const std::size_t fresh = count(
            "published > " + std::to_string(since) +
            " AND station IN (SELECT target FROM \"User_favoritePodcasts\" WHERE owner = " +
            std::to_string(lib.userPk) + ")");
        const std::size_t downloads = count("downloaded = 1 OR downloading = 1");
        const std::size_t one = count(
            "station = (SELECT z_pk FROM \"Station\" WHERE subdomain = '" +
            std::string(kOnePodcast) + "')");
        const std::size_t played = count("lastPlayed IS NOT NULL");
        // In the order of LibraryQuery. With the seeding above the values are 100, 2400, 50, 1715,
        // 33, 33, 20 and 7334: the three limited lists are full, and the one podcast has its 33
        // episodes.
        return std::vector<std::size_t>{std::min(fresh, kNewEpisodesPage), fresh,
                                        std::min<std::size_t>(downloads, 50), downloads,
                                        one, one,
                                        std::min<std::size_t>(played, 20), played};
    }();
    return expected[static_cast<std::size_t>(query)];
}

// Runs after the timed loop, so the counting on the first call costs the benchmark nothing. An
// expected count of 0 is an error in itself, because a query that finds nothing would otherwise
// match it and pass.
void checkRows(benchmark::State& state, Library& lib, int query, std::size_t found) {
    const std::size_t expected = expectedRows(lib, query);
    if (expected == 0)
        state.SkipWithError("the library holds nothing for the query");
    else if (found != expected)
        state.SkipWithError(("found " + std::to_string(found) + " rows, expected " +
                             std::to_string(expected))
                                .c_str());
    state.counters["rows"] = static_cast<double>(found);
}

void BM_LibraryQueries66k(benchmark::State& state) {
    // Fetched before the loop, so the seeding is not timed when this happens to be the first use.
    auto& lib = library();
    const int query = static_cast<int>(state.range(0));
    state.SetLabel(kQueryNames[query]);
    std::size_t found = 0;
    for (auto _ : state) found = runLibraryQuery(lib, query);
    // Finishes work queued on the main loop before the result is checked, and before the paired
    // benchmark takes its turn on the same file.
    foundation::RunLoop::main().runUntilIdle();
    checkRows(state, lib, query, found);
}

void BM_SqliteLibraryQueries66k(benchmark::State& state) {
    auto& lib = library();
    // A connection of its own for each run of the benchmark, opened outside the timed loop; its
    // statements are prepared within the first iteration.
    Raw raw(lib.temp.path());
    const int query = static_cast<int>(state.range(0));
    state.SetLabel(kQueryNames[query]);
    std::size_t found = 0;
    for (auto _ : state) found = runSqliteLibraryQuery(raw, lib.userPk, query);
    if (!raw.error().empty()) state.SkipWithError(raw.error().c_str());
    checkRows(state, lib, query, found);
}

// Each query beside its baseline, so that a pair runs back to back (with repetitions, add
// --benchmark_enable_random_interleaving=true to spread a change of load over both sides).
const bool kLibraryPairs = [] {
    // Runs while the program's statics are set up, so the benchmarks are registered before main
    // starts. The loop counts through the enum from first to last and needs its values to be
    // consecutive: 8 queries give 16 benchmarks. Only the functions are registered here; the
    // library itself is built when one of them runs.
    for (int query = kNewEpisodes; query <= kContinueListeningCount; ++query) {
        // The argument comes back as state.range(0), where the benchmark turns it into the query
        // and its label.
        benchmark::RegisterBenchmark("BM_LibraryQueries66k", BM_LibraryQueries66k)
            ->Arg(query)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_SqliteLibraryQueries66k", BM_SqliteLibraryQueries66k)
            ->Arg(query)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
