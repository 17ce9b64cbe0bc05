// Stored station logos: downloaded images with their reduced copies, and the check for
// logos a station still lacks.
#include "backend/RadioRestAPI.h"
#include "catalogue/CatalogueLog.h"
#include "catalogue/EntityManager.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/StringFormat.h"
#include "playback/Player.h"
#include "store/ManagedObject.h"
#include "store/ManagedObjectContext.h"
#include "store/ManagedObjectID.h"
#include "store/Store.h"
#include "toolkit/NSDataRadio.h"
#include "toolkit/TNRDeviceModel.h"
#include "ui/Image.h"
#include "ui/ImageCache.h"

namespace tunora {

using foundation::Value;

namespace {

using catalogue_log::fmt;
using catalogue_log::modelLog;

}  // namespace

void EntityManager::saveImageData(const std::vector<std::uint8_t>& data, std::string_view imageURL,
                                  std::string_view imageName, std::string_view entityURI,
                                  bool unknownImageHost) {
    auto context = createPrivateContext();
    if (!context) {
        modelLog().debug("API Warning. ImageSaving: Cannot save empty image, missing context");
        return;
    }
    modelLog().debug(fmt("Saving image from URL %@", {imageURL}));
    context->perform([this, self = shared_from_this(), context, data, url = std::string(imageURL),
                      name = std::string(imageName), uri = std::string(entityURI),
                      unknownImageHost] {
        auto id =
            coordinator_ ? coordinator_->managedObjectIDForURIRepresentation(uri) : std::nullopt;
        auto fetched = id ? context->existingObjectWithID(*id)
                          : foundation::Result<ManagedObjectPtr>(
                                foundation::Error{"Tunora", 1, "malformed object ID"});
        if (!fetched.ok() || !fetched.value()) {
            modelLog().debug(
                fmt("Object %@ should exist %@",
                    {uri, fetched.ok() ? std::string() : fetched.error().description()}));
            return;
        }
        auto station = fetched.value();
        const Value subdomain = station->valueForKey("subdomain");
        const std::string s = subdomain.stringValue();
        auto reduced = [&](double length, bool track) {
            return Value(NSDataRadio::imageDataMaxLength(data, length, url, s, track));
        };
        if (unknownImageHost) {
            modelLog().debug(fmt("downsizing image from unknown URL:%@", {url}));
            station->setValueForKey(name + "Data", reduced(300, false));
            station->setValueForKey("logo100x100Data", reduced(100, true));
        } else if (name == "logo1200x1200") {
            station->setValueForKey("logo1200x1200Data", Value(data));
            station->setValueForKey("logo300x300Data", reduced(300, false));
            station->setValueForKey("logo100x100Data", reduced(100, false));
        } else if (name == "logo300x300") {
            station->setValueForKey("logo300x300Data", Value(data));
            station->setValueForKey("logo100x100Data", reduced(100, false));
        } else if (name == "logoBackground") {
            station->setValueForKey("logoBackgroundData", Value(data));
        }
        station->setValueForKey(name, Value(url));
        // A save the store refused (at load its writers may queue past their wait) kept
        // nothing: the logo is not announced as saved, and its address is downloaded again
        // at the next check instead of counting as a recent download for the session.
        if (auto saved = context->save(); !saved) {
            modelLog().error(
                fmt("Image from URL %@ not saved: %@", {url, saved.error().description()}));
            RadioRestAPI::sharedInstance().forgetRecentImageURL(url);
            return;
        }

        // The player is the main thread's: asked and changed from this context's worker, its
        // station could change under the comparison and its image data be replaced while the
        // main thread read it.
        if (!subdomain.isNil()) {
            foundation::dispatch::mainAsync([self, data, s] {
                if (Player::sharedInstance().currentStationSubdomain() != s) return;
                Player::sharedInstance().setLegacyImageData(data);
                self->enqueueNotificationCoalescedOnName("NowPlayingImage");
            });
        }
        if (subdomain.isNil()) {
            modelLog().debug("Image saved for unknown subdomain");
            return;
        }
        modelLog().debug(fmt("Image saved for %@", {s}));
        // A slow device redraws at once rather than batching its redraws for an idle moment.
        enqueueNotification("InageSaved",
                            TNRDeviceModel::isFastDevice() ? foundation::PostingStyle::WhenIdle
                                                           : foundation::PostingStyle::Now,
                            0, Value::dictionary({{"subdomain", subdomain}}));
    });
}

void EntityManager::checkMissingLogosForStation(const ManagedObjectPtr& station) {
    if (!station) {
        modelLog().fault("Dropping log check for nil station");
        return;
    }
    ContextPtr context = station->managedObjectContext()
                             ? station->managedObjectContext()->shared_from_this()
                             : mainContext();
    if (!context) return;
    foundation::Array missing;
    std::string subdomain;
    bool isRadio = true;
    std::string uri;
    context->performAndWait([&] {
        subdomain = station->valueForKey("subdomain").stringValue();
        const std::vector<std::string> keys = station->valueForKey("isPlaylist").boolValue()
                                                  ? std::vector<std::string>{"logo1200x1200"}
                                                  : logoKeys();
        const bool forced = station->valueForKey("forceLogoUpdate").boolValue();
        if (forced) station->setValueForKey("forceLogoUpdate", Value(false));
        bool anyAddress = false;
        for (const auto& key : keys) {
            const std::string url = station->valueForKey(key).stringValue();
            anyAddress |= !url.empty();
            const Value data = station->valueForKey(key + "Data");
            // Remembered per content: screens ask again each time they show the station.
            const bool isMissing = !data.isData() || !ui::ImageCache::decodes(data.data());
            if (!url.empty() && (isMissing || forced))
                missing.push_back(Value::dictionary({{"imageURL", url}, {"attributeName", key}}));
        }
        // A station shown before its record came has no logo addresses: nothing was checked,
        // and the record's ingest must still ask for its logos (a teaser card drawn early
        // stayed without its logo for the ingest's five minutes).
        if (anyAddress)
            RadioRestAPI::sharedInstance().setLastLogoCheckDateForStationSubdomain(subdomain);
        isRadio = !(station->valueForKey("isPodcastStation").boolValue() ||
                    station->valueForKey("type") == Value("podcast"));
        if (!station->objectID().isTemporaryID()) uri = station->objectID().URIRepresentation();
    });
    if (uri.empty()) return;
    RadioRestAPI::sharedInstance().fetchMissingImages(missing, uri, isRadio, subdomain);
}

void EntityManager::checkMissingLogosForStationObjectID(std::string_view objectURI) {
    auto context = mainContext();
    if (!context || !coordinator_) return;
    auto id = coordinator_->managedObjectIDForURIRepresentation(objectURI);
    if (!id) return;
    ManagedObjectPtr station;
    context->performAndWait([&] {
        auto fetched = context->existingObjectWithID(*id);
        if (fetched.ok()) station = fetched.value();
    });
    checkMissingLogosForStation(station);
}

}  // namespace tunora
