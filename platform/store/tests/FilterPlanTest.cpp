// A filter on an indexed number or date that few rows pass reads those rows by the index.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "store/EntityDescription.h"
#include "store/Model.h"
#include "store/Predicate.h"
#include "store/Store.h"
#include "store/internal/Schema.h"
#include "store/internal/SqlCompiler.h"
#include "store/internal/Sqlite.h"
#include "testsupport/TempDir.h"

namespace {

// "Recently played" is a "not nil" on an indexed date that few rows pass: the filter reads
// those rows through the index instead of every row of the table.
TEST(FilterPlanTest, NotNilOnAnIndexedNumberReadsTheIndex) {
    testsupport::TempDir dir;
    auto model = store::Model::create(storetest::channelEntities(false, true));
    ASSERT_TRUE(model.ok());
    auto db = storetest::openStore(dir.file("Model.sqlite"), *model);
    ASSERT_TRUE(db);
    const auto* item = (*model)->entityNamed("Item");
    ASSERT_TRUE(item);
    auto opened = store::sql::Database::open(dir.file("Model.sqlite"));
    ASSERT_TRUE(opened.ok());
    auto plan = [&](const char* format) {
        const auto filter = store::detail::compileFilter(
            store::Predicate::predicateWithFormat(format, {foundation::Value()}), *item,
            db->schema());
        std::string text;
        for (const auto& p : {std::string("EXPLAIN QUERY PLAN SELECT COUNT(*) FROM \"Item\" t0") +
                              filter.joins + " WHERE " + filter.where}) {
            auto st = (*opened)->cached(p);
            if (!st) return std::string("does not prepare: ") + p;
            for (std::size_t i = 0; i < filter.params.size(); ++i)
                st->bind(static_cast<int>(i) + 1, filter.params[i]);
            while (st->step()) text += st->text(3) + "\n";
        }
        return text;
    };
    EXPECT_NE(plan("heard != %@").find("USING"), std::string::npos) << plan("heard != %@");
    EXPECT_NE(plan("heard != %@ AND name == 'x'").find("USING"), std::string::npos);
    // Not on a column without an index (nothing to read it by).
    EXPECT_EQ(plan("size != %@").find("USING"), std::string::npos) << plan("size != %@");
}

}  // namespace
