// The database file and the journal SQLite puts beside it are opened in the
// directory the open reached, however the directories on the way change
// while the connection lives.
#include "database/HeldDirectoryVfs.h"
#include "database/OrvDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class HeldDirectory : public ::testing::Test {
protected:
    void TearDown() override { held_directory_vfs::beforeJournalOpenForTest = nullptr; }

    ravlin_test::TempDir dir_;
};

TEST_F(HeldDirectory, AJournalOpensBesideTheFileAfterTheDirectoryIsSwappedForALink)
{
    fs::create_directory(dir_.path("Historical"));
    fs::create_directory(dir_.path("elsewhere"));
    // Whatever the open of a journal through the link would create, write
    // and delete is already there.
    dir_.writeFile("elsewhere/analytics.dat-journal", "keep");
    OrvDatabase db(dir_.windows("Historical\\analytics.dat"));
    std::string error;
    ASSERT_EQ(0, db.ExecuteNonQuery("CREATE TABLE ANALYTICS (ACTION TEXT);", &error)) << error;

    int swaps = 0;
    held_directory_vfs::beforeJournalOpenForTest = [&] {
        if (swaps++ > 0) return;
        fs::rename(dir_.path("Historical"), dir_.path("moved"));
        fs::create_directory_symlink(dir_.path("elsewhere"), dir_.path("Historical"));
    };
    EXPECT_EQ(0, db.ExecuteNonQuery("INSERT INTO ANALYTICS VALUES ('click');", &error)) << error;
    EXPECT_EQ(1, swaps);

    EXPECT_EQ("keep", dir_.readFile("elsewhere/analytics.dat-journal"));
    EXPECT_FALSE(fs::exists(dir_.path("elsewhere/analytics.dat")));
    EXPECT_FALSE(fs::exists(dir_.path("moved/analytics.dat-journal")));
    db.Close();
    OrvDatabase moved(dir_.windows("moved\\analytics.dat"));
    DataTable table("Check");
    ASSERT_EQ(0, moved.ExecuteQuery("SELECT ACTION FROM ANALYTICS;", &table, &error)) << error;
    ASSERT_EQ(1, table.Rows().size());
    EXPECT_EQ("click", table.Rows()[0].GetValue(0));
}

TEST_F(HeldDirectory, ANameThatIsALinkIsRefusedAndNothingIsCreatedWhereItLeads)
{
    fs::create_directory(dir_.path("elsewhere"));
    fs::create_symlink(dir_.path("elsewhere/target.dat"), dir_.path("link.dat"));
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    struct Case {
        const char* name;
        int result;
    } cases[] = {{"link.dat", SQLITE_CANTOPEN}, {"plain.dat", SQLITE_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sqlite3* db = nullptr;
        const int result = sqlite3_open_v2(dir_.path(c.name).c_str(), &db, flags, held_directory_vfs::Name());
        sqlite3_close(db);
        EXPECT_EQ(c.result, result & 0xFF);
    }
    EXPECT_FALSE(fs::exists(dir_.path("elsewhere/target.dat")));
}

}  // namespace
