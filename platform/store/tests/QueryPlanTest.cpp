// The plan comparison that lets a limited sorted fetch leave the key tiebreak out.
#include <gtest/gtest.h>

#include "store/internal/Sqlite.h"
#include "testsupport/TempDir.h"

namespace {

using store::sql::Database;

class QueryPlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = Database::open(dir.file("Plans.sqlite"));
        ASSERT_TRUE(opened.ok());
        db = std::move(*opened);
        ASSERT_TRUE(db->exec("CREATE TABLE t (z_pk INTEGER PRIMARY KEY, played REAL, "
                             "size INTEGER, name TEXT)")
                        .ok());
        ASSERT_TRUE(db->exec("CREATE INDEX t_played ON t (played)").ok());
    }
    bool omits(const std::string& first, const std::string& second) {
        return db->planOmitsStepsOf(first + "|" + second,
                                    [&] { return std::pair(first, second); });
    }
    testsupport::TempDir dir;
    std::unique_ptr<Database> db;
};

TEST_F(QueryPlanTest, OnlyAnIndexOrderThatTheTiebreakSortsAgainOmitsSteps) {
    // Over the index: the tiebreak adds a sort of each run, the plain order reads the index.
    EXPECT_TRUE(omits("SELECT * FROM t WHERE played IS NOT NULL ORDER BY played DESC, z_pk LIMIT 5",
                      "SELECT * FROM t WHERE played IS NOT NULL ORDER BY played DESC"));
    // Without an index both sort every row: nothing is left out.
    EXPECT_FALSE(omits("SELECT * FROM t ORDER BY size DESC, z_pk LIMIT 5",
                       "SELECT * FROM t ORDER BY size DESC"));
    // Another access path is no subset, whatever its length.
    EXPECT_FALSE(omits("SELECT * FROM t WHERE played > 1 ORDER BY played DESC, z_pk LIMIT 5",
                       "SELECT * FROM t WHERE size = 3 ORDER BY name"));
    // The same plan twice leaves nothing out.
    EXPECT_FALSE(omits("SELECT * FROM t ORDER BY played", "SELECT * FROM t ORDER BY played"));
    // A text that does not prepare.
    EXPECT_FALSE(omits("SELECT * FROM t ORDER BY played DESC, z_pk LIMIT 5",
                       "SELECT * FROM missing ORDER BY played DESC"));
    // The answer is kept under its key: later texts are not looked at.
    EXPECT_TRUE(db->planOmitsStepsOf(
        "SELECT * FROM t WHERE played IS NOT NULL ORDER BY played DESC, z_pk LIMIT 5|"
        "SELECT * FROM t WHERE played IS NOT NULL ORDER BY played DESC",
        [] { return std::pair(std::string("x"), std::string("y")); }));
}

}  // namespace
