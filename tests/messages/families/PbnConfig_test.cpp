/*
 * Tests the writer and reader of YelPbnConfig against exact XML text. Builder helpers fill users,
 * groups, usage sources and notifications with fixed values, so that whole expected documents can
 * be written out. readInto, expectRead and expectReadsBack from the shared support header drive
 * the reader. Together the tests pin the element order, which texts are wrapped in CDATA, how the
 * containers are ordered and keyed, how repeated elements merge, and the exact error texts. They
 * also show that a read resets the object before it starts and then stops at the first failure.
 */
#include "messages/families/PbnConfig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

// The document of an empty record. It and the filled record's document below
// are written whole: they are the templates the fuzz corpus is drawn from.
const char kEmptyRecord[] =
    "<YelPbnConfig>"
    "\n\t<Version></Version>\n\t<Registered>false</Registered>\n\t<PbnNameFriendly><![CDATA[]]>"
    "</PbnNameFriendly>\n\t<Locale></Locale>\n\t<BackOfficeUploaderServer></BackOfficeUploaderServer>"
    "\n\t<BackOfficeUploaderURL></BackOfficeUploaderURL>\n\t<BackOfficeSTSServer></BackOfficeSTSServer>"
    "\n\t<BackOfficeSTSURL></BackOfficeSTSURL>\n\t<BackOfficeProxy></BackOfficeProxy>\n\t<VmzName></VmzName>"
    "\n\t<VmzId></VmzId>\n\t<VmzUploaderId></VmzUploaderId>\n\t<VmzUploaderPassword></VmzUploaderPassword>"
    "\n\t<KeyPrivate></KeyPrivate>\n\t<KeyPublic></KeyPublic>\n\t<RegisterTimeLimit>0</RegisterTimeLimit>"
    "\n\t<CollectorTimeLimit>0</CollectorTimeLimit>\n\t<PbnTimeLimit>0</PbnTimeLimit>"
    "\n\t<BillingPeriodDayOfMonth>0</BillingPeriodDayOfMonth>"
    "\n\t<LifetimeNotificationCount>0</LifetimeNotificationCount>"
    "\n\t<AuthzUsers>\n\t</AuthzUsers>\n\t<ExemptUsers>\n\t</ExemptUsers>\n\t<AuthzGroups>\n\t</AuthzGroups>"
    "\n\t<UsageSources>\n\t</UsageSources>\n\t<Notifications>\n\t</Notifications>"
    "\n</YelPbnConfig>";

// firstName is "First " plus the name and lastName is "Last". The default added time 1600000000 is
// the one the writer shows as 2020-09-13T12:26:40Z in the expected documents below.
YelUserInfoXML userOf(const std::string& name, YEL_ROLE privileges, __time64_t added = 1600000000) {
    YelUserInfoXML user;
    user.userName = name;
    user.firstName = "First " + name;
    user.lastName = "Last";
    user.privileges = privileges;
    user.addedDate = added;
    return user;
}

// The added date is fixed, so two groups differ only by name and privileges.
YelGroupInfoXML groupOf(const std::string& name, YEL_ROLE privileges) {
    YelGroupInfoXML group;
    group.groupName = name;
    group.privileges = privileges;
    group.addedDate = 1600000000;
    return group;
}

// The defaults give port 27000, type YEL_USAGE_SOURCE_LS and version "11.16". The failure rows
// pass other ports and types to build sources that are duplicates or have an undefined type.
YelUsageSourceInfo sourceOf(const std::string& server, int32_t port = 27000,
                            YEL_USAGE_SOURCE type = YEL_USAGE_SOURCE_LS) {
    YelUsageSourceInfo source;
    source.type = type;
    source.server = server;
    source.port = port;
    source.version = "11.16";
    return source;
}

// Only the id and message vary. Priority and time are fixed, so notifications differ by the id
// that the set orders on and the reader checks for duplicates.
YelNotification notificationOf(int32_t id, const std::string& message) {
    YelNotification notification;
    notification.priority = YEL_NOTIFICATION_WARNING;
    notification.id = id;
    notification.time = 1600000000;
    notification.message = message;
    return notification;
}

// The body follows the start tag directly, with only a newline before the end tag, so the reader
// is fed documents laid out unlike the writer's own.
std::string wrap(const std::string& body) { return "<YelPbnConfig>" + body + "\n</YelPbnConfig>"; }

// Gives the ids in the set's iteration order, which the tests expect to be descending.
std::vector<int32_t> notificationIds(const YelPbnConfig& config) {
    std::vector<int32_t> ids;
    for (const YelNotification& notification : config.Notifications) ids.push_back(notification.id);
    return ids;
}

// The default object writes exactly kEmptyRecord, character for character.
TEST(YelPbnConfig, AnEmptyRecordIsWrittenExactlyAndReadsBack) {
    const std::string expected = kEmptyRecord;
    YelPbnConfig config;
    EXPECT_EQ(config.toXML(), expected);

    // These stale values show that a read resets the object first. Containers only add on read, so
    // the user can vanish only through that reset.
    YelPbnConfig read;
    read.Version = "old";
    read.AuthzUsers["x"] = userOf("x", YEL_ROLE_ADMIN);
    ASSERT_NO_FATAL_FAILURE(expectReadsBack(expected, read));
    EXPECT_EQ(read.Version, "");
    EXPECT_TRUE(read.AuthzUsers.empty());
}

// The writer fixes the element order, not the order of assignment. RegisterTimeLimit is written
// before CollectorTimeLimit, and Version before Registered.
TEST(YelPbnConfig, AFilledRecordIsWrittenExactlyAndReadsBack) {
    YelPbnConfig config;
    config.Registered = true;
    config.Version = "3.2.1";
    config.PbnNameFriendly = "Collector <one>";
    config.Locale = "de-DE";
    config.BackOfficeUploaderServer = "up.example";
    config.BackOfficeUploaderURL = "/upload";
    config.BackOfficeSTSServer = "sts.example";
    config.BackOfficeSTSURL = "/sts";
    config.BackOfficeProxy = "proxy:3128";
    config.VmzName = "Provider";
    config.VmzId = "P-7";
    config.VmzUploaderId = "uploader";
    config.VmzUploaderPassword = "pw";
    config.KeyPrivate = "PRIVATE";
    config.KeyPublic = "PUBLIC";
    config.CollectorTimeLimit = 11;
    config.RegisterTimeLimit = 22;
    config.PbnTimeLimit = -33;
    config.BillingPeriodDayOfMonth = 15;
    config.LifetimeNotificationCount = 10;
    // Backslashes go into the document as they are. In the literal below each one appears doubled.
    config.AuthzUsers["DOM\\anna"] = userOf("DOM\\anna", YEL_ROLE_ADMIN);
    config.AuthzUsers["DOM\\bob"] = userOf("DOM\\bob", YEL_ROLE_ADMIN_RO);
    config.ExemptUsers["carl"] = userOf("carl", YEL_ROLE_NONE);
    config.AuthzGroups["DOM\\admins"] = groupOf("DOM\\admins", YEL_ROLE_ADMIN_GROUP);
    config.UsageSources.insert(sourceOf("host1"));
    // Inserted 3 then 9 but written 9 then 3, because the set orders by descending id.
    config.Notifications.insert(notificationOf(3, "three"));
    config.Notifications.insert(notificationOf(9, "nine"));

    // Only PbnNameFriendly and the user and group names are in CDATA; the other texts are plain.
    // Each container entry takes its own line, indented by two tabs. Users are written in key
    // order, anna before bob.
    const std::string expected =
        "<YelPbnConfig>"
        "\n\t<Version>3.2.1</Version>\n\t<Registered>true</Registered>"
        "\n\t<PbnNameFriendly><![CDATA[Collector <one>]]></PbnNameFriendly>\n\t<Locale>de-DE</Locale>"
        "\n\t<BackOfficeUploaderServer>up.example</BackOfficeUploaderServer>"
        "\n\t<BackOfficeUploaderURL>/upload</BackOfficeUploaderURL>"
        "\n\t<BackOfficeSTSServer>sts.example</BackOfficeSTSServer>\n\t<BackOfficeSTSURL>/sts</BackOfficeSTSURL>"
        "\n\t<BackOfficeProxy>proxy:3128</BackOfficeProxy>\n\t<VmzName>Provider</VmzName>\n\t<VmzId>P-7</VmzId>"
        "\n\t<VmzUploaderId>uploader</VmzUploaderId>\n\t<VmzUploaderPassword>pw</VmzUploaderPassword>"
        "\n\t<KeyPrivate>PRIVATE</KeyPrivate>\n\t<KeyPublic>PUBLIC</KeyPublic>"
        "\n\t<RegisterTimeLimit>22</RegisterTimeLimit>\n\t<CollectorTimeLimit>11</CollectorTimeLimit>"
        "\n\t<PbnTimeLimit>-33</PbnTimeLimit>\n\t<BillingPeriodDayOfMonth>15</BillingPeriodDayOfMonth>"
        "\n\t<LifetimeNotificationCount>10</LifetimeNotificationCount>"
        "\n\t<AuthzUsers>"
        "\n\t\t<YelUserInfo><userName><![CDATA[DOM\\anna]]></userName><privileges>YEL_ROLE_ADMIN</privileges>"
        "<firstName><![CDATA[First DOM\\anna]]></firstName><lastName><![CDATA[Last]]></lastName>"
        "<addedDate>2020-09-13T12:26:40Z</addedDate></YelUserInfo>"
        "\n\t\t<YelUserInfo><userName><![CDATA[DOM\\bob]]></userName><privileges>YEL_ROLE_ADMIN_RO</privileges>"
        "<firstName><![CDATA[First DOM\\bob]]></firstName><lastName><![CDATA[Last]]></lastName>"
        "<addedDate>2020-09-13T12:26:40Z</addedDate></YelUserInfo>"
        "\n\t</AuthzUsers>\n\t<ExemptUsers>"
        "\n\t\t<YelUserInfo><userName><![CDATA[carl]]></userName><privileges>YEL_ROLE_NONE</privileges>"
        "<firstName><![CDATA[First carl]]></firstName><lastName><![CDATA[Last]]></lastName>"
        "<addedDate>2020-09-13T12:26:40Z</addedDate></YelUserInfo>"
        "\n\t</ExemptUsers>\n\t<AuthzGroups>"
        "\n\t\t<YelGroupInfo><groupName><![CDATA[DOM\\admins]]></groupName>"
        "<privileges>YEL_ROLE_ADMIN_GROUP</privileges><addedDate>2020-09-13T12:26:40Z</addedDate></YelGroupInfo>"
        "\n\t</AuthzGroups>\n\t<UsageSources>"
        "\n\t\t<YelUsageSourceInfo><type>YEL_USAGE_SOURCE_LS</type><server>host1</server><port>27000</port>"
        "<version>11.16</version></YelUsageSourceInfo>"
        "\n\t</UsageSources>\n\t<Notifications>"
        "\n\t\t<YelNotification><priority>YEL_NOTIFICATION_WARNING</priority><id>9</id>"
        "<time>2020-09-13T12:26:40Z</time><message>nine</message></YelNotification>"
        "\n\t\t<YelNotification><priority>YEL_NOTIFICATION_WARNING</priority><id>3</id>"
        "<time>2020-09-13T12:26:40Z</time><message>three</message></YelNotification>"
        "\n\t</Notifications>"
        "\n</YelPbnConfig>";
    EXPECT_EQ(config.toXML(), expected);

    YelPbnConfig read;
    ASSERT_NO_FATAL_FAILURE(expectReadsBack(expected, read));
    EXPECT_TRUE(read.Registered);
    EXPECT_EQ(read.PbnNameFriendly, "Collector <one>");
    EXPECT_EQ(read.CollectorTimeLimit, 11);
    EXPECT_EQ(read.RegisterTimeLimit, 22);
    // A lookup in a different case finds "DOM\\anna", so the user maps compare keys without regard
    // to case.
    EXPECT_EQ(read.AuthzUsers.at("dom\\ANNA").privileges, YEL_ROLE_ADMIN);
    EXPECT_EQ(read.ExemptUsers.at("carl").firstName, "First carl");
    EXPECT_EQ(read.AuthzGroups.at("DOM\\admins").privileges, YEL_ROLE_ADMIN_GROUP);
}

// The secrets and every other text keep the document well-formed whatever
// they hold, and read back whole.
TEST(YelPbnConfig, TextsWithMarkupReadBackWhole) {
    // A plain write and read; no exact document is pinned here.
    YelPbnConfig config;
    // Holds every character XML must escape in text or attributes.
    config.VmzUploaderPassword = "p<a>s&s\"";
    // Holds line breaks, an ampersand and the text of its own end tag.
    config.KeyPrivate = "-----BEGIN KEY-----\nAB&CD</KeyPrivate>\n-----END KEY-----";
    // Holds "]]>", which would close a CDATA section if written unchanged inside one.
    config.PbnNameFriendly = "name ]]> <b>";
    config.Version = "1 & 2";
    YelPbnConfig read;
    std::string error;
    // On failure the written document is printed as well, to show where it stopped being
    // well-formed.
    ASSERT_EQ(readInto(read, config.toXML(), error), 0) << error << "\n" << config.toXML();
    EXPECT_EQ(read.VmzUploaderPassword, config.VmzUploaderPassword);
    EXPECT_EQ(read.KeyPrivate, config.KeyPrivate);
    EXPECT_EQ(read.PbnNameFriendly, config.PbnNameFriendly);
    EXPECT_EQ(read.Version, config.Version);
}

// Expects success with an empty error text.
TEST(YelPbnConfig, RegisteredOtherThanTrueOrFalseIsFalseAndNoFailure) {
    YelPbnConfig config;
    // The second Registered replaces the first. Any text other than the two words reads as false
    // and raises no error.
    expectRead(config, wrap("<Registered>true</Registered><Registered>yes</Registered>"), 0, "");
    EXPECT_FALSE(config.Registered);
}

// Reads two entries whose names differ only in case.
TEST(YelPbnConfig, UsersDifferingOnlyInCaseAreOneEntry) {
    YelPbnConfig config;
    std::string error;
    const std::string text =
        "<YelPbnConfig><AuthzUsers>"
        "<YelUserInfo><userName><![CDATA[DOM\\anna]]></userName><privileges>YEL_ROLE_ADMIN</privileges>"
        "<firstName><![CDATA[First DOM\\anna]]></firstName><lastName><![CDATA[Last]]></lastName>"
        "<addedDate>2020-09-13T12:26:40Z</addedDate></YelUserInfo>"
        "<YelUserInfo><userName><![CDATA[dom\\ANNA]]></userName><privileges>YEL_ROLE_ADMIN_RO</privileges>"
        "<firstName><![CDATA[First dom\\ANNA]]></firstName><lastName><![CDATA[Last]]></lastName>"
        "<addedDate>2020-09-13T12:26:40Z</addedDate></YelUserInfo>"
        "</AuthzUsers></YelPbnConfig>";
    // Both entries are accepted; a case duplicate among users is no error.
    ASSERT_EQ(readInto(config, text, error), 0) << error;
    ASSERT_EQ(config.AuthzUsers.size(), 1u);
    // The map keeps the key as first inserted.
    EXPECT_EQ(config.AuthzUsers.begin()->first, "DOM\\anna");
    // The value, including its userName and privileges, is that of the later entry.
    EXPECT_EQ(config.AuthzUsers.begin()->second.userName, "dom\\ANNA");
    EXPECT_EQ(config.AuthzUsers.begin()->second.privileges, YEL_ROLE_ADMIN_RO);
}

// Scalar and container elements are interleaved and each appears twice.
TEST(YelPbnConfig, RepeatedChildren) {
    YelPbnConfig config;
    std::string error;
    const std::string text =
        "<YelPbnConfig><Version>1</Version><Notifications>"
        "<YelNotification><priority>YEL_NOTIFICATION_WARNING</priority><id>3</id>"
        "<time>2020-09-13T12:26:40Z</time><message>a</message></YelNotification>"
        "</Notifications><Version>2</Version><ExemptUsers>"
        "<YelUserInfo><userName><![CDATA[a]]></userName><privileges>YEL_ROLE_NONE</privileges>"
        "<firstName><![CDATA[First a]]></firstName><lastName><![CDATA[Last]]></lastName>"
        "<addedDate>2020-09-13T12:26:40Z</addedDate></YelUserInfo>"
        "</ExemptUsers><Notifications>"
        "<YelNotification><priority>YEL_NOTIFICATION_WARNING</priority><id>9</id>"
        "<time>2020-09-13T12:26:40Z</time><message>b</message></YelNotification>"
        "<YelNotification><priority>YEL_NOTIFICATION_WARNING</priority><id>5</id>"
        "<time>2020-09-13T12:26:40Z</time><message>c</message></YelNotification>"
        "</Notifications><ExemptUsers>"
        "<YelUserInfo><userName><![CDATA[b]]></userName><privileges>YEL_ROLE_NONE</privileges>"
        "<firstName><![CDATA[First b]]></firstName><lastName><![CDATA[Last]]></lastName>"
        "<addedDate>2020-09-13T12:26:40Z</addedDate></YelUserInfo>"
        "</ExemptUsers><LifetimeNotificationCount>2</LifetimeNotificationCount></YelPbnConfig>";
    ASSERT_EQ(readInto(config, text, error), 0) << error;
    EXPECT_EQ(config.Version, "2");            // a later scalar replaces
    EXPECT_EQ(config.ExemptUsers.size(), 2u);  // a later container adds
    // Notifications from two separate elements merge into one set, ordered by descending id.
    EXPECT_EQ(notificationIds(config), (std::vector<int32_t>{9, 5, 3}));
    // Taken as written, although ids up to 9 are stored.
    EXPECT_EQ(config.LifetimeNotificationCount, 2);
}

// Each row's text, read into a fresh config, must return 1 and produce exactly the listed error.
// An empty element counts as no int, and 99999999999 is rejected as out of range. A container's
// error names the container and its expected child. Usage sources that differ only in case fail,
// while users in that case replace each other. A notification id repeated across two elements also
// fails.
TEST(YelPbnConfig, ReaderFailures) {
    struct Row {
        const char* label;
        std::string text;
        const char* error;
    } rows[] = {
        {"wrong root", "<PbnConfig/>", "Unexpected top node: PbnConfig"},
        {"RegisterTimeLimit", wrap("<RegisterTimeLimit>x</RegisterTimeLimit>"),
         "unrecognized int <RegisterTimeLimit>: x"},
        {"CollectorTimeLimit", wrap("<CollectorTimeLimit>abc</CollectorTimeLimit>"),
         "unrecognized int <CollectorTimeLimit>: abc"},
        {"PbnTimeLimit", wrap("<PbnTimeLimit>12s</PbnTimeLimit>"), "unrecognized int <PbnTimeLimit>: 12s"},
        {"BillingPeriodDayOfMonth", wrap("<BillingPeriodDayOfMonth/>"),
         "unrecognized int <BillingPeriodDayOfMonth>: "},
        {"LifetimeNotificationCount",
         wrap("<LifetimeNotificationCount>99999999999</LifetimeNotificationCount>"),
         "unrecognized int <LifetimeNotificationCount>: 99999999999"},
        {"AuthzUsers", wrap("<AuthzUsers><user/></AuthzUsers>"),
         "unrecognized AuthzUsers <YelUserInfo>: Unexpected top node: user"},
        {"ExemptUsers", wrap("<ExemptUsers><YelGroupInfo/></ExemptUsers>"),
         "unrecognized ExemptUsers <YelUserInfo>: Unexpected top node: YelGroupInfo"},
        {"AuthzGroups", wrap("<AuthzGroups><YelUserInfo/></AuthzGroups>"),
         "unrecognized AuthzGroups <YelGroupInfo>: Unexpected top node: YelUserInfo"},
        {"UsageSources, bad source", wrap("<UsageSources><source/></UsageSources>"),
         "unrecognized <YelUsageSourceInfo>: Unexpected top node: source"},
        {"UsageSources, undefined type",
         wrap("<UsageSources>" + sourceOf("h", 1, YEL_USAGE_SOURCE_UNDEFINED).toXML() + "</UsageSources>"),
         "usage source type is undefined"},
        {"UsageSources, repeated in another case",
         wrap("<UsageSources>" + sourceOf("host1", 1).toXML() + sourceOf("HOST1", 2).toXML() +
              "</UsageSources>"),
         "usage source already exists"},
        {"Notifications, bad notification",
         wrap("<Notifications><YelNotification><id>x</id></YelNotification>"
              "</Notifications>"),
         "unrecognized <YelNotification>: unrecognized <id>: x"},
        {"Notifications, repeated id",
         wrap("<Notifications>" + notificationOf(4, "a").toXML() + "</Notifications><Notifications>" +
              notificationOf(4, "b").toXML() + "</Notifications>"),
         "Duplicate <YelNotification> id detected."},
    };
    // SCOPED_TRACE adds the row label to any failure inside the loop.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        YelPbnConfig config;
        expectRead(config, row.text, 1, row.error);
    }
}

// "A" duplicates "a" regardless of case, so the read fails there. Source "b", the bad PbnTimeLimit
// and KeyPublic are never reached.
TEST(YelPbnConfig, AFailedReadKeepsWhatWasReadBefore) {
    YelPbnConfig config;
    std::string error;
    const std::string text =
        wrap("<Version>7</Version><UsageSources>" + sourceOf("a").toXML() + sourceOf("A").toXML() +
             sourceOf("b").toXML() + "</UsageSources><PbnTimeLimit>x</PbnTimeLimit><KeyPublic>k</KeyPublic>");
    EXPECT_EQ(readInto(config, text, error), 1);
    EXPECT_EQ(config.Version, "7");
    // Only the source read before the duplicate is kept.
    ASSERT_EQ(config.UsageSources.size(), 1u);
    EXPECT_EQ(config.UsageSources.begin()->server, "a");
    // Stays empty because the read stopped before its element.
    EXPECT_EQ(config.KeyPublic, "");

    // Reading again into the same object resets it first. The fields are then read in order until
    // the bad CollectorTimeLimit.
    EXPECT_EQ(
        readInto(config, wrap("<Version>8</Version><CollectorTimeLimit>5x</CollectorTimeLimit>"), error), 1);
    EXPECT_EQ(config.Version, "8");
    // UsageSources is absent from this text, so only the reset can have emptied it.
    EXPECT_TRUE(config.UsageSources.empty());
    // A value that fails to parse leaves 0.
    EXPECT_EQ(config.CollectorTimeLimit, 0);
}

// Clearing the copy's containers leaves the original's in place, so copying duplicates the
// containers rather than sharing them.
TEST(YelPbnConfig, CopiesAreIndependent) {
    YelPbnConfig config;
    config.AuthzUsers["DOM\\anna"] = userOf("DOM\\anna", YEL_ROLE_ADMIN);
    config.Notifications.insert(notificationOf(1, "n"));
    YelPbnConfig copy = config;
    copy.AuthzUsers.clear();
    copy.Notifications.clear();
    EXPECT_EQ(config.AuthzUsers.size(), 1u);
    EXPECT_EQ(config.Notifications.size(), 1u);
    // clear() returns every field to its default, so the object again writes exactly the empty
    // record.
    config.clear();
    EXPECT_EQ(config.toXML(), kEmptyRecord);
}

}  // namespace
