#include "foundation/UncaughtExceptionHandler.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

using foundation::UncaughtExceptionHandler;

namespace {

void installPrinter() {
    UncaughtExceptionHandler::set(
        [](const std::string& reason, const std::vector<std::string>& stack) {
            std::fprintf(stderr, "CRASH: %s (%s)\n", reason.c_str(),
                         stack.empty() ? "no stack" : "stack");
        });
}

TEST(UncaughtExceptionHandlerDeathTest, FatalSignalIsReportedThenKillsAsBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            installPrinter();
            ::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "CRASH: SIGSEGV \\(stack\\)");
}

TEST(UncaughtExceptionHandlerDeathTest, UncaughtExceptionIsReportedWithItsReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            installPrinter();
            // Escaping a thread's function: nothing catches it.
            std::thread([] { throw std::runtime_error("store could not open"); }).join();
        },
        "CRASH: store could not open");
}

TEST(UncaughtExceptionHandler, RemovingTheHandlerRestoresTheDefaults) {
    installPrinter();
    EXPECT_TRUE(UncaughtExceptionHandler::isSet());
    UncaughtExceptionHandler::set({});
    EXPECT_FALSE(UncaughtExceptionHandler::isSet());
    struct sigaction current {};
    ::sigaction(SIGSEGV, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

}  // namespace
