// The native-ad properties are written by the store's private queues and read on main at
// the same time: every access is guarded, so readers see whole values.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backend/RadioRestAPI.h"
#include "measurement/NativeCustomTemplateAd.h"

namespace tunora {
namespace {

// Four writer threads store ads through the setters while one reader polls the four getters. This
// stub makes a bad read visible: its "Subdomain" text starts with "radio-", so any other text
// fails the reader's check. The final checks run after all threads have ended.
class Ad : public NativeCustomTemplateAd {
public:
    explicit Ad(std::string subdomain) : subdomain_(std::move(subdomain)) {}
    std::optional<std::string> stringForKey(std::string_view key) const override {
        if (key == "Subdomain") return subdomain_;
        return std::nullopt;
    }

private:
    std::string subdomain_;
};

TEST(NativeAdProperties, ConcurrentWritesAndReadsSeeWholeAds) {
    RadioRestAPI api;
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                auto ad = std::make_shared<Ad>("radio-" + std::to_string(t));
                api.setNativeAdHomeStation(ad);
                api.setNativeAdRadioDiscoverStation(ad);
                // Odd rounds store the ad and even rounds null, so the reader also meets an
                // emptied slot.
                api.setNativeAdPodcastDiscoverStation(i % 2 ? ad : nullptr);
                api.setNativeAdRadioDetailsStation(ad);
            }
        });
    std::size_t seen = 0;
    std::thread reader([&] {
        // Going on until one ad was seen keeps a reader that starts late from leaving seen at 0.
        while (!done || seen == 0) {
            for (const auto& ad :
                 {api.nativeAdHomeStation(), api.nativeAdRadioDiscoverStation(),
                  api.nativeAdPodcastDiscoverStation(), api.nativeAdRadioDetailsStation()})
                if (ad) {
                    EXPECT_EQ(ad->stringForKey("Subdomain")->rfind("radio-", 0), 0u);
                    ++seen;
                }
        }
    });
    for (auto& w : writers) w.join();
    done = true;
    // seen is a plain integer, so it may be read here only after the reader has been joined.
    reader.join();
    ASSERT_TRUE(api.nativeAdHomeStation());
    EXPECT_EQ(api.nativeAdHomeStation(), api.nativeAdRadioDetailsStation());
    EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace tunora
