/*
 * Plays several starts of the application within one process, on a private message bus. The first
 * instance to start becomes the primary and receives what the static forward functions send; a
 * second on the same bus becomes secondary. Forwarding fails when no primary is there.
 */
#include "extension/SingleInstance.h"

#include <gtest/gtest.h>

#include "foundation/RunLoop.h"
#include "testsupport/PrivateBus.h"

using namespace extension;
using foundation::RunLoop;

TEST(SingleInstanceTest, ALaterStartForwardsItsLinkAndQuickActionToTheFirst) {
    // Declared before the instances, so it is destroyed after them.
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    SingleInstance::Options options;
    // Both instances and the forward calls share this address; that is what makes them compete for
    // one role.
    options.busAddress = bus.address();

    SingleInstance first(options);
    ASSERT_EQ(first.start(), SingleInstance::Role::Primary);
    std::vector<std::string> urls, actions;
    int activations = 0;
    first.setOpenURLHandler([&](const std::string& u) { urls.push_back(u); });
    first.setQuickActionHandler([&](const std::string& a) { actions.push_back(a); });
    first.setActivateHandler([&] { ++activations; });

    SingleInstance second(options);
    EXPECT_EQ(second.start(), SingleInstance::Role::Secondary);
    ASSERT_TRUE(SingleInstance::forwardURL("tunora://widget.tunora.de/s/one", options).ok());
    ASSERT_TRUE(SingleInstance::forwardQuickAction("de.tunora.tunora.openalarm", options).ok());
    ASSERT_TRUE(SingleInstance::forwardActivate(options).ok());
    // The activation was sent last, so the link and the quick action are expected to have arrived
    // once it is counted.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return activations == 1; }, 10));
    EXPECT_EQ(urls, std::vector<std::string>{"tunora://widget.tunora.de/s/one"});
    EXPECT_EQ(actions, std::vector<std::string>{"de.tunora.tunora.openalarm"});

    // Oversized or empty texts are refused, on either side.
    EXPECT_FALSE(SingleInstance::forwardURL(std::string(10000, 'a'), options).ok());
    EXPECT_FALSE(SingleInstance::forwardQuickAction("", options).ok());
}

TEST(SingleInstanceTest, ForwardingWithoutARunningApplicationIsAnError) {
    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.ok());
    SingleInstance::Options options;
    options.busAddress = bus.address();
    // The bus itself works but no instance was started on it, so nobody can take the link.
    EXPECT_FALSE(SingleInstance::forwardURL("tunora://x", options).ok());
}
