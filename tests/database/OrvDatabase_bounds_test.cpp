// The bounds every connection holds, whichever other connections are open:
// its own watchdog, SQLite's reasons passed on cut short, and the VFS's
// names of stores that nothing can guess.
#include "database/OrvDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "database/HeldDirectoryVfs.h"
#include "platform/TrustedWalk.h"
#include "support/TempDir.h"

namespace {

// A statement whose one step compares texts at the cost of their product,
// which no count of VM steps sees: ended only by the watchdog.
const char* const kWorkInsideOneStep =
    "SELECT instr(printf('%.*c', 2000000, 'a'), printf('%.*c', 1000000, 'a') || 'b');";

// A connection opened while another is open has a watchdog of its own, which
// still watches after the first connection is closed.
TEST(ConnectionBounds, ASecondConnectionIsWatchedAfterTheFirstCloses)
{
    ravlin_test::TempDir dir;
    EXPECT_EXIT(
        {
            // Guards the death test against the old shape, an unwatched
            // connection that would run on for minutes.
            ::alarm(60);
            OrvDatabase::EndAtBound("ended\n", 7, std::chrono::steady_clock::now());
            std::optional<OrvDatabase> first;
            first.emplace(dir.windows("first.dat"));
            first->EnsureOpen();
            OrvDatabase second(dir.windows("second.dat"));
            second.EnsureOpen();
            first.reset();
            std::string error;
            second.ExecuteNonQuery(kWorkInsideOneStep, &error);
            _exit(0);
        },
        ::testing::ExitedWithCode(7), "^ended\n$");
}

// SQLite's reason reaches the caller cut to its bound, before a character
// rather than inside one, with "..." where it was cut.
TEST(ConnectionBounds, AReasonIsCutToItsBound)
{
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        const char* what;
        std::string reason;
        std::string expected;
    };
    const Case cases[] = {
        {"a short reason", "no such table: X", "no such table: X"},
        {"a reason of the bound's length", std::string(kMostReasonBytes, 'n'), std::string(kMostReasonBytes, 'n')},
        {"a reason one byte longer", std::string(kMostReasonBytes + 1, 'n'),
         std::string(kMostReasonBytes, 'n') + "..."},
        {"a character across the bound", std::string(kMostReasonBytes - 1, 'n') + euro,
         std::string(kMostReasonBytes - 1, 'n') + "..."},
        {"24 MB of control characters", std::string(24 * 1000 * 1000, '\x01'),
         std::string(kMostReasonBytes, '\x01') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "before ";
        AppendReason(c.reason.c_str(), text);
        EXPECT_EQ(text, "before " + c.expected);
        EXPECT_EQ(DBError(1, c.reason).Message(), c.expected);
    }
}

// A statement's reason quoting the schema at length comes back cut.
TEST(ConnectionBounds, AStatementsReasonComesBackCut)
{
    ravlin_test::TempDir dir;
    OrvDatabase db(dir.windows("store.dat"));
    std::string error;
    const std::string name(100000, 'x');
    EXPECT_NE(db.ExecuteNonQuery(("SELECT * FROM \"" + name + "\";").c_str(), &error), 0);
    EXPECT_EQ(error, "no such table: " + std::string(kMostReasonBytes - 15, 'x') + "...");
}

// Every store's name holds a random part of its own: two stores of the same
// file differ past the VFS's running number.
TEST(ConnectionBounds, EveryStoresNameHasARandomPartOfItsOwn)
{
    ravlin_test::TempDir dir;
    const HeldDirectory held = HeldDirectory::OfFile(dir.windows("store.dat"));
    ASSERT_EQ(held.Error(), 0);
    held_directory_vfs::Name();
    const held_directory_vfs::HeldStore first(held.Descriptor(), held.Name());
    const held_directory_vfs::HeldStore second(held.Descriptor(), held.Name());
    // "/<prefix>/<number>-<random>/<name>"
    auto randomPart = [](const std::string& storeName) {
        const size_t dash = storeName.find('-', storeName.find('/', 1));
        return storeName.substr(dash + 1, storeName.rfind('/') - dash - 1);
    };
    EXPECT_EQ(randomPart(first.StoreName()).size(), 16u) << first.StoreName();
    EXPECT_NE(randomPart(first.StoreName()), randomPart(second.StoreName()));
}

}  // namespace
