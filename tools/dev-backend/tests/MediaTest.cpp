/*
 * Checks the dev backend's media routes: ICY radio streams, playlists, HLS and episode downloads.
 * Each fixture gets its server and client from ServerTest. Stream data arrives in a receiver
 * callback, passes through IcyReader where metadata was requested, and the callback's return value
 * decides when to cancel an endless stream. The episode tests fetch a full body first and compare
 * partial answers with it. Faults and version changes are set on the running server between
 * requests, so their place in a test matters.
 */
#include <chrono>
#include <string>
#include <vector>

#include "TestServer.h"

namespace devbackend::testing {
namespace {

using Clock = std::chrono::steady_clock;

class MediaTest : public ServerTest {
protected:
    // ServerTest::SetUp calls this before it builds the server, so the values hold from the first
    // request on.
    void configure(Config& config) override {
        // With a title period of 1000 ms, about 20 blocks fall into one title, so repeats (empty
        // blocks) turn up between two changes.
        config.icyMetaInt = 400;  // a block every 50 ms at 64 kbit/s
        config.titlePeriod = std::chrono::milliseconds(1000);
        config.burst = std::chrono::milliseconds(0);
    }
};

// Reads an ICY stream: `metaInt` audio bytes, a length byte, that many 16-byte blocks.
struct IcyReader {
    std::size_t metaInt = 0;
    // Must be set together with metaInt before the first feed(): the counter is decremented before
    // it is tested, so a start at 0 would wrap around.
    std::size_t audioLeft = 0;
    std::size_t metaLeft = 0;
    bool inMeta = false;
    bool expectLength = false;
    std::string block;
    std::vector<std::string> titles;  // every non-empty metadata block, in order
    std::size_t emptyBlocks = 0;
    // Set by onBlock() and never cleared; the receivers stop reading when they see it.
    bool badFraming = false;

    // Works byte by byte and keeps its state in the fields, because the client may split the
    // stream anywhere, even between a length byte and its block.
    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            if (expectLength) {
                expectLength = false;
                // The length byte counts units of 16 bytes: 2 means 32 bytes follow, and the
                // largest value, 255, gives 4080.
                metaLeft = c * 16u;
                if (metaLeft == 0) {
                    // A zero length has no block after it, so audio resumes with the very next
                    // byte.
                    ++emptyBlocks;
                    audioLeft = metaInt;
                } else {
                    inMeta = true;
                    block.clear();
                }
            } else if (inMeta) {
                block += static_cast<char>(c);
                if (--metaLeft == 0) {
                    inMeta = false;
                    audioLeft = metaInt;
                    onBlock();
                }
            } else if (--audioLeft == 0) {
                // The byte just counted was the last audio byte of this interval; the next one is
                // the length byte. With metaInt 16, bytes 0 to 15 are audio and byte 16 is the
                // length.
                expectLength = true;
            }
        }
    }

    void onBlock() {
        const std::string prefix = "StreamTitle='";
        // For "StreamTitle='A - B';" the prefix is 13 characters long and the end is found at 18,
        // so the title is the 5 characters between. The text has 20 bytes, so a 32-byte block ends
        // in 12 zero bytes; anything other than zeros after the "';" counts as bad framing.
        auto end = block.find("';");
        if (block.rfind(prefix, 0) != 0 || end == std::string::npos ||
            block.find_first_not_of('\0', end + 2) != std::string::npos) {
            badFraming = true;
            return;
        }
        titles.push_back(block.substr(prefix.size(), end - prefix.size()));
    }
};

TEST_F(MediaTest, IcyMetadataFramingAndTitleChanges) {
    IcyReader reader;
    std::string contentType;
    // A loaded machine may deliver blocks late: read until both a change and a repeat were seen.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    auto res = client->Get(
        "/streams/radio-abendwind.mp3", {{"Icy-MetaData", "1"}},
        [&](const httplib::Response& response) {
            contentType = response.get_header_value("Content-Type");
            // A missing header is read as "0" because std::stoul throws on an empty string. The
            // handler then returns false, which cancels the request before any audio reaches the
            // reader.
            reader.metaInt = std::stoul(response.get_header_value("icy-metaint", 0).empty()
                                            ? std::string("0")
                                            : response.get_header_value("icy-metaint"));
            reader.audioLeft = reader.metaInt;
            return reader.metaInt > 0;
        },
        [&](const char* data, std::size_t size) {
            reader.feed(data, size);
            // Two titles prove a change and one empty block proves a repeat. The deadline is
            // checked when data arrives, so it ends a slow stream, while a silent one is left to
            // the client's read timeout.
            const bool seen = reader.titles.size() >= 2 && reader.emptyBlocks > 0;
            return !seen && !reader.badFraming && Clock::now() < deadline;
        });
    (void)res;  // the stream never ends on its own: the receiver cancels it
    EXPECT_EQ(contentType, "audio/mpeg");
    ASSERT_EQ(reader.metaInt, 400u);
    EXPECT_FALSE(reader.badFraming);
    // Fatal, because the next line indexes the first two titles.
    ASSERT_GE(reader.titles.size(), 2u) << "the title changes after the configured period";
    EXPECT_NE(reader.titles[0], reader.titles[1]);
    EXPECT_GT(reader.emptyBlocks, 0u) << "an unchanged title is sent as an empty block";
    EXPECT_NE(reader.titles[0].find(" - "), std::string::npos);
}

TEST_F(MediaTest, TitleFloodSendsANewTitleAfterEverySixteenBytes) {
    Fault flood;
    // The fault replaces the configured interval of 400: the server announces 16 in icy-metaint,
    // which the test asserts below.
    flood.icyTitleFlood = 16;
    server->setFault("/streams/radio-abendwind.mp3", flood);
    IcyReader reader;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    auto res = client->Get(
        "/streams/radio-abendwind.mp3", {{"Icy-MetaData", "1"}},
        [&](const httplib::Response& response) {
            const std::string metaInt = response.get_header_value("icy-metaint");
            reader.metaInt = metaInt.empty() ? 0 : std::stoul(metaInt);
            reader.audioLeft = reader.metaInt;
            return reader.metaInt > 0;
        },
        [&](const char* data, std::size_t size) {
            reader.feed(data, size);
            // Fifty titles need only 50 * 16 = 800 audio bytes, so the deadline is just a guard
            // against a stalled run.
            return reader.titles.size() < 50 && !reader.badFraming && Clock::now() < deadline;
        });
    (void)res;
    ASSERT_EQ(reader.metaInt, 16u);
    EXPECT_FALSE(reader.badFraming);
    ASSERT_GE(reader.titles.size(), 50u);
    EXPECT_EQ(reader.emptyBlocks, 0u) << "every block carries a title";
    // Compares neighbours only; a title may come back later in the list.
    for (std::size_t i = 1; i < reader.titles.size(); ++i)
        EXPECT_NE(reader.titles[i], reader.titles[i - 1]);
}

TEST_F(MediaTest, StreamWithoutMetadataRequestIsPlainAudio) {
    std::string body;
    // The start value tells a handler that never ran ("unset") from a response without the header,
    // for which get_header_value returns an empty string.
    std::string metaInt = "unset";
    client->Get(
        "/streams/radio-abendwind.aac",
        [&](const httplib::Response& response) {
            metaInt = response.get_header_value("icy-metaint");
            EXPECT_EQ(response.get_header_value("Content-Type"), "audio/aac");
            return true;
        },
        [&](const char* data, std::size_t size) {
            body.append(data, size);
            // Returning false cancels the stream once 2000 bytes are in, as it would not end by
            // itself.
            return body.size() < 2000;
        });
    EXPECT_EQ(metaInt, "");
    ASSERT_GE(body.size(), 2u);
    // ADTS frames start with the 12-bit sync word.
    EXPECT_EQ(static_cast<unsigned char>(body[0]), 0xFF);
    // The first byte holds 8 bits of the sync word and the upper half of the second byte the other
    // 4. The mask drops the lower half, which carries other header fields: 0xF1 & 0xF0 is 0xF0.
    EXPECT_EQ(static_cast<unsigned char>(body[1]) & 0xF0, 0xF0);
    EXPECT_EQ(body.find("StreamTitle"), std::string::npos);
}

TEST_F(MediaTest, NowPlayingMatchesTheStreamTitle) {
    // Read the title and the now-playing answer within one title period.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string before = server->currentStreamTitle("radio-abendwind");
        auto answer = getJson("/stations/now-playing?stationIds=radio-abendwind");
        // The answer can be compared only if the title was the same before and after the request;
        // otherwise the change may have fallen in between and the attempt is repeated.
        if (before == server->currentStreamTitle("radio-abendwind")) {
            EXPECT_EQ(answer[0]["title"].string(), before);
            return;
        }
    }
    FAIL() << "title changed during every attempt";
}

TEST_F(MediaTest, PlaylistsPointAtTheStreams) {
    auto m3u = client->Get("/streams/radio-abendwind.m3u");
    ASSERT_TRUE(m3u);
    // rfind with position 0 can match only at the start, so this is a "starts with" check.
    EXPECT_EQ(m3u->body.rfind("#EXTM3U\n", 0), 0u);
    EXPECT_NE(m3u->body.find(server->baseUrl() + "/streams/radio-abendwind.mp3\n"),
              std::string::npos);
    auto pls = client->Get("/streams/radio-abendwind.pls");
    ASSERT_TRUE(pls);
    EXPECT_NE(pls->body.find("File1=" + server->baseUrl() + "/streams/radio-abendwind.mp3\n"),
              std::string::npos);
    EXPECT_NE(pls->body.find("NumberOfEntries=2"), std::string::npos);
}

TEST_F(MediaTest, HlsPlaylistsAndSegments) {
    auto live = client->Get("/hls/radio-abendwind/live.m3u8");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->status, 200);
    EXPECT_EQ(live->body.rfind("#EXTM3U\n", 0), 0u);
    EXPECT_NE(live->body.find("#EXT-X-MEDIA-SEQUENCE:"), std::string::npos);
    EXPECT_EQ(live->body.find("#EXT-X-ENDLIST"), std::string::npos) << "a live playlist";
    auto uri = live->body.find(server->baseUrl() + "/hls/radio-abendwind/s");
    ASSERT_NE(uri, std::string::npos);
    // The URL runs from the match to the end of its line. The client takes a path, so the base URL
    // is cut off again before the request.
    const std::string segmentUrl = live->body.substr(uri, live->body.find('\n', uri) - uri);
    auto segment = client->Get(segmentUrl.substr(server->baseUrl().size()));
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->status, 200);
    // Transport stream packets are 188 bytes long, so the second sync byte sits at index 188 and
    // the body must be longer than that.
    ASSERT_GT(segment->body.size(), 188u);
    EXPECT_EQ(segment->body[0], 0x47) << "MPEG-TS sync byte";
    EXPECT_EQ(segment->body[188], 0x47);

    auto vod = client->Get("/hls/radio-abendwind/vod.m3u8");
    ASSERT_TRUE(vod);
    EXPECT_NE(vod->body.find("#EXT-X-ENDLIST"), std::string::npos);
}

class EpisodeTest : public ServerTest {
protected:
    // Uses EXPECT_TRUE because the fatal assertions need a void function; on a transport error the
    // test is marked failed and the caller gets an empty string.
    std::string fullBody() {
        auto res = client->Get(kPath);
        EXPECT_TRUE(res);
        return res ? res->body : std::string();
    }
    static constexpr const char* kPath = "/episodes/700001.mp3";
};

TEST_F(EpisodeTest, RangeRequests) {
    auto full = client->Get(kPath);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->status, 200);
    const std::string body = full->body;
    const std::size_t size = body.size();
    ASSERT_GT(size, 100000u);
    EXPECT_EQ(full->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_FALSE(full->get_header_value("ETag").empty());
    EXPECT_FALSE(full->get_header_value("Last-Modified").empty());

    struct Case {
        std::string range;
        int status;
        std::size_t first;
        std::size_t length;
    };
    // Both ends of a byte range are inclusive, so 100-199 is 100 bytes. An end past the file is
    // cut to the last byte, while a start equal to the size lies just behind that byte and gives
    // 416.
    const std::vector<Case> cases = {
        {"bytes=100-199", 206, 100, 100},
        {"bytes=1000-", 206, 1000, size - 1000},
        {"bytes=-50", 206, size - 50, 50},
        {"bytes=0-" + std::to_string(size * 2), 206, 0, size},
        {"bytes=" + std::to_string(size) + "-", 416, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto res = client->Get(kPath, {{"Range", c.range}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.status == 206) {
            EXPECT_EQ(res->body, body.substr(c.first, c.length));
            // The last position is first + length - 1, for example 100 + 100 - 1 = 199.
            EXPECT_EQ(res->get_header_value("Content-Range"),
                      "bytes " + std::to_string(c.first) + "-" +
                          std::to_string(c.first + c.length - 1) + "/" + std::to_string(size));
        } else {
            EXPECT_EQ(res->get_header_value("Content-Range"), "bytes */" + std::to_string(size));
        }
    }
    auto missing = client->Get("/episodes/no-such-episode.mp3");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(EpisodeTest, ResumeChecksValidators) {
    auto first = client->Get(kPath);
    ASSERT_TRUE(first);
    const std::string etag = first->get_header_value("ETag");
    const std::string lastModified = first->get_header_value("Last-Modified");

    // If-Range accepts either an entity tag or a date; while the file is unchanged, both must lead
    // to a partial answer.
    for (const std::string& validator : {etag, lastModified}) {
        auto resumed = client->Get(kPath, {{"Range", "bytes=500-"}, {"If-Range", validator}});
        ASSERT_TRUE(resumed);
        EXPECT_EQ(resumed->status, 206) << validator;
    }

    server->bumpEpisodeVersion();
    auto changed = client->Get(kPath, {{"Range", "bytes=500-"}, {"If-Range", etag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200) << "a changed file is sent whole";
    // The size stays the same across versions, so a client could not notice the change from the
    // length; the validators have to show it.
    EXPECT_EQ(changed->body.size(), first->body.size());
    EXPECT_NE(changed->get_header_value("ETag"), etag);
    EXPECT_NE(changed->get_header_value("Last-Modified"), lastModified);
}

TEST_F(EpisodeTest, DropMidBodyThenResume) {
    const std::string body = fullBody();
    Fault drop;
    drop.dropAfterBytes = 5000;
    drop.times = 1;
    // Set after fullBody(), whose request would otherwise use up the single drop.
    server->setFault(kPath, drop);

    std::string received;
    // The receiver keeps the bytes that arrived, since a failed result carries no response to read
    // them from.
    auto broken = client->Get(kPath, [&](const char* data, std::size_t size) {
        received.append(data, size);
        return true;
    });
    EXPECT_FALSE(broken) << "the connection ends before Content-Length bytes";
    EXPECT_EQ(received.size(), 5000u);

    auto rest = client->Get(kPath, {{"Range", "bytes=" + std::to_string(received.size()) + "-"}});
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->status, 206);
    EXPECT_EQ(received + rest->body, body);
}

}  // namespace
}  // namespace devbackend::testing
