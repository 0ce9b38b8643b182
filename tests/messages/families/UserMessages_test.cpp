/*
 * Tests that the user and group message classes write XML and read it back faithfully. Small
 * factories build sample users and groups and copy them into requests and results. The
 * FamilyTestSupport helpers run write-then-read cycles and compare exact error texts, and readInto
 * returns 0 on success or 1 on failure with the reason in its error string. Exact-output tests fix
 * element order, CDATA wrapping and the date format. Reader tests cover child order, unknown
 * children, trimming, failure texts, the values left after a failed read, case-insensitive name
 * ordering and clear().
 */
#include "messages/families/UserMessages.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

// A plain user. Its addedDate of 1600000000 seconds is written as 2020-09-13T12:26:40Z in the
// exact-form test.
YelUserInfo alice() {
    YelUserInfo user;
    user.userName = "DOMAIN\\alice";
    user.firstName = "Alice";
    user.lastName = "Smith";
    user.privileges = YEL_ROLE_ADMIN_RO;
    user.addedDate = 1600000000;
    return user;
}

// Names that would break a template that pasted them in.
YelUserInfo awkward() {
    YelUserInfo user;
    // The "]]>" here and in lastName must be split across two CDATA sections by the writer. The <
    // > and & characters go inside CDATA as they are.
    user.userName = "a]]>b<c>&d";
    // The spaces must survive a read, because CDATA content is not trimmed.
    user.firstName = " padded ";
    user.lastName = "]]>";
    user.privileges = YEL_ROLE_ADMIN_GROUP_RO;
    // An addedDate of zero is written as the epoch, 1970-01-01T00:00:00Z.
    user.addedDate = 0;
    return user;
}

// Its addedDate of 1500000000 is written as 2017-07-14T02:40:00Z.
YelGroupInfo admins() {
    YelGroupInfo group;
    group.groupName = "HOST\\Administrators";
    group.privileges = YEL_ROLE_ADMIN;
    group.addedDate = 1500000000;
    return group;
}

template <typename Request>
std::unique_ptr<YelSerializable> userRequest(const YelUserInfo& user) {
    auto request = std::make_unique<Request>();
    // Assigning through the YelUserInfo base copies only the user fields into the request, so
    // Request must derive from YelUserInfo.
    static_cast<YelUserInfo&>(*request) = user;
    return request;
}

template <typename Request>
std::unique_ptr<YelSerializable> groupRequest(const YelGroupInfo& group) {
    auto request = std::make_unique<Request>();
    // Same base-slice assignment as userRequest, so Request must derive from YelGroupInfo.
    static_cast<YelGroupInfo&>(*request) = group;
    return request;
}

template <typename Request>
std::unique_ptr<YelSerializable> removeUser(const std::string& name, bool workgroup) {
    auto request = std::make_unique<Request>();
    request->userName = name;
    request->workgroupUser = workgroup;
    return request;
}

template <typename Result>
std::unique_ptr<YelSerializable> usersResult() {
    auto result = std::make_unique<Result>();
    // A non-success code, so the round trip shows that retCode survives rather than falling back
    // to YEL_SUCCESS.
    result->retCode = ERROR_YEL_USER_NOT_FOUND;
    result->users.emplace_back(alice());
    result->users.emplace_back(awkward());
    result->users.emplace_back(alice());  // a name may repeat
    return result;
}

std::unique_ptr<YelSerializable> groupsResult() {
    auto result = std::make_unique<YelGetGroupsResult>();
    result->retCode = ERROR_YEL_GROUP_EXIST;
    result->groups.emplace_back(admins());
    // This entry keeps the default privileges and addedDate, so default values also go through the
    // round trip.
    YelGroupInfo other;
    other.groupName = "<odd & group>";
    result->groups.emplace_back(other);
    return result;
}

}  // namespace

// Every class writes what it reads back: the re-written text is identical,
// so every field survived (the writers write every field), markup in the
// names included.
TEST(UserMessagesTest, EveryClassReadsBackWhatItWrites) {
    // Each row gives a label, a factory for the filled message and a factory for the blank one to
    // read into. The get requests have no fields, so a blank sits on both sides.
    expectRoundTrips({
        {"YelUserInfoXML", [] { return std::make_unique<YelUserInfoXML>(awkward()); },
         blankOf<YelUserInfoXML>()},
        {"YelGroupInfoXML", [] { return std::make_unique<YelGroupInfoXML>(admins()); },
         blankOf<YelGroupInfoXML>()},
        {"YelAddUserRequest", [] { return userRequest<YelAddUserRequest>(alice()); },
         blankOf<YelAddUserRequest>()},
        {"YelModifyUserRequest", [] { return userRequest<YelModifyUserRequest>(awkward()); },
         blankOf<YelModifyUserRequest>()},
        {"YelAddExemptUserRequest", [] { return userRequest<YelAddExemptUserRequest>(alice()); },
         blankOf<YelAddExemptUserRequest>()},
        {"YelModifyExemptUserRequest", [] { return userRequest<YelModifyExemptUserRequest>(alice()); },
         blankOf<YelModifyExemptUserRequest>()},
        {"YelRemoveUserRequest", [] { return removeUser<YelRemoveUserRequest>("x]]>y", true); },
         blankOf<YelRemoveUserRequest>()},
        {"YelRemoveExemptUserRequest", [] { return removeUser<YelRemoveExemptUserRequest>("bob", true); },
         blankOf<YelRemoveExemptUserRequest>()},
        {"YelGetUsersRequest", blankOf<YelGetUsersRequest>(), blankOf<YelGetUsersRequest>()},
        {"YelGetExemptUsersRequest", blankOf<YelGetExemptUsersRequest>(), blankOf<YelGetExemptUsersRequest>()},
        {"YelAddGroupRequest", [] { return groupRequest<YelAddGroupRequest>(admins()); },
         blankOf<YelAddGroupRequest>()},
        {"YelModifyGroupRequest", [] { return groupRequest<YelModifyGroupRequest>(admins()); },
         blankOf<YelModifyGroupRequest>()},
        {"YelRemoveGroupRequest",
         [] {
             auto request = std::make_unique<YelRemoveGroupRequest>();
             // The & character must come back intact through the CDATA wrapping.
             request->groupName = "a&b";
             return request;
         },
         blankOf<YelRemoveGroupRequest>()},
        {"YelGetGroupsRequest", blankOf<YelGetGroupsRequest>(), blankOf<YelGetGroupsRequest>()},
        {"YelGetUsersResult", [] { return usersResult<YelGetUsersResult>(); },
         blankOf<YelGetUsersResult>()},
        {"YelGetExemptUsersResult", [] { return usersResult<YelGetExemptUsersResult>(); },
         blankOf<YelGetExemptUsersResult>()},
        {"YelGetGroupsResult", groupsResult, blankOf<YelGetGroupsResult>()},
    });
}

// Compares the fields themselves, not just re-written text, so a writer and reader that were wrong
// in the same way would still be caught.
TEST(UserMessagesTest, ReadingRestoresTheFieldsThemselves) {
    YelAddUserRequest request;
    static_cast<YelUserInfo&>(request) = awkward();
    YelAddUserRequest read;
    // The preset value must be replaced by the read, not kept or appended to.
    read.userName = "left over";
    std::string error;
    ASSERT_EQ(readInto(read, request.toXML(), error), 0) << error;
    EXPECT_EQ(read.userName, "a]]>b<c>&d");
    EXPECT_EQ(read.firstName, " padded ");  // CDATA content is not trimmed
    EXPECT_EQ(read.lastName, "]]>");
    EXPECT_EQ(read.privileges, YEL_ROLE_ADMIN_GROUP_RO);
    EXPECT_EQ(read.addedDate, 0);
}

TEST(UserMessagesTest, WritesTheExactElementForms) {
    struct Row {
        const char* name;
        std::string written;
        std::string expected;
    };
    // workgroupUser is left at its default, which the expected output shows written as false.
    YelRemoveUserRequest remove;
    remove.userName = "bob";
    YelRemoveExemptUserRequest removeExempt;
    removeExempt.userName = "bob";
    removeExempt.workgroupUser = true;
    YelRemoveGroupRequest removeGroup;
    removeGroup.groupName = "staff";
    YelGetExemptUsersResult exemptUsers;
    exemptUsers.users.emplace_back(alice());
    YelGetGroupsResult groups;
    groups.groups.emplace_back(admins());
    YelUserInfo noRole = alice();
    // A value the writer has no name for, which the last-but-one row expects as an empty
    // privileges element.
    noRole.privileges = static_cast<YEL_ROLE>(5);

    // Child order for every user element: userName, privileges, firstName, lastName, addedDate.
    // The user requests and the entries of the users results share it.
    const std::string aliceElement =
        "<userName><![CDATA[DOMAIN\\alice]]></userName><privileges>YEL_ROLE_ADMIN_RO</privileges>"
        "<firstName><![CDATA[Alice]]></firstName><lastName><![CDATA[Smith]]></lastName>"
        "<addedDate>2020-09-13T12:26:40Z</addedDate>";
    // The result rows show that retCode defaults to YEL_SUCCESS and that each list entry is
    // wrapped in YelUserInfo or YelGroupInfo. Requests without fields are self-closing. In the
    // last row, "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b...": the first section ends after
    // "a]]" and ">" opens the next, so a reader joining the sections gets "a]]>b" back.
    const std::vector<Row> rows = {
        {"add user", userRequest<YelAddUserRequest>(alice())->toXML(),
         "<YelAddUserRequest>" + aliceElement + "</YelAddUserRequest>"},
        {"add exempt user differs only in the root", userRequest<YelAddExemptUserRequest>(alice())->toXML(),
         "<YelAddExemptUserRequest>" + aliceElement + "</YelAddExemptUserRequest>"},
        {"modify exempt user", userRequest<YelModifyExemptUserRequest>(alice())->toXML(),
         "<YelModifyExemptUserRequest>" + aliceElement + "</YelModifyExemptUserRequest>"},
        {"remove user", remove.toXML(),
         "<YelRemoveUserRequest><userName><![CDATA[bob]]></userName><workgroupUser>false</workgroupUser>"
         "</YelRemoveUserRequest>"},
        {"remove exempt user", removeExempt.toXML(),
         "<YelRemoveExemptUserRequest><userName><![CDATA[bob]]></userName><workgroupUser>true</workgroupUser>"
         "</YelRemoveExemptUserRequest>"},
        {"get users", YelGetUsersRequest().toXML(), "<YelGetUsersRequest/>"},
        {"get exempt users", YelGetExemptUsersRequest().toXML(), "<YelGetExemptUsersRequest/>"},
        {"get groups", YelGetGroupsRequest().toXML(), "<YelGetGroupsRequest/>"},
        {"add group", groupRequest<YelAddGroupRequest>(admins())->toXML(),
         "<YelAddGroupRequest><groupName><![CDATA[HOST\\Administrators]]></groupName>"
         "<privileges>YEL_ROLE_ADMIN</privileges><addedDate>2017-07-14T02:40:00Z</addedDate></YelAddGroupRequest>"},
        {"remove group", removeGroup.toXML(),
         "<YelRemoveGroupRequest><groupName><![CDATA[staff]]></groupName></YelRemoveGroupRequest>"},
        {"exempt users result lists YelUserInfo", exemptUsers.toXML(),
         "<YelGetExemptUsersResult><retCode>YEL_SUCCESS</retCode><YelUserInfo>" + aliceElement +
             "</YelUserInfo></YelGetExemptUsersResult>"},
        {"groups result", groups.toXML(),
         "<YelGetGroupsResult><retCode>YEL_SUCCESS</retCode><YelGroupInfo><groupName><![CDATA[HOST\\Administrators]]>"
         "</groupName><privileges>YEL_ROLE_ADMIN</privileges><addedDate>2017-07-14T02:40:00Z</addedDate>"
         "</YelGroupInfo></YelGetGroupsResult>"},
        {"a role outside the table is an empty element", writeUserElement("u", noRole),
         "<u><userName><![CDATA[DOMAIN\\alice]]></userName><privileges></privileges>"
         "<firstName><![CDATA[Alice]]></firstName><lastName><![CDATA[Smith]]></lastName>"
         "<addedDate>2020-09-13T12:26:40Z</addedDate></u>"},
        {"a CDATA value cannot end its section early", YelUserInfoXML(awkward()).toXML(),
         "<YelUserInfo><userName><![CDATA[a]]]]><![CDATA[>b<c>&d]]></userName>"
         "<privileges>YEL_ROLE_ADMIN_GROUP_RO</privileges><firstName><![CDATA[ padded ]]></firstName>"
         "<lastName><![CDATA[]]]]><![CDATA[>]]></lastName><addedDate>1970-01-01T00:00:00Z</addedDate></YelUserInfo>"},
    };
    for (const Row& row : rows) {
        // Labels any failing comparison with its row name, because all the rows share one
        // EXPECT_EQ.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.written, row.expected);
    }
}

TEST(UserMessagesTest, ExemptRootThroughTheBase) {
    // Through the base, the exempt root is still the one used.
    YelAddExemptUserRequest exempt;
    // The reference has the base type, so the expected name has to come from the object itself
    // rather than from the static type.
    YelAddUserRequest& base = exempt;
    EXPECT_EQ(base.tagName(), "YelAddExemptUserRequest");
}

TEST(UserMessagesTest, ReaderFailuresGiveTheirTexts) {
    // Each row names the reader of one class, its input and the exact error text. A wrong root
    // gives "Unexpected top node:" plus the root found. A bad value gives "unrecognized <tag>:
    // value", and a failing list entry puts the inner error after the entry tag.
    expectReadFailures({
        {"exempt request given the user request", readerOf<YelAddExemptUserRequest>(),
         "<YelAddUserRequest/>", "Unexpected top node: YelAddUserRequest"},
        {"user request given the exempt request", readerOf<YelModifyUserRequest>(),
         "<YelModifyExemptUserRequest/>", "Unexpected top node: YelModifyExemptUserRequest"},
        {"get users with a wrong root", readerOf<YelGetExemptUsersRequest>(),
         "<YelGetUsersRequest/>", "Unexpected top node: YelGetUsersRequest"},
        {"get groups with a wrong root", readerOf<YelGetGroupsRequest>(),
         "<YelGetUsersRequest/>", "Unexpected top node: YelGetUsersRequest"},
        {"remove group with a wrong root", readerOf<YelRemoveGroupRequest>(),
         "<YelRemoveUserRequest/>", "Unexpected top node: YelRemoveUserRequest"},
        {"bad date", readerOf<YelAddUserRequest>(),
         "<YelAddUserRequest><addedDate>yesterday</addedDate></YelAddUserRequest>",
         "unrecognized <addedDate>: yesterday"},
        {"role names are case-sensitive", readerOf<YelUserInfoXML>(),
         "<YelUserInfo><privileges>admin</privileges></YelUserInfo>", "unrecognized <privileges>: admin"},
        {"an empty role is no role name", readerOf<YelUserInfoXML>(),
         "<YelUserInfo><privileges></privileges></YelUserInfo>", "unrecognized <privileges>: "},
        {"group role", readerOf<YelModifyGroupRequest>(),
         "<YelModifyGroupRequest><privileges>root</privileges></YelModifyGroupRequest>",
         "unrecognized <privileges>: root"},
        {"group date", readerOf<YelGroupInfoXML>(),
         "<YelGroupInfo><addedDate>2020</addedDate></YelGroupInfo>", "unrecognized <addedDate>: 2020"},
        {"bool is exact", readerOf<YelRemoveExemptUserRequest>(),
         "<YelRemoveExemptUserRequest><workgroupUser>TRUE</workgroupUser></YelRemoveExemptUserRequest>",
         "unrecognized bool <workgroupUser>: TRUE"},
        {"users result return code", readerOf<YelGetUsersResult>(),
         "<YelGetUsersResult><retCode>OK</retCode></YelGetUsersResult>", "unrecognized <retCode>: OK"},
        {"groups result return code", readerOf<YelGetGroupsResult>(),
         "<YelGetGroupsResult><retCode>0</retCode></YelGetGroupsResult>", "unrecognized <retCode>: 0"},
        {"a user of the list fails", readerOf<YelGetUsersResult>(),
         "<YelGetUsersResult><YelUserInfo><privileges>x</privileges></YelUserInfo></YelGetUsersResult>",
         "unrecognized <YelUserInfo>: unrecognized <privileges>: x"},
        {"a list entry under another name", readerOf<YelGetGroupsResult>(),
         "<YelGetGroupsResult><YelGroupInfo><addedDate>x</addedDate></YelGroupInfo></YelGetGroupsResult>",
         "unrecognized <YelGroupInfo>: unrecognized <addedDate>: x"},
    });
}

TEST(UserMessagesTest, ReadersAcceptAnyChildOrderAndIgnoreStrangers) {
    YelModifyUserRequest request;
    std::string error;
    // The unknown note element is skipped, the newlines and indentation between children are
    // ignored, and the name fields are accepted as plain text without CDATA.
    ASSERT_EQ(readInto(request,
                       "<YelModifyUserRequest>\n  <note>x</note><addedDate>1970-01-02T00:00:00Z</addedDate>"
                       "<lastName>Smith</lastName><privileges>YEL_ROLE_ADMIN_RO</privileges>"
                       "<userName><![CDATA[alice]]></userName><firstName>  Alice  </firstName>\n"
                       "</YelModifyUserRequest>",
                       error),
              0)
        << error;
    EXPECT_EQ(request.userName, "alice");
    EXPECT_EQ(request.firstName, "Alice");  // plain text is trimmed
    EXPECT_EQ(request.lastName, "Smith");
    EXPECT_EQ(request.privileges, YEL_ROLE_ADMIN_RO);
    // 1970-01-02T00:00:00Z is one day after the epoch, so 24 × 3600 = 86400 seconds.
    EXPECT_EQ(request.addedDate, 86400);
}

// An unrecognised role must never leave rights behind in a half-read
// message: it reads as no role.
TEST(UserMessagesTest, FailedReadsLeaveSafeValuesAndWhatWasReadBefore) {
    YelUserInfoXML user;
    user.privileges = YEL_ROLE_ADMIN;
    std::string error;
    // Reading stops at the first bad value and returns 1. userName, read before it, is kept.
    // privileges drops from the preset YEL_ROLE_ADMIN to YEL_ROLE_NONE, and firstName, which comes
    // after the failure, stays empty.
    ASSERT_EQ(readInto(user,
                       "<YelUserInfo><userName>bob</userName><privileges>admin</privileges>"
                       "<firstName>never read</firstName></YelUserInfo>",
                       error),
              1);
    EXPECT_EQ(user.userName, "bob");
    EXPECT_EQ(user.privileges, YEL_ROLE_NONE);
    EXPECT_EQ(user.firstName, "");

    YelRemoveUserRequest remove;
    remove.workgroupUser = true;
    ASSERT_EQ(readInto(remove,
                       "<YelRemoveUserRequest><workgroupUser>yes</workgroupUser></YelRemoveUserRequest>",
                       error),
              1);
    // A rejected bool reads as false even though the preset was true.
    EXPECT_FALSE(remove.workgroupUser);

    YelGetUsersResult result;
    ASSERT_EQ(readInto(result, "<YelGetUsersResult><retCode>nope</retCode></YelGetUsersResult>", error), 1);
    // A rejected return code is replaced by ERROR_YEL_BAD_XML instead of keeping its default.
    EXPECT_EQ(result.retCode, ERROR_YEL_BAD_XML);
}

TEST(UserMessagesTest, UsersResultKeepsDuplicatesInOrderAndWhatPrecededAFailure) {
    const std::string first =
        "<YelUserInfo><userName>bob</userName><privileges>YEL_ROLE_ADMIN</privileges></YelUserInfo>";
    YelGetUsersResult result;
    std::string error;
    // Both entries share the user name bob and both are kept in document order, so the list does
    // no de-duplication by name.
    ASSERT_EQ(readInto(result,
                       "<YelGetUsersResult><retCode>ERROR_YEL_USER_NOT_FOUND</retCode>" + first +
                       "<YelUserInfo><userName>bob</userName><privileges>YEL_ROLE_ADMIN_RO</privileges></YelUserInfo>"
                       "</YelGetUsersResult>",
                       error),
              0)
        << error;
    EXPECT_EQ(result.retCode, ERROR_YEL_USER_NOT_FOUND);
    ASSERT_EQ(result.users.size(), 2u);
    EXPECT_EQ(result.users[0].privileges, YEL_ROLE_ADMIN);
    EXPECT_EQ(result.users[1].privileges, YEL_ROLE_ADMIN_RO);

    // Reusing the same result shows that a read starts from a cleared message. The two earlier
    // entries and the old retCode are gone, the first new entry is kept, and the failing entry is
    // not added.
    ASSERT_EQ(readInto(result,
                       "<YelGetUsersResult>" + first +
                       "<YelUserInfo><userName>bob</userName><privileges>admin</privileges></YelUserInfo>"
                       "</YelGetUsersResult>",
                       error),
              1);
    EXPECT_EQ(error, "unrecognized <YelUserInfo>: unrecognized <privileges>: admin");
    ASSERT_EQ(result.users.size(), 1u);
    EXPECT_EQ(result.users[0].userName, "bob");
    EXPECT_EQ(result.retCode, YEL_SUCCESS);  // cleared by the read
}

TEST(UserMessagesTest, NamesDifferingInCaseAreOneKeyKeepingTheFirstForm) {
    // When neither name is less than the other, the map treats them as the same key.
    CaseInsensitiveLess less;
    EXPECT_FALSE(less("Domain\\Alice", "DOMAIN\\ALICE"));
    EXPECT_FALSE(less("DOMAIN\\ALICE", "Domain\\Alice"));
    // Compared bytewise, "Bob" would come first because 'B' is below 'a'. Ignoring case puts
    // "alice" first.
    EXPECT_TRUE(less("alice", "Bob"));

    std::map<std::string, int, CaseInsensitiveLess> users;
    users["Domain\\Alice"] = 1;
    // operator[] finds the key stored by the line above, so only the value changes to 2 and the
    // first spelling stays as the key.
    users["DOMAIN\\ALICE"] = 2;
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users.begin()->first, "Domain\\Alice");
    EXPECT_EQ(users.begin()->second, 2);
}

TEST(UserMessagesTest, ClearResetsEveryField) {
    YelAddUserRequest user;
    static_cast<YelUserInfo&>(user) = alice();
    user.clear();
    // Comparing the written text with a fresh default request checks every field at once,
    // including any that a direct comparison would miss.
    EXPECT_EQ(user.toXML(), YelAddUserRequest().toXML());

    YelGetGroupsResult groups;
    // clear() must return retCode to YEL_SUCCESS and also empty the group list.
    groups.retCode = ERROR_YEL_LS_DOWN;
    groups.groups.emplace_back(admins());
    groups.clear();
    EXPECT_EQ(groups.retCode, YEL_SUCCESS);
    EXPECT_TRUE(groups.groups.empty());
}
