// A small program that ends as the application does on a quit request: a store save is
// queued on a private context, termination is requested, and the program's orderly end
// (main loop ends, terminate, shutdown steps) must leave the save on disk.
//
//   quit_request_child STORE_PATH [--no-main-loop]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/Dispatch.h"
#include "foundation/RunLoop.h"
#include "store/ManagedObjectContext.h"
#include "store/Model.h"
#include "store/Store.h"
#include "ui/Application.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool withoutMainLoop = argc > 2 && !std::strcmp(argv[2], "--no-main-loop");
    auto& loop = foundation::RunLoop::main();
    auto& application = ui::Application::shared();

    store::EntityDescription note("Note");
    note.addAttribute({.name = "text", .type = store::AttributeType::String});
    auto model = store::Model::create({note});
    auto opened = store::Store::open(argv[1], *model);
    if (!opened) return 2;
    auto ctx = store::ManagedObjectContext::create(
        store::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    ctx->setPersistentStoreCoordinator(*opened);

    foundation::dispatch::mainAsync([&] {
        // A save still running when the request comes: it is slow on purpose.
        ctx->perform([ctx] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ctx->insertNewObjectForEntityForName("Note")->setValueForKey(
                "text", foundation::Value("saved before the end"));
            auto saved = ctx->save();
            std::printf("save %s\n", saved ? "done" : saved.error().message.c_str());
            std::fflush(stdout);
        });
        const bool accepted = application.requestTermination();
        std::printf("quit request %s\n", accepted ? "accepted" : "refused");
        std::fflush(stdout);
    });
    if (withoutMainLoop) {
        loop.runUntilIdle();
        application.finishTermination(loop);
        return 3;  // nothing took the request
    }
    application.runUntilTerminationRequested(loop);
    application.finishTermination(loop);
    std::printf("stopped\n");
    return 0;
}
