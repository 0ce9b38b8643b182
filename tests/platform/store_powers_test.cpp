// Whose file-system powers the work over a store gets (judged on the
// directory's owner, on who else may put files in it and on the store's
// owner), and that the thread takes them whole and gives them back whole:
// its group too, and access tests answered for the account.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "platform/Confinement.h"
#include "platform/DirectoryEntries.h"
#include "support/Account.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::kAccount;

class StorePowers : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
    }

    HeldDirectory heldStore() const {
        return HeldDirectory::OfFile(ravlin_test::windowsForm(dir_.path("analytics.dat")));
    }

    // The owner and group of a file the calling thread creates now.
    struct stat newFile(const std::string& name) const {
        struct stat info = {};
        const int fd = ::open(dir_.path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::fstat(fd, &info), 0);
        ::close(fd);
        return info;
    }

    ravlin_test::TempDir dir_;
};

// The table of owners, row by row (kAccount has no entry in the system's
// accounts, so its group is its store's).
TEST_F(StorePowers, ThePowersFollowTheDirectorysAndTheStoresOwners) {
    struct Case {
        const char* what;
        uid_t directoryOwner;
        gid_t directoryGroup;
        mode_t directoryMode;
        long storeOwner;  // -1: no store yet
        gid_t storeGroup;
        bool change;
        uid_t user;
        gid_t group;
    };
    const Case cases[] = {
        {"root's directory only root may write, the account's store", 0, 0, 0755, kAccount, kAccount, false, 0, 0},
        {"root's group-writable directory, no store yet", 0, kAccount, 0775, -1, 0, false, 0, 0},
        {"root's group-writable directory, root's store", 0, kAccount, 0775, 0, 0, false, 0, 0},
        {"root's group-writable directory, the account's store", 0, kAccount, 0775, kAccount, kAccount, true,
         kAccount, kAccount},
        {"root's world-writable directory, the account's store", 0, 0, 0777, kAccount, kAccount + 3, true, kAccount,
         kAccount + 3},
        {"root's sticky world-writable directory, the account's store", 0, 0, 01777, kAccount, kAccount, true,
         kAccount, kAccount},
        {"root's group-writable directory, the account's store of root's group", 0, kAccount, 0775, kAccount, 0, true,
         kAccount, kAccount},
        {"the account's directory, root's store", kAccount, kAccount + 1, 0755, 0, 0, true, kAccount, kAccount + 1},
        {"the account's directory, another account's store", kAccount, kAccount + 1, 0755, kAccount + 2,
         kAccount + 2, true, kAccount, kAccount + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string store = dir_.path("analytics.dat");
        ::unlink(store.c_str());
        if (c.storeOwner >= 0) {
            dir_.writeFile("analytics.dat", "");
            ASSERT_EQ(::chown(store.c_str(), static_cast<uid_t>(c.storeOwner), c.storeGroup), 0);
        }
        ASSERT_EQ(::chown(dir_.path().c_str(), c.directoryOwner, c.directoryGroup), 0);
        ASSERT_EQ(::chmod(dir_.path().c_str(), c.directoryMode), 0);
        const FileAccount account = AccountOwning(heldStore());
        EXPECT_EQ(account.change, c.change);
        if (c.change) {
            EXPECT_EQ(account.user, c.user);
            EXPECT_EQ(account.group, c.group);
        }
    }
}

// An account the system knows gets the directory's group where it is a
// member and that is how it writes there, else its primary group.
TEST_F(StorePowers, AKnownAccountGetsTheDirectorysGroupOnlyAsAMember) {
    const struct passwd* daemon = ::getpwnam("daemon");
    if (daemon == nullptr || daemon->pw_uid == 0 || daemon->pw_gid == 0) GTEST_SKIP() << "no daemon account";
    const uid_t user = daemon->pw_uid;
    const gid_t primary = daemon->pw_gid;
    dir_.writeFile("analytics.dat", "");
    ASSERT_EQ(::chown(dir_.path("analytics.dat").c_str(), user, primary), 0);
    struct Case {
        const char* what;
        gid_t directoryGroup;
        mode_t directoryMode;
        gid_t group;
    };
    const Case cases[] = {
        {"its primary group's directory, group-writable", primary, 0775, primary},
        {"a group it is no member of, group- and world-writable", kAccount, 0777, primary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(dir_.path().c_str(), 0, c.directoryGroup), 0);
        ASSERT_EQ(::chmod(dir_.path().c_str(), c.directoryMode), 0);
        const FileAccount account = AccountOwning(heldStore());
        EXPECT_TRUE(account.change);
        EXPECT_EQ(account.user, user);
        EXPECT_EQ(account.group, c.group);
    }
}

// While acting, what the thread creates has the account's group; after, root's.
TEST_F(StorePowers, TheThreadsFileGroupIsTheAccountsAndComesBack) {
    const FileAccount account{true, kAccount, kAccount + 5};
    {
        const ActingAs acting(account);
        ASSERT_TRUE(acting.Acting());
        const struct stat meanwhile = newFile("meanwhile");
        EXPECT_EQ(meanwhile.st_uid, kAccount);
        EXPECT_EQ(meanwhile.st_gid, kAccount + 5);
    }
    const struct stat after = newFile("after");
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, ::getegid());
}

// An access test answers for the account the thread acts for, not for the
// process's real user, root.
TEST_F(StorePowers, AnAccessTestAnswersForTheAccount) {
    dir_.writeFile("roots", "root's secret");
    ASSERT_EQ(::chmod(dir_.path("roots").c_str(), 0600), 0);
    const int directory = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    EXPECT_EQ(directory_entries::TestAccessAt(directory, "roots", R_OK), 0);
    {
        const ActingAs acting(FileAccount{true, kAccount, kAccount});
        ASSERT_TRUE(acting.Acting());
        EXPECT_NE(directory_entries::TestAccessAt(directory, "roots", R_OK), 0);
        directory_entries::EntryInfo info;
        EXPECT_NE(directory_entries::DescribeReadableAt(directory, "roots", &info), 0);
        EXPECT_EQ(directory_entries::TestAccessAt(directory, "roots", F_OK), 0);
    }
    directory_entries::EntryInfo info;
    EXPECT_EQ(directory_entries::DescribeReadableAt(directory, "roots", &info), 0);
    EXPECT_EQ(info.owner, 0u);
    ::close(directory);
}

// A thread that cannot be given root's powers back (here its own user ids
// were changed meanwhile, so it has no power left to restore them) ends the
// process rather than go on half restored.
TEST_F(StorePowers, AThreadThatCannotBeRestoredEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            const ActingAs acting(FileAccount{true, kAccount, kAccount});
            // The system call changes the calling thread only.
            ::syscall(SYS_setresuid, kAccount, kAccount, kAccount);
        },
        "file-system powers could not be given back");
}

}  // namespace
