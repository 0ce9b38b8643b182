// The web server's configuration: ports, redirect, the access list with its
// id normalisation, when the file is read again, and the privilege lookup.
#include <gtest/gtest.h>

#include <utime.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Vell/VellConfig.h"
#include "support/InstallationFixture.h"
#include "support/RunProcess.h"

namespace fs = std::filesystem;
using ravlin_test::InstallationFixture;
using ravlin_test::TempDir;

namespace {

const char* const kWebServer = "<webServer port=\"8080\" securePort=\"8443\" redirectHTTP=\"false\"/>";

class WebServerConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both host-name forms are set because the expected keys in these tests use only the lower
        // one, so a bare id such as "alice" becomes "srv1\alice".
        config.hostName = "SRV1";
        config.hostNameLower = "srv1";
        // The config holds the file in Windows form, and every message checked below quotes this
        // serverXmlPath, not nativePath.
        config.serverXmlPath = InstallationFixture::windowsPath(nativePath);
    }

    // Writes a whole server.xml with the webServer fragment followed by an accessControl block
    // holding the given entries; tests pass a broken fragment on purpose to make the reading fail.
    void write(const std::string& webServer, const std::string& users)
    {
        ravlin_test::writeBytes(nativePath, "<configuration>" + webServer + "<accessControl>" + users +
                                                "</accessControl></configuration>");
    }
    void setTime(fs::file_time_type time) { fs::last_write_time(nativePath, time); }
    // Sets the file's access and modification times to the epoch through utime, so the time the
    // reload sees is zero.
    void setTimeZero()
    {
        struct utimbuf epoch = {0, 0};
        ASSERT_EQ(utime(nativePath.c_str(), &epoch), 0);
    }

    // Clears text first, so each check sees only the messages of this one reload.
    bool reload()
    {
        text.clear();
        return config.reloadWebServerConfig(text);
    }

    TempDir dir;
    std::string nativePath = dir.path() + "/server.xml";
    VellConfig config;
    std::string text;
};

TEST_F(WebServerConfig, IdsAreNormalisedToHostOrDomainAndName)
{
    struct Row {
        const char* id;
        const char* key;  // empty: dropped without a message
    };
    const Row rows[] = {
        {"alice", "srv1\\alice"}, {"\\bob", "srv1\\bob"}, {"CORP\\Admins", "corp\\admins"},
        {"CORP\\", ""},           {"A\\B\\C", ""},        {"\\", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // Resetting the stored time means the next reload cannot count this row's file as
        // unchanged from the previous row's.
        config.serverXmlModTime = 0;
        write(kWebServer, std::string("<user id=\"") + row.id + "\" privileges=\"admin\"/>");
        ASSERT_TRUE(reload()) << text;
        EXPECT_EQ(text, "");
        // An empty key covers ids that end in a backslash ("CORP\"), hold two backslashes
        // ("A\B\C"), or are a lone backslash; each is dropped, and text stays empty because no
        // message is given.
        if (*row.key == '\0') {
            EXPECT_TRUE(config.accessUsers.empty());
        } else {
            ASSERT_EQ(config.accessUsers.size(), 1u);
            // Both the map key and the stored id carry the normalised form, for example
            // "CORP\Admins" becomes "corp\admins" and "\bob" becomes "srv1\bob".
            EXPECT_EQ(config.accessUsers.begin()->first, row.key);
            EXPECT_EQ(config.accessUsers.begin()->second.id, row.key);
        }
    }
}

TEST_F(WebServerConfig, TypeDecidesBetweenUsersAndGroups)
{
    // Type is matched by exact case: "Domain-Admin-Group" leaves b a user, with the type kept as
    // written. An entry without a type becomes "local-admin". D\G1 lowers to d\g1 and so repeats
    // an id. The group element is not read at all.
    write(kWebServer,
          "<user id=\"a\" privileges=\"admin\"/>"
          "<user id=\"b\" privileges=\"admin.readonly\" type=\"Domain-Admin-Group\"/>"
          "<user id=\"D\\g1\" privileges=\"admin\" type=\"domain-admin-group\"/>"
          "<user id=\"D\\g2\" privileges=\"\" type=\"domain-user-group\"/>"
          "<user id=\"D\\G1\" privileges=\"second\" type=\"domain-admin-group\"/>"
          "<group id=\"x\" privileges=\"admin\"/>");
    ASSERT_TRUE(reload()) << text;
    ASSERT_EQ(config.accessUsers.size(), 2u);
    EXPECT_EQ(config.accessUsers["srv1\\a"].type, "local-admin");
    EXPECT_EQ(config.accessUsers["srv1\\b"].type, "Domain-Admin-Group");
    ASSERT_EQ(config.accessGroups.size(), 2u);
    EXPECT_EQ(config.accessGroups["d\\g1"].privileges, "admin");  // the first entry for an id stays
    EXPECT_EQ(config.accessGroups["d\\g2"].privileges, "");
    EXPECT_EQ(config.webServerPort, 8080);
    EXPECT_EQ(config.webServerSecurePort, 8443);
}

TEST_F(WebServerConfig, RedirectAcceptsTrueAndFalseInAnyCase)
{
    struct Row {
        const char* value;
        bool before;
        bool after;
    };
    // "TRUE" and "False" set the flag in any case. Any other value, such as "yes", leaves whatever
    // value came before and reports nothing, which is why "yes" appears twice with opposite
    // starting values.
    const Row rows[] = {{"TRUE", false, true}, {"False", true, false}, {"yes", true, true}, {"yes", false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        config.serverXmlModTime = 0;
        config.redirectHTTP = row.before;
        write(std::string("<webServer port=\"1\" securePort=\"2\" redirectHTTP=\"") + row.value + "\"/>", "");
        ASSERT_TRUE(reload());
        EXPECT_EQ(text, "");
        EXPECT_EQ(config.redirectHTTP, row.after);
    }
}

TEST_F(WebServerConfig, AnUnchangedFileIsNotReadAgain)
{
    write(kWebServer, "<user id=\"a\" privileges=\"admin\"/>");
    ASSERT_TRUE(reload());
    // Clearing the map shows whether the second reload parsed again: the map stays empty while the
    // call still succeeds with no message.
    config.accessUsers.clear();
    EXPECT_TRUE(reload());
    EXPECT_EQ(text, "");
    EXPECT_TRUE(config.accessUsers.empty());
}

TEST_F(WebServerConfig, AChangeOfSizeAloneIsSeen)
{
    // The file gets a fixed time an hour in the past, and both writings get that same time, so the
    // larger second file differs only in size.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
    write(kWebServer, "<user id=\"a\" privileges=\"admin\"/>");
    setTime(stamp);
    ASSERT_TRUE(reload());
    write(kWebServer, "<user id=\"a\" privileges=\"admin\"/><user id=\"b\" privileges=\"admin\"/>");
    setTime(stamp);
    ASSERT_TRUE(reload());
    EXPECT_EQ(config.accessUsers.size(), 2u);
}

TEST_F(WebServerConfig, AFileDatedZeroIsAlwaysRead)
{
    write(kWebServer, "<user id=\"a\" privileges=\"admin\"/>");
    setTimeZero();
    ASSERT_TRUE(reload()) << text;
    EXPECT_EQ(config.accessUsers.size(), 1u);
    // Both files are the same size and both are dated zero, so only the zero time can make this
    // reading happen.
    write(kWebServer, "<user id=\"b\" privileges=\"admin\"/>");  // same size
    setTimeZero();
    ASSERT_TRUE(reload()) << text;
    EXPECT_EQ(config.accessUsers.count("srv1\\b"), 1u);
}

TEST_F(WebServerConfig, AFailedReadingIsRetried)
{
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // "webServes" is the same length as "webServer", so the corrected file written next matches
    // the failed one in both size and time.
    write("<webServes port=\"8080\" securePort=\"8443\" redirectHTTP=\"false\"/>", "");
    setTime(stamp);
    EXPECT_FALSE(reload());
    EXPECT_EQ(text, "Error parsing \"" + config.serverXmlPath + "\": webServer node not found\n");
    // Same size, same time: only a failed reading that stored nothing makes
    // this one happen.
    write(kWebServer, "");
    setTime(stamp);
    EXPECT_TRUE(reload()) << text;
    EXPECT_EQ(config.webServerPort, 8080);
}

TEST_F(WebServerConfig, AMissingFileIsReportedByItsTime)
{
    // No file was written, so the reload fails at the stat. Only the start of the message is
    // checked, because the reason that follows comes from the system.
    EXPECT_FALSE(reload());
    const std::string head = "apr_stat(" + config.serverXmlPath + ") failed: ";
    EXPECT_EQ(text.substr(0, head.size()), head);
}

// The access list covers a local user, a user with empty privileges, domain groups, and a group
// without a domain. SetUp does not reload, since getPrivileges reloads on its own, as
// AFailedReloadGrantsNothing shows through its reload text.
class Privileges : public WebServerConfig {
protected:
    void SetUp() override
    {
        WebServerConfig::SetUp();
        write(kWebServer,
              "<user id=\"alice\" privileges=\"admin.readonly\"/>"
              "<user id=\"nobody\" privileges=\"\"/>"
              "<user id=\"D\\readers\" privileges=\"admin.readonly\" type=\"domain-user-group\"/>"
              "<user id=\"D\\admins\" privileges=\"admin\" type=\"domain-admin-group\"/>"
              "<user id=\"D\\other\" privileges=\"operator\" type=\"domain-user-group\"/>"
              "<user id=\"D\\more\" privileges=\"viewer\" type=\"domain-user-group\"/>"
              "<user id=\"D\\empty\" privileges=\"\" type=\"domain-user-group\"/>"
              "<user id=\"Administrators\" privileges=\"admin\" type=\"domain-admin-group\"/>");
    }

    // Drops the reload messages and leaves the result and the trace in the fixture's fields for
    // the checks.
    bool lookUp(const std::set<std::string>& groups, const std::string& user)
    {
        std::string reloadText;
        return config.getPrivileges(groups, user, privileges, reloadText, trace);
    }

    std::string privileges;
    std::string trace;
};

TEST_F(Privileges, GroupsAreWalkedInOrderWithAdminWinning)
{
    struct Row {
        std::set<std::string> groups;
        bool granted;
        const char* privileges;
    };
    // A std::set walks its groups in sorted order. Admin wins whatever the order. D\other with
    // D\readers yields admin.readonly, and D\more with D\other yields viewer. A group with empty
    // privileges is passed over. Unknown groups, or no groups at all, grant nothing, and
    // "\Administrators" reaches the entry stored under srv1.
    const Row rows[] = {
        {{"D\\readers", "D\\admins"}, true, "admin"},
        {{"D\\admins", "D\\readers"}, true, "admin"},
        {{"D\\other", "D\\readers"}, true, "admin.readonly"},
        {{"D\\more", "D\\other"}, true, "viewer"},
        {{"D\\unknown"}, false, ""},
        {{}, false, ""},
        {{"D\\empty"}, false, ""},
        {{"D\\empty", "D\\other"}, true, "operator"},
        {{"\\Administrators"}, true, "admin"},
    };
    for (const Row& row : rows) {
        std::string names;
        for (const std::string& g : row.groups)
            names += g + " ";
        SCOPED_TRACE(names);
        // carol has no user entry, so only the groups can grant her anything.
        EXPECT_EQ(lookUp(row.groups, "SRV1\\carol"), row.granted);
        EXPECT_EQ(privileges, row.privileges);
    }
}

TEST_F(Privileges, TheUserEntryDecidesBeforeTheGroups)
{
    // The mixed-case name matches srv1\alice, and her admin.readonly is returned even though
    // D\admins would grant admin; the trace never reaches the groups.
    EXPECT_TRUE(lookUp({"D\\admins"}, "SRV1\\Alice"));
    EXPECT_EQ(privileges, "admin.readonly");
    EXPECT_EQ(trace, "trying user {srv1\\alice}\nmatched user {srv1\\alice} privileges {admin.readonly}\n");

    // An entry without privileges grants nothing.
    EXPECT_FALSE(lookUp({"D\\admins"}, "srv1\\nobody"));
    EXPECT_EQ(privileges, "");

    // The user's name is not normalised.
    EXPECT_FALSE(lookUp({}, "alice"));
}

TEST_F(Privileges, BuiltinGroupsAreTriedAsLocalGroups)
{
    // The trace shows the BUILTIN group tried lowered as it is, then again with srv1 as its
    // domain, where the Administrators entry lives.
    EXPECT_TRUE(lookUp({"BUILTIN\\Administrators"}, "srv1\\carol"));
    EXPECT_EQ(privileges, "admin");
    EXPECT_EQ(trace,
              "trying user {srv1\\carol}\n"
              "trying group {builtin\\administrators}\n"
              "trying group {srv1\\administrators}\n"
              "matched group {srv1\\administrators} privileges {admin}\n");
}

TEST_F(Privileges, AFailedReloadGrantsNothing)
{
    // Without the file the reload fails. The lookup returns false with a reload message, and the
    // empty trace shows that no user or group was tried.
    std::filesystem::remove(nativePath);
    std::string reloadText;
    EXPECT_FALSE(config.getPrivileges({"D\\admins"}, "srv1\\alice", privileges, reloadText, trace));
    EXPECT_NE(reloadText, "");
    EXPECT_EQ(trace, "");
}

TEST_F(Privileges, LookupsStaySoundWhileTheFileChanges)
{
    // Two access lists of different sizes, so that every rewrite is seen even
    // within one tick of the file clock; both grant the same privileges to
    // the two names looked up, one through the users and one through a group.
    const std::string common = "<user id=\"alice\" privileges=\"admin.readonly\"/>"
                               "<user id=\"D\\admins\" privileges=\"admin\" type=\"domain-admin-group\"/>";
    std::string padding;
    // Forty padding pairs make the second version 80 entries longer, so the size always changes
    // between rewrites.
    for (int i = 0; i < 40; ++i)
        padding += "<user id=\"user" + std::to_string(i) + "\" privileges=\"admin\"/>"
                   "<user id=\"D\\group" + std::to_string(i) + "\" privileges=\"admin\" type=\"domain-user-group\"/>";
    const std::string versions[] = {common, common + padding};
    // Each version goes in whole, by a rename, so that every reading parses.
    auto install = [&](const std::string& users) {
        const std::string next = nativePath + ".next";
        ravlin_test::writeBytes(next, std::string("<configuration>") + kWebServer + "<accessControl>" + users +
                                          "</accessControl></configuration>");
        fs::rename(next, nativePath);
    };
    install(versions[0]);

    const int kThreads = 4;
    const int kLookups = 300;
    std::atomic<int> running(kThreads);
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLookups; ++i) {
                // The parity of i + t alternates each thread between the user path and the group
                // path, so both run at the same time across threads.
                const bool viaGroup = (i + t) % 2 == 1;
                std::string granted, reloadText, lookupTrace;
                // "D\Admins" is given in mixed case and must still match the d\admins entry.
                const bool ok = viaGroup ? config.getPrivileges({"D\\Admins"}, "srv1\\carol", granted, reloadText,
                                                                lookupTrace)
                                         : config.getPrivileges({}, "srv1\\alice", granted, reloadText, lookupTrace);
                if (!ok || granted != (viaGroup ? "admin" : "admin.readonly"))
                    ++failures;
            }
            --running;
        });
    }
    // The main thread keeps swapping versions until every thread has counted itself out of
    // running. The pre-increment means the first rewrite installs the padded version.
    int rewrites = 0;
    do
        install(versions[++rewrites % 2]);
    while (running > 0);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures, 0);
}

}  // namespace
