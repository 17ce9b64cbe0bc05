/*
 * Follows a logo from image bytes to the station's row and on to the player. A case makes an image
 * in memory, saves a station to get its URI, passes both to saveImageData, runs the main run loop
 * until the save is announced and then reads the row from disk. The remaining cases cover what
 * happens when the station cannot be found or the store is locked, and which logos are requested
 * again. A recording client and a recording player stand in for the real ones, so that requests
 * and calling threads can be checked.
 */
#include <algorithm>
#include <thread>

#include "CatalogueTestSupport.h"
#include "playback/Player.h"
#include "store/ManagedObjectID.h"
#include "store/internal/Sqlite.h"
#include "ui/Image.h"
#include "ui/ImageContext.h"

namespace tunora::testing {
namespace {

using foundation::Value;

// Draws at scale 1, so a side of 1200 gives an image of 1200 by 1200 pixels.
std::vector<std::uint8_t> png(double side) {
    ui::ImageContext context({side, side}, 1, true);
    context.fillRect({{0, 0}, {side, side}}, ui::Color{0, 0, 1, 1});
    return context.image()->pngData().value();
}

// Data that cannot be decoded gives -1, which matches no real size, so the comparison fails with a
// readable value. Checking the width is enough because the images made here are square.
double sideOf(const Value& data) {
    auto image = ui::Image::decode(data.data());
    return image.ok() ? image.value()->size().width : -1;
}

class ImageRecordingAPI : public FakeRestAPI {
public:
    // Records the request and downloads nothing. The subdomain arrives as a view, so it is copied
    // to outlive the call.
    void fetchMissingImages(const foundation::Array& images, std::string_view, bool isRadio,
                            std::string_view subdomain) override {
        requests.push_back({Value(images), isRadio, std::string(subdomain)});
    }
    struct Request {
        Value images;
        bool isRadio;
        std::string subdomain;
    };
    std::vector<Request> requests;
};

// A player playing one station that records from which thread it is asked and given the
// station's image.
class ImageTakingPlayer : public Player {
public:
    std::optional<std::string> currentStationSubdomain() const override {
        std::lock_guard lock(mutex);
        askedOn.push_back(std::this_thread::get_id());
        return playing;
    }
    void setLegacyImageData(const std::vector<std::uint8_t>& data) override {
        std::lock_guard lock(mutex);
        givenOn.push_back(std::this_thread::get_id());
        given = data;
    }
    std::string playing;
    // Mutable because the const currentStationSubdomain also has to lock it and add to its record.
    // The lock keeps the records intact if calls come from several threads.
    mutable std::mutex mutex;
    mutable std::vector<std::thread::id> askedOn, givenOn;
    std::vector<std::uint8_t> given;
};

class LogosTest : public CatalogueTest {
protected:
    // Creates and saves a radio station in a private context. The URI is taken after the save, so
    // it refers to a stored row.
    std::string stationURI(const char* subdomain,
                           std::initializer_list<std::pair<const char*, Value>> values) {
        auto ctx = em->createPrivateContext();
        std::string uri;
        ctx->performAndWait([&] {
            auto s =
                em->stationWithSubdomain(subdomain, ctx, true, false, EntityManager::kTypeRadio);
            for (const auto& [k, v] : values) s->setValueForKey(k, v);
            (void)ctx->save();
            uri = s->objectID().URIRepresentation();
        });
        return uri;
    }

    // Registers the counter before the save starts, so the announcement cannot be missed, then
    // runs the loop for at most 10 seconds. It expects the station to be radio-a. The assertion
    // that fails on a timeout leaves only this helper; the calling test carries on.
    void saveAndWait(const std::vector<std::uint8_t>& data, const char* name,
                     const std::string& uri, bool unknownHost = false) {
        NotificationCounter saved("InageSaved", em.get());
        em->saveImageData(data, "http://127.0.0.1/logo.png", name, uri, unknownHost);
        ASSERT_TRUE(foundation::RunLoop::main().runUntil([&] { return saved.count == 1; }, 10));
        EXPECT_EQ(saved.last.userInfo["subdomain"], Value("radio-a"));
    }
};

TEST_F(LogosTest, LargeLogoKeepsOriginalAndStoresReducedCopies) {
    const auto uri = stationURI("radio-a", {});
    const auto image = png(1200);
    saveAndWait(image, "logo1200x1200", uri);
    auto s = rowsOnDisk("Station")[0];
    EXPECT_EQ(s->valueForKey("logo1200x1200"), Value("http://127.0.0.1/logo.png"));
    // Compared byte for byte: the original is stored as it came and is not encoded again. Only the
    // 300 and 100 copies are made from it.
    EXPECT_EQ(s->valueForKey("logo1200x1200Data"), Value(image));
    EXPECT_EQ(sideOf(s->valueForKey("logo300x300Data")), 300);
    EXPECT_EQ(sideOf(s->valueForKey("logo100x100Data")), 100);
}

// The image download finishes on the store's worker; the player is the main thread's (a
// station change under the worker's comparison, or the image data replaced while the main
// thread read it, broke the program).
TEST_F(LogosTest, TheLogoOfThePlayingStationReachesThePlayerOnTheMainThread) {
    struct Case {
        const char* playing;
        bool taken;
    };
    // The logo belongs to radio-a in both rounds. When that station is playing, the player gets
    // the image and one NowPlayingImage is posted; when radio-b is playing, the player is asked
    // but given nothing.
    for (const Case c : {Case{"radio-a", true}, Case{"radio-b", false}}) {
        SCOPED_TRACE(c.playing);
        auto player = std::make_shared<ImageTakingPlayer>();
        player->playing = c.playing;
        Player::setSharedInstanceForTesting(player);
        NotificationCounter nowPlaying("NowPlayingImage", em.get());
        const auto uri = stationURI("radio-a", {});
        const auto image = png(300);
        saveAndWait(image, "logo300x300", uri);
        // The announcement of the save need not be the last step, so time is moved on and the loop
        // drained before the player is judged. Without this the radio-b round could pass too
        // early.
        foundation::RunLoop::main().advance(1);
        foundation::RunLoop::main().runUntilIdle();
        {
            std::lock_guard lock(player->mutex);
            // Without at least one question the thread check in the next loop would pass with
            // nothing to look at.
            EXPECT_FALSE(player->askedOn.empty());
            for (auto id : player->askedOn) EXPECT_EQ(id, std::this_thread::get_id());
            for (auto id : player->givenOn) EXPECT_EQ(id, std::this_thread::get_id());
            EXPECT_EQ(player->given, c.taken ? image : std::vector<std::uint8_t>{});
        }
        EXPECT_EQ(nowPlaying.count, c.taken ? 1 : 0);
        // The shared player outlives the round, so it is taken out again to keep it from answering
        // in later tests.
        Player::setSharedInstanceForTesting(nullptr);
    }
}

TEST_F(LogosTest, BackgroundStoresOnlyItsOwnData) {
    const auto uri = stationURI("radio-a", {});
    // A background image keeps its size of 400 and is not used as a source for the smaller logos,
    // whose data stays nil.
    saveAndWait(png(400), "logoBackground", uri);
    auto s = rowsOnDisk("Station")[0];
    EXPECT_EQ(sideOf(s->valueForKey("logoBackgroundData")), 400);
    EXPECT_TRUE(s->valueForKey("logo100x100Data").isNil());
    EXPECT_TRUE(s->valueForKey("logo300x300Data").isNil());
}

TEST_F(LogosTest, UnknownHostIsAlwaysReduced) {
    const auto uri = stationURI("radio-a", {});
    // With the host marked as unknown, the 600 image is reduced to the 300 that the attribute
    // names, and the 100 copy is made as well.
    saveAndWait(png(600), "logo300x300", uri, true);
    auto s = rowsOnDisk("Station")[0];
    EXPECT_EQ(sideOf(s->valueForKey("logo300x300Data")), 300);
    EXPECT_EQ(sideOf(s->valueForKey("logo100x100Data")), 100);
}

TEST_F(LogosTest, UnknownObjectIsDropped) {
    NotificationCounter saved("InageSaved", em.get());
    em->saveImageData(png(10), "http://127.0.0.1/x.png", "logo300x300", "not-an-id", false);
    // No announcement is expected, so there is nothing to wait for; the loop is given time in
    // which a wrong one could still arrive.
    foundation::RunLoop::main().advance(1);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(saved.count, 0);
    EXPECT_TRUE(rowsOnDisk("Station").empty());
}

// At load the store's writers may queue past their wait and a save fails. The logo was then
// announced as saved and its address counted as downloaded for the rest of the session: the
// station kept no logo and every later check skipped it (the player, the car and the desktop's
// media controls had no artwork).
TEST_F(LogosTest, ALogoTheStoreDidNotSaveIsDownloadedAgainAtTheNextCheck) {
    const auto uri = stationURI("radio-a", {});
    const std::string url = "http://127.0.0.1/logo.png";
    // The question has a side effect: answering false also records the address as being
    // downloaded, and asking again while it is recorded would give true.
    ASSERT_FALSE(api->isAlreadyDownloadingImageURL(url, "radio-a"));  // its download starts
    auto holder = store::sql::Database::open(storePath);
    ASSERT_TRUE(holder.ok());
    NotificationCounter saved("InageSaved", em.get());
    NotificationCounter nowPlaying("NowPlayingImage", em.get());
    {
        // Another writer of the process holds the write lock past the saver's wait.
        store::sql::Transaction held(**holder);
        // An immediate transaction takes SQLite's write lock at once, without writing anything.
        // The saver is shut out until this block ends and the transaction goes with it.
        ASSERT_TRUE(held.beginImmediate().ok());
        em->saveImageData(png(300), url, "logo300x300", uri, false);
        const auto recent = [&] {
            const auto urls = api->recentImageURLs();
            return std::find(urls.begin(), urls.end(), url) != urls.end();
        };
        // A failed save posts nothing, so the sign to wait for is the address leaving the recent
        // list. The limit is long because the saver first sits out its own wait for the lock,
        // which has to happen while the lock is still held.
        EXPECT_TRUE(foundation::RunLoop::main().runUntil([&] { return !recent(); }, 60));
    }
    foundation::RunLoop::main().advance(1);
    foundation::RunLoop::main().runUntilIdle();
    EXPECT_EQ(saved.count, 0);
    EXPECT_EQ(nowPlaying.count, 0);
    EXPECT_TRUE(rowsOnDisk("Station")[0]->valueForKey("logo300x300Data").isNil());
    // False again means that the address was forgotten, so the next check may start a new
    // download.
    EXPECT_FALSE(api->isAlreadyDownloadingImageURL(url, "radio-a"));

    // Downloaded again, it is kept.
    saveAndWait(png(300), "logo300x300", uri);
    EXPECT_EQ(sideOf(rowsOnDisk("Station")[0]->valueForKey("logo300x300Data")), 300);
}

TEST_F(LogosTest, CheckAsksForUndecodableAndForcedLogos) {
    auto rest = std::make_shared<ImageRecordingAPI>();
    useClient(rest);
    // The single byte x is present but is no image, so logo300x300 must be requested. The
    // background data decodes, small as it is, and is left alone.
    stationURI("radio-a", {{"logo300x300", "http://127.0.0.1/300.png"},
                           {"logo300x300Data", Value(std::vector<std::uint8_t>{'x'})},
                           {"logoBackground", "http://127.0.0.1/bg.png"},
                           {"logoBackgroundData", Value(png(4))}});
    foundation::RunLoop::main().runUntilIdle();
    auto station = em->radioForSubdomain("radio-a");
    em->checkMissingLogosForStation(station);
    ASSERT_EQ(rest->requests.size(), 1u);
    EXPECT_EQ(rest->requests[0].images,
              Value::array({Value::dictionary(
                  {{"imageURL", "http://127.0.0.1/300.png"}, {"attributeName", "logo300x300"}})}));
    EXPECT_TRUE(rest->requests[0].isRadio);

    // Forcing asks for both logos, the decodable background included. The check then clears the
    // flag, so that the next one is not forced as well.
    main->performAndWait([&] { station->setValueForKey("forceLogoUpdate", Value(true)); });
    em->checkMissingLogosForStation(station);
    ASSERT_EQ(rest->requests.size(), 2u);
    EXPECT_EQ(rest->requests[1].images.arrayValue().size(), 2u);
    EXPECT_EQ(station->valueForKey("forceLogoUpdate"), Value(false));

    em->checkMissingLogosForStation(nullptr);  // only logged
    EXPECT_EQ(rest->requests.size(), 2u);
}

}  // namespace
}  // namespace tunora::testing
