// Linked into the application's test programs: they end as the application does. The shared
// clients and stores keep worker threads; without the orderly end the exit handlers destroy
// statics while a worker still uses them (a crash after every test had passed).
#include <gtest/gtest.h>

#include "foundation/RunLoop.h"
#include "foundation/Shutdown.h"

namespace {

class EndOfRun : public ::testing::Environment {
public:
    void TearDown() override { foundation::Shutdown::run(foundation::RunLoop::main()); }
};

[[maybe_unused]] const ::testing::Environment* const kEndOfRun =
    ::testing::AddGlobalTestEnvironment(new EndOfRun);

}  // namespace
