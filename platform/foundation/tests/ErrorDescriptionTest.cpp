/*
 * Converts an Error to a Value dictionary and back, checking which keys appear. Fields that are
 * unset leave their key out, and errors beneath become nested dictionaries of the same shape. The
 * error grows from none to one to two underlying errors, because the list keys appear only from
 * the second on.
 */
#include <gtest/gtest.h>

#include "foundation/Result.h"
#include "foundation/Value.h"

namespace foundation {
namespace {

TEST(ErrorDescription, HoldsOnlyWhatIsKnownAndNestsTheErrorsBeneath) {
    Error bare;
    const Value plain = bare.completeDescription();
    EXPECT_TRUE(plain["domain"].isNil());
    EXPECT_TRUE(plain["code"].isNil()) << "a code of 0 is left out";
    EXPECT_TRUE(plain["localizedDescription"].isNil());
    EXPECT_TRUE(plain["localizedFailureReason"].isNil());
    EXPECT_TRUE(plain["NSUnderlyingErrorKey"].isNil());
    // The debug text is present even for a bare error, and it shows the code 0 that the "code" key
    // leaves out.
    EXPECT_EQ(plain["debugDescription"].stringValue(), "Error 0");

    Error error{"NSURLErrorDomain", -1008, "resource unavailable", "Not Found"};
    error.underlying.push_back(Error{"gst-resource-error-quark", 3, "Not Found", "404 from x"});
    const Value one = error.completeDescription();
    EXPECT_EQ(one["domain"].stringValue(), "NSURLErrorDomain");
    EXPECT_EQ(one["code"].integerValue(), -1008);
    EXPECT_EQ(one["localizedDescription"].stringValue(), "resource unavailable");
    EXPECT_EQ(one["localizedFailureReason"].stringValue(), "Not Found");
    EXPECT_EQ(one["NSUnderlyingErrorKey"]["domain"].stringValue(), "gst-resource-error-quark");
    EXPECT_EQ(one["NSUnderlyingErrorKey"]["code"].integerValue(), 3);
    EXPECT_EQ(one["NSUnderlyingErrorKey"]["localizedFailureReason"].stringValue(), "404 from x");
    EXPECT_TRUE(one["NSMultipleUnderlyingErrorsKey0"].isNil()) << "one error beneath is no list";

    error.underlying.push_back(Error{"second", 7, "again"});
    const Value two = error.completeDescription();
    EXPECT_EQ(two["NSUnderlyingErrorKey"]["domain"].stringValue(), "gst-resource-error-quark");
    // With two errors the first is stored twice, under the single key and as list entry 0. Reading
    // back must not count it twice, hence the size of 2 below.
    EXPECT_EQ(two["NSMultipleUnderlyingErrorsKey0"]["domain"].stringValue(),
              "gst-resource-error-quark");
    EXPECT_EQ(two["NSMultipleUnderlyingErrorsKey1"]["code"].integerValue(), 7);

    // Back from the description, as a notification carries it.
    const Error back = Error::fromCompleteDescription(two);
    EXPECT_EQ(back.domain, error.domain);
    EXPECT_EQ(back.code, error.code);
    EXPECT_EQ(back.failureReason, error.failureReason);
    ASSERT_EQ(back.underlying.size(), 2u);
    EXPECT_EQ(back.underlying[0].failureReason, "404 from x");
    EXPECT_EQ(back.underlying[1].message, "again");
    // With one error there are no list keys, so it has to be read from the single key.
    ASSERT_EQ(Error::fromCompleteDescription(one).underlying.size(), 1u);
}

}  // namespace
}  // namespace foundation
