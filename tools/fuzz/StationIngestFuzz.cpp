// Station records as the backend answers them, written by the catalogue into a store on disk
// in a temporary root. The backend client is a stand-in that sends nothing; any request
// would go to a closed loopback port.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "../../catalogue/tests/CatalogueStoreStack.h"
#include "FuzzDriver.h"
#include "backend/RadioRestAPI.h"
#include "backend/TNRAPI.h"
#include "foundation/FilePaths.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/OperationQueue.h"
#include "foundation/UserDefaults.h"
#include "measurement/TNRAnalyticsHelper.h"

namespace {

class SilentRestAPI : public tunora::RadioRestAPI {
public:
    void fetchStationForSubdomain(std::string_view, unsigned) override {}
    void fetchEpisodeForId(std::string_view) override {}
    void fetchMissingImages(const foundation::Array&, std::string_view, bool,
                            std::string_view) override {}
};

struct Stack {
    Stack() {
        foundation::log::setStderrEnabled(false);
        setenv(tunora::TNRAPI::kBackendURLEnv, "http://127.0.0.1:9/", 1);
        char tmpl[] = "/tmp/tunora-fuzz-XXXXXX";
        root = mkdtemp(tmpl);
        foundation::paths::setRootForTesting(root);
        if (!stack.open().empty()) std::abort();
        tunora::RadioRestAPI::setSharedInstanceForTesting(std::make_shared<SilentRestAPI>());
        // Made before the exit handler is registered, so they outlive the tear-down that
        // waits for the hub's queued reports.
        (void)foundation::UserDefaults::standardUserDefaults();
        (void)tunora::TNRAnalyticsHelper::sharedInstance();
        std::atexit([] { instance().tearDown(); });
    }
    void tearDown() {
        foundation::RunLoop::main().runUntilIdle();
        // The measurement hub's reports of odd answers still run on its queues; they write
        // settings that exit is about to destroy.
        auto& hub = tunora::TNRAnalyticsHelper::sharedInstance();
        hub.firebaseQueue().waitUntilAllOperationsAreFinished();
        hub.ivwQueue().waitUntilAllOperationsAreFinished();
        tunora::EntityManager::setSharedInstanceForTesting(nullptr);
        tunora::RadioRestAPI::setSharedInstanceForTesting(nullptr);
        foundation::RunLoop::main().runUntil([&] { return stack.em.use_count() <= 1; }, 15);
        stack = {};
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static Stack& instance() {
        static Stack* s = new Stack();  // torn down by the exit handler, never destroyed twice
        return *s;
    }
    std::string root;
    tunora::testing::CatalogueStoreStack stack;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Stack& s = Stack::instance();
    auto parsed = foundation::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed.ok()) return 0;
    const bool podcast = size % 2 == 1;
    s.stack.em->saveStations(parsed.value(), podcast, "http://127.0.0.1:9/stations?ids=a,b");
    foundation::RunLoop::main().runUntilIdle();
    return 0;
}
