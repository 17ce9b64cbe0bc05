#pragma once
// The application's store stack on "Model.sqlite" in the documents folder of the current
// root: the store, a main-queue context with the application's merge policy, and an entity
// manager on both, made the shared one. For tests and benchmarks.
#include <memory>
#include <string>

#include "catalogue/CatalogueModel.h"
#include "catalogue/EntityManager.h"
#include "foundation/FilePaths.h"
#include "store/ManagedObjectContext.h"
#include "store/Store.h"

namespace tunora::testing {

struct CatalogueStoreStack {
    std::string storePath;
    std::shared_ptr<store::Store> coordinator;
    std::shared_ptr<store::ManagedObjectContext> main;
    std::shared_ptr<EntityManager> em;

    // Empty when the stack stands, else why the store did not open.
    std::string open() {
        const std::string dir = foundation::paths::documentsDirectory();
        foundation::paths::ensureDirectory(dir);
        storePath = dir + "/" + CatalogueModel::kStoreFileName;
        auto opened = store::Store::open(storePath, CatalogueModel::model());
        if (!opened.ok()) return opened.error().description();
        coordinator = opened.value();
        main = store::ManagedObjectContext::create(
            store::ManagedObjectContext::ConcurrencyType::MainQueue);
        main->setMergePolicy(store::MergePolicy::MergeByPropertyObjectTrump);
        main->setPersistentStoreCoordinator(coordinator);
        em = std::make_shared<EntityManager>();
        em->setPersistentStoreCoordinator(coordinator);
        em->setMainContext(main);
        EntityManager::setSharedInstanceForTesting(em);
        return {};
    }
};

}  // namespace tunora::testing
