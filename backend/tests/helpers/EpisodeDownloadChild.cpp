// Starts an episode download on the store below $TUNORA_HOME and waits to be killed: the
// parent test checks that the next process picks the transfer up.
//   backend_episode_download_child <episode object-ID URI> <url>
#include <unistd.h>

#include <cstdio>

#include "backend/RadioRestAPI.h"
#include "catalogue/CatalogueModel.h"
#include "catalogue/EntityManager.h"
#include "foundation/FilePaths.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObjectContext.h"
#include "store/Store.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    using namespace tunora;
    auto opened = store::Store::open(
        foundation::paths::documentsDirectory() + "/" + CatalogueModel::kStoreFileName,
        CatalogueModel::model());
    if (!opened.ok()) return 3;
    auto main = store::ManagedObjectContext::create(
        store::ManagedObjectContext::ConcurrencyType::MainQueue);
    main->setPersistentStoreCoordinator(opened.value());
    auto em = std::make_shared<EntityManager>();
    em->setPersistentStoreCoordinator(opened.value());
    em->setMainContext(main);
    EntityManager::setSharedInstanceForTesting(em);
    foundation::Value station = foundation::Value::dictionary(
        {{"streams", foundation::Value::array({foundation::Value::dictionary(
                         {{"streamUrl", foundation::Value(argv[2])}})})},
         {"autoDownload", foundation::Value(true)}});
    RadioRestAPI::sharedInstance().downloadEpisodeForNotification(foundation::Value::dictionary(
        {{"entityID", foundation::Value(argv[1])}, {"station", station}}));
    std::puts("started");
    std::fflush(stdout);
    foundation::RunLoop::main().run();
}
