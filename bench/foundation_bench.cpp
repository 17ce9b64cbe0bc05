// JSON into Value, measured against simdjson parsing the same bytes on its own.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/JSON.h"
#include "foundation/Value.h"

using foundation::Value;

namespace {

// A deterministic generator, so every run measures the same document.
class Lcg {
public:
    // One step of a 64-bit linear congruential generator; the multiplication may wrap, which is
    // well defined for unsigned types. The result is the top 31 bits of the state, so it lies in 0
    // to 2147483647. The low bits are dropped because they repeat with short periods.
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // Gives 0 to n - 1. n must not be zero, since it is the divisor.
    std::uint32_t below(std::uint32_t n) { return next() % n; }
    // The list must not be empty, because its size becomes the divisor in below. The callers pass
    // string literals, so the returned pointer stays valid after the temporary list is gone.
    const char* pick(std::initializer_list<const char*> items) {
        return items.begin()[below(static_cast<std::uint32_t>(items.size()))];
    }

private:
    // The fixed seed is what makes the sequence repeat. Adding, removing or reordering a draw
    // anywhere shifts the draws that follow it and so changes the measured document.
    std::uint64_t state_ = 0x5eed;
};

// Joins two to four syllables, so a word is never empty. The letters are plain lower case, so
// nothing in it needs escaping in JSON; the name search in BM_JsonToValue relies on that.
std::string word(Lcg& r) {
    static const char* syllables[] = {"ra", "dio", "jazz", "lo", "fi", "mu", "sic",  "po", "d",
                                      "ca", "st",  "ne",   "ws", "ro", "ck", "wave", "be", "at"};
    std::string w;
    // n is drawn once, in the loop's initialiser, and not again on later passes. The 18 is the
    // length of the syllable table and must change with it.
    for (std::uint32_t i = 0, n = 2 + r.below(3); i < n; ++i) w += syllables[r.below(18)];
    return w;
}

// About 5 MB of station and podcast records, like a catalogue answer.
const std::string& catalogue() {
    // Built by the first call and kept until the program ends. Benchmarks call this function
    // before their timed loops, so generating the text is not part of a measurement.
    static const std::string text = [] {
        Lcg r;
        static const int kBitrates[] = {64, 96, 128, 192, 320};
        Value records = Value::array({});
        std::size_t size = 0;
        // The size is tested before a record is added, so the last one carries the total past
        // 5,000,000 bytes. The outer "stations" wrapper is not counted, which makes the text
        // slightly longer than the total.
        for (int i = 0; size < 5'000'000; ++i) {
            std::string name = word(r) + " " + word(r) + " FM";
            Value streams = Value::array({});
            // One to three streams. The first is primary and ends in /mp3; later ones end in /aac.
            for (std::uint32_t s = 0, n = 1 + r.below(3); s < n; ++s) {
                streams.append(Value::dictionary({
                    {"url", "https://stream" + std::to_string(r.below(40)) + ".example.net/" +
                                word(r) + "/" + std::to_string(i) + (s ? "/aac" : "/mp3")},
                    {"bitrate", kBitrates[r.below(5)]},
                    {"codec", r.pick({"MP3", "AAC", "AAC+", "OGG"})},
                    {"primary", s == 0},
                }));
            }
            Value tags = Value::array({});
            // Zero to four tags, so empty arrays are part of the document too.
            for (std::uint32_t t = 0, n = r.below(5); t < n; ++t) tags.append(word(r));
            Value record = Value::dictionary({
                {"id", 100000 + i},
                {"uuid", std::to_string(r.next()) + "-" + std::to_string(r.next())},
                {"name", name},
                {"homepage", "https://www." + word(r) + ".example.org/"},
                {"favicon", "https://cdn.example.org/logos/" + std::to_string(i) + ".png"},
                {"country", r.pick({"DE", "FR", "US", "GB", "BR", "JP"})},
                {"language", r.pick({"german", "french", "english", "portuguese"})},
                {"tags", tags},
                {"votes", static_cast<long long>(r.below(100000))},
                {"clickTrend", static_cast<int>(r.below(200)) - 100},
                {"geoLat", (r.below(180000) - 90000) / 1000.0},
                {"geoLong", (r.below(360000) - 180000) / 1000.0},
                {"lastCheckOk", r.below(10) != 0},
                {"hls", r.below(4) == 0},
                {"streams", streams},
            });
            // About one record in three gets a podcast with one to four episodes. The others lack
            // the key altogether, a case the check in BM_JsonToValue has to allow for.
            if (r.below(3) == 0) {
                Value episodes = Value::array({});
                for (std::uint32_t e = 0, n = 1 + r.below(4); e < n; ++e) {
                    episodes.append(Value::dictionary({
                        {"title", "Episode " + std::to_string(e) + ": " + word(r) + " " + word(r)},
                        {"duration", static_cast<long long>(600 + r.below(6000))},
                        {"published", "2023-0" + std::to_string(1 + r.below(9)) + "-1" +
                                          std::to_string(r.below(10)) + "T08:00:00Z"},
                        {"explicit", r.below(8) == 0},
                    }));
                }
                record.set("podcast",
                           Value::dictionary({
                               {"feedUrl", "https://feeds.example.com/" + word(r) + ".xml"},
                               {"author", word(r) + " " + word(r)},
                               {"episodes", episodes},
                           }));
            }
            // Serialises the record just to learn its length; the extra byte stands for the comma
            // between records. This comes after the podcast is set, so the podcast is counted as
            // well.
            size += foundation::json::write(record).size() + 1;
            records.append(record);
        }
        return foundation::json::write(Value::dictionary({{"stations", records}}));
    }();
    return text;
}

void BM_JsonToValue(benchmark::State& state) {
    // Counting opening braces counts dictionaries, because no generated string contains a brace. A
    // new field whose text holds one would break the comparison below.
    const std::string& text = catalogue();
    // What every parse must give: the records, and the last one's name as written.
    const std::size_t records = static_cast<std::size_t>(std::count(text.begin(), text.end(), '{'));
    // Among the dictionaries built above only station records have a "name" key, so the last match
    // belongs to the last record. The 8 is the length of the searched text, quotes and colon
    // included, which requires the writer to put no space after the colon. The name ends at the
    // next quote, as it holds no escaped ones.
    const std::string lastName = [&] {
        const auto at = text.rfind("\"name\":\"") + 8;
        return text.substr(at, text.find('"', at) - at);
    }();
    for (auto _ : state) {
        auto result = foundation::json::parse(text);
        // SkipWithError does not leave the loop by itself, hence the break.
        if (!result.ok()) {
            state.SkipWithError(result.error().message.c_str());
            break;
        }
        // Makes the compiler treat the result as used, so the parse cannot be optimised away.
        benchmark::DoNotOptimize(result);
        // Checking and freeing the tree are not the parser's cost: keep them out of the figure.
        state.PauseTiming();
        const Value& stations = result.value()["stations"];
        // Starts at 1 for the outermost dictionary. A record with two streams and a podcast of
        // three episodes then adds 1 + 2 + 1 + 3 = 7. For a record without a podcast the chained
        // look-up has to count as 0.
        std::size_t dictionaries = 1;
        for (const Value& record : stations.arrayValue()) {
            dictionaries += 1 + record["streams"].count() + (record.contains("podcast") ? 1 : 0) +
                            record["podcast"]["episodes"].count();
        }
        // The count shows that no dictionary was lost or added, and the name shows that the order
        // and the string contents survived to the end of the text.
        if (dictionaries != records || stations[stations.count() - 1]["name"].string() != lastName) {
            state.SkipWithError("the parsed tree differs from the document");
            state.ResumeTiming();
            break;
        }
        { auto drop = std::move(result); }
        state.ResumeTiming();
    }
    // Both JSON benchmarks report the length of the same text per iteration, so their bytes per
    // second can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonToValue)->Unit(benchmark::kMillisecond);

void BM_SimdjsonParseOnly(benchmark::State& state) {
    // simdjson reads a little past the end of its input, so it needs this padded copy. The copy is
    // made before the loop and is not timed.
    simdjson::padded_string padded(catalogue());
    // One parser serves all iterations, so its buffers are reused after the first parse. The
    // element it yields points into the parser and is valid until the next parse.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson parse failed");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(catalogue().size()));
}
BENCHMARK(BM_SimdjsonParseOnly)->Unit(benchmark::kMillisecond);

// Look-ups by key in a dictionary of the given size, the way readers of a parsed record do:
// the keys of a catalogue record (short words), each present key once and one absent key.
// Dictionaries up to 16 keys are scanned, larger ones use the hash index.
void BM_DictionaryFind(benchmark::State& state) {
    static const char* kWords[] = {"id",       "uuid",     "name",      "homepage", "favicon",
                                   "country",  "language", "tags",      "votes",    "clickTrend",
                                   "geoLat",   "geoLong",  "lastCheckOk", "hls",    "streams",
                                   "podcast",  "codec",    "bitrate",   "url",      "primary"};
    const auto size = static_cast<std::size_t>(state.range(0));
    foundation::Dictionary d;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < size; ++i) {
        // The first 20 keys are the plain words. From there on the index is appended, so key 20 is
        // "id20" and stays distinct from "id"; a repeated key would leave the dictionary smaller
        // than the requested size.
        keys.push_back(std::string(kWords[i % 20]) + (i < 20 ? "" : std::to_string(i)));
        d.try_emplace(keys.back(), static_cast<long long>(i));
    }
    long long found = 0;
    for (auto _ : state) {
        // Dereferences the result without a test, which is allowed because each of these keys was
        // inserted above. Adding up the values also keeps the look-ups from being optimised away.
        for (const auto& key : keys) found += d.find(key)->second.integerValue();
        found += d.contains("absentKey") ? 1 : 0;
    }
    // The values are 0 to size - 1, so one pass adds size * (size - 1) / 2, which is 6 for four
    // keys. The absent key must add nothing; if it were found, the sum would be off by one per
    // iteration.
    const long long expected = static_cast<long long>(size * (size - 1) / 2) * state.iterations();
    if (found != expected) state.SkipWithError("look-ups found the wrong values");
    // The extra item is the look-up of the absent key.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(size + 1));
}
// 16 and 17 sit on the two sides of the switch from scanning to the hash index, so their results
// show what the switch costs or gains.
BENCHMARK(BM_DictionaryFind)->Arg(4)->Arg(8)->Arg(12)->Arg(16)->Arg(17)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
