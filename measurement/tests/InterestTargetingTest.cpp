// The interests chosen in onboarding as ad targeting: what counts as interests, the one
// "interest" entry, and how a request's existing targeting is extended.
#include <map>
#include <optional>

#include "MeasurementTestSupport.h"
#include "measurement/AdManagerRequestInterests.h"
#include "services/AdManagerRequest.h"

namespace tunora::measurementtest {
namespace {

using foundation::Value;
using Targeting = std::map<std::string, std::string>;

// Adds no state. It gives these tests a suite name of their own, and the base class supplies a new
// hub and emptied defaults for each test.
class InterestTargetingTest : public MeasurementTest {};

TEST_F(InterestTargetingTest, StoredInterestsBecomeOneCommaJoinedEntry) {
    struct Case {
        const char* name;
        // No value means that the key is removed, which is a different case from a stored empty
        // array.
        std::optional<Value> stored;
        std::vector<std::string> ids;
        Value dict;
    };
    // A selection counts as a whole or not at all: the array of "x" and 3 yields no ids, not just
    // "x". Without ids the dictionary is empty instead of holding an "interest" entry with empty
    // text. With ids the stored order is kept, so x, y, a becomes "x,y,a" and is not sorted.
    const Case cases[] = {
        {"absent", std::nullopt, {}, Value::dictionary()},
        {"empty array", Value::array(), {}, Value::dictionary()},
        {"not an array", Value("x,y"), {}, Value::dictionary()},
        {"an array with a number", Value::array({Value("x"), Value(3)}), {}, Value::dictionary()},
        {"one id",
         Value::array({Value("x")}),
         {"x"},
         Value::dictionary({{"interest", Value("x")}})},
        {"stored order, no spaces",
         Value::array({Value("x"), Value("y"), Value("a")}),
         {"x", "y", "a"},
         Value::dictionary({{"interest", Value("x,y,a")}})},
    };
    // The cases share one set of defaults, so a case without a stored value has to remove the key,
    // or it would read what an earlier case left there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults().setObject(*c.stored, "TNRSelectedInterestsIds");
        else
            defaults().removeObjectForKey("TNRSelectedInterestsIds");
        EXPECT_EQ(hub->selectedInterestsArray(), c.ids);
        EXPECT_EQ(hub->selectedInterestsDict(), c.dict);
    }
}

TEST_F(InterestTargetingTest, ARequestWithTargetingGainsInterestsAndKeepsItsOwn) {
    struct Case {
        const char* name;
        std::optional<Value> stored;
        // Here no value means that the request has no targeting at all. An empty map is something
        // else: it gains the entry, while absent targeting stays absent.
        std::optional<Targeting> before, after;
    };
    const Value xy = Value::array({Value("x"), Value("y")});
    // Extending never overwrites: "mine" survives although "x,y" is stored. The station case shows
    // that other keys stay beside the new entry.
    const Case cases[] = {
        {"station only gains interest", xy, Targeting{{"station", "s1"}},
         Targeting{{"station", "s1"}, {"interest", "x,y"}}},
        {"an interest already there keeps its value", xy, Targeting{{"interest", "mine"}},
         Targeting{{"interest", "mine"}}},
        {"empty targeting gains interest", xy, Targeting{}, Targeting{{"interest", "x,y"}}},
        {"no targeting stays without", xy, std::nullopt, std::nullopt},
        {"no interests: unchanged", std::nullopt, Targeting{{"station", "s1"}},
         Targeting{{"station", "s1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults().setObject(*c.stored, "TNRSelectedInterestsIds");
        else
            defaults().removeObjectForKey("TNRSelectedInterestsIds");
        services::AdManagerRequest request;
        request.customTargeting = c.before;
        // A marker the call has no business with. Reading it back below shows that the request is
        // extended in place without losing its other fields.
        request.publisherProvidedID = "ppid";
        AdManagerRequestInterests::addSelectedInterestIdsToCustomTargeting(request);
        EXPECT_EQ(request.customTargeting, c.after);
        EXPECT_EQ(request.publisherProvidedID, "ppid");
    }
}

}  // namespace
}  // namespace tunora::measurementtest
