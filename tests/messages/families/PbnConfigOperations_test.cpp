#include "messages/families/PbnConfigOperations.h"

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/families/PbnConfig.h"
#include "platform/CRuntime.h"

namespace {

TEST(UserNames, QualifyUserName) {
    struct Row {
        const char* name;
        const char* qualified;
    } rows[] = {
        {"anna", "DOM\\anna"},  {"\\anna", "DOM\\anna"},  {"X\\anna", "X\\anna"},
        {"a\\b\\c", "a\\b\\c"}, {"X\\", "X\\"},           {"\\", "\\"},
        {"", "DOM\\"},          {"\\\\anna", "\\\\anna"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(qualifyUserName(row.name, "DOM"), row.qualified);
    }
}

TEST(UserNames, StripDomain) {
    struct Row {
        const char* name;
        const char* stripped;
    } rows[] = {
        {"anna", "anna"}, {"DOM\\anna", "anna"}, {"DOM\\", "DOM"},       {"\\anna", "\\anna"}, {"\\", ""},
        {"A\\B\\C", "C"}, {"A\\B\\", "B"},       {"A\\B\\C\\D", "C\\D"}, {"\\\\", ""},         {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(stripDomain(row.name), row.stripped);
    }
}

TEST(UserNames, SplitDomain) {
    struct Row {
        const char* name;
        bool split;
        const char* out;
    } rows[] = {
        {"DOM\\anna", true, "DOM"},      {"\\anna", true, ""},
        {"DOM\\", true, "DOM"},          {"anna", false, "unchanged"},
        {"A\\B\\C", false, "unchanged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string out = "unchanged";
        EXPECT_EQ(splitDomain(out, row.name), row.split);
        EXPECT_EQ(out, row.out);
    }
}

YelAddUserRequest addUserRequest(const std::string& name, YEL_ROLE privileges = YEL_ROLE_ADMIN_RO) {
    YelAddUserRequest request;
    request.userName = name;
    request.firstName = "Anna";
    request.lastName = "Lind";
    request.privileges = privileges;
    request.addedDate = 5;
    return request;
}

YelRemoveUserRequest removeUserRequest(const std::string& name) {
    YelRemoveUserRequest request;
    request.userName = name;
    return request;
}

YelAddGroupRequest addGroupRequest(const std::string& name, YEL_ROLE privileges) {
    YelAddGroupRequest request;
    request.groupName = name;
    request.privileges = privileges;
    request.addedDate = 5;
    return request;
}

YelRemoveGroupRequest removeGroupRequest(const std::string& name) {
    YelRemoveGroupRequest request;
    request.groupName = name;
    return request;
}

// A result as a caller hands it in: a stale code, and a code text that every
// operation leaves alone.
YelRetCodeResult staleResult() {
    YelRetCodeResult result;
    result.retCode = ERROR_YEL_EXCEPTION;
    result.code = "kept";
    return result;
}

TEST(PbnConfigUsers, AuthorisedUsersAreKeyedWithTheirDomain) {
    YelPbnConfig config;
    YelRetCodeResult result = staleResult();
    const __time64_t before = _time64(nullptr);
    config.addAuthzUser(addUserRequest("anna"), "DOM", result);
    const __time64_t after = _time64(nullptr);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    EXPECT_EQ(result.code, "kept");
    ASSERT_EQ(config.AuthzUsers.count("DOM\\anna"), 1u);
    const YelUserInfoXML& stored = config.AuthzUsers.at("DOM\\anna");
    EXPECT_EQ(stored.userName, "DOM\\anna");
    EXPECT_EQ(stored.firstName, "Anna");
    EXPECT_EQ(stored.lastName, "Lind");
    EXPECT_EQ(stored.privileges, YEL_ROLE_ADMIN_RO);
    EXPECT_GE(stored.addedDate, before);  // the clock's time, not the request's
    EXPECT_LE(stored.addedDate, after);

    config.addAuthzUser(addUserRequest("DOM\\ANNA", YEL_ROLE_ADMIN), "OTHER", result);
    EXPECT_EQ(result.retCode, ERROR_YEL_USER_EXIST);
    EXPECT_EQ(config.AuthzUsers.at("DOM\\anna").privileges, YEL_ROLE_ADMIN_RO);

    config.removeAuthzUser(removeUserRequest("anna"), "dom", result);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    EXPECT_TRUE(config.AuthzUsers.empty());

    config.removeAuthzUser(removeUserRequest("anna"), "DOM", result);
    EXPECT_EQ(result.retCode, ERROR_YEL_USER_NOT_FOUND);
    EXPECT_EQ(result.code, "kept");
}

TEST(PbnConfigUsers, ExemptUsersAreKeyedWithoutTheirDomain) {
    YelPbnConfig config;
    YelRetCodeResult result = staleResult();
    config.addExemptUser(addUserRequest("DOM\\anna"), result);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    ASSERT_EQ(config.ExemptUsers.count("anna"), 1u);
    EXPECT_EQ(config.ExemptUsers.at("anna").userName, "anna");

    config.addExemptUser(addUserRequest("ANNA"), result);
    EXPECT_EQ(result.retCode, ERROR_YEL_USER_EXIST);
    EXPECT_EQ(config.ExemptUsers.size(), 1u);

    config.removeExemptUser(removeUserRequest("X\\Anna"), result);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    EXPECT_TRUE(config.ExemptUsers.empty());
    config.removeExemptUser(removeUserRequest("anna"), result);
    EXPECT_EQ(result.retCode, ERROR_YEL_USER_NOT_FOUND);
}

TEST(PbnConfigUsers, Groups) {
    YelPbnConfig config;
    YelRetCodeResult result = staleResult();
    config.addAuthzGroup(addGroupRequest("\\Admins", YEL_ROLE_ADMIN_GROUP), "HOST", result);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    ASSERT_EQ(config.AuthzGroups.count("HOST\\Admins"), 1u);
    EXPECT_EQ(config.AuthzGroups.at("HOST\\Admins").groupName, "HOST\\Admins");
    EXPECT_EQ(config.AuthzGroups.at("HOST\\Admins").privileges, YEL_ROLE_ADMIN_GROUP);
    EXPECT_NE(config.AuthzGroups.at("HOST\\Admins").addedDate, 5);

    config.addAuthzGroup(addGroupRequest("admins", YEL_ROLE_ADMIN), "host", result);
    EXPECT_EQ(result.retCode, ERROR_YEL_GROUP_EXIST);

    config.removeAuthzGroup(removeGroupRequest("Other\\Admins"), "HOST", result);
    EXPECT_EQ(result.retCode, ERROR_YEL_GROUP_NOT_FOUND);
    config.removeAuthzGroup(removeGroupRequest("Admins"), "HOST", result);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    EXPECT_TRUE(config.AuthzGroups.empty());
}

TEST(PbnConfigUsers, ListsAreClearedAndInNameOrder) {
    YelPbnConfig config;
    YelRetCodeResult added;
    config.addAuthzUser(addUserRequest("bob"), "D", added);
    config.addAuthzUser(addUserRequest("Anna"), "D", added);
    config.addExemptUser(addUserRequest("carl"), added);
    config.addAuthzGroup(addGroupRequest("g", YEL_ROLE_ADMIN), "D", added);

    YelGetUsersResult users;
    users.retCode = ERROR_YEL_EXCEPTION;
    users.users.push_back(YelUserInfoXML());
    config.listAuthzUsers(users);
    EXPECT_EQ(users.retCode, YEL_SUCCESS);
    ASSERT_EQ(users.users.size(), 2u);
    EXPECT_EQ(users.users[0].userName, "D\\Anna");
    EXPECT_EQ(users.users[1].userName, "D\\bob");

    YelGetExemptUsersResult exempt;
    config.listExemptUsers(exempt);
    ASSERT_EQ(exempt.users.size(), 1u);
    EXPECT_EQ(exempt.users[0].userName, "carl");

    YelGetGroupsResult groups;
    groups.retCode = ERROR_YEL_EXCEPTION;
    config.listAuthzGroups(groups);
    EXPECT_EQ(groups.retCode, YEL_SUCCESS);
    ASSERT_EQ(groups.groups.size(), 1u);
    EXPECT_EQ(groups.groups[0].groupName, "D\\g");

    UserNameSet names = {"stale"};
    config.copyExemptUserNames(names);
    EXPECT_EQ(names, (UserNameSet{"carl"}));
    YelGetUsageLSRequest usage;
    config.copyExemptUserNames(usage.exemptUsers);
    EXPECT_TRUE(usage.isExemptUser("CARL"));
}

YelUsageSourceInfo sourceOf(const std::string& server, YEL_USAGE_SOURCE type = YEL_USAGE_SOURCE_LS,
                            int32_t port = 27000) {
    YelUsageSourceInfo source;
    source.type = type;
    source.server = server;
    source.port = port;
    source.version = "v";
    return source;
}

TEST(PbnConfigUsageSources, AddFindListRemove) {
    YelPbnConfig config;
    std::string error = "before: ";
    YelRetCodeResult result = staleResult();

    YelAddUsageSourceRequest add;
    add.source = sourceOf("host1");
    config.addUsageSource(add, result, error);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    EXPECT_EQ(error, "before: ");

    add.source = sourceOf("HOST1", YEL_USAGE_SOURCE_LS, 1);
    config.addUsageSource(add, result, error);
    EXPECT_EQ(result.retCode, ERROR_YEL_EXISTS);
    EXPECT_EQ(error, "before: usage source already exists");  // appended

    error.clear();
    add.source = sourceOf("host2", YEL_USAGE_SOURCE_UNDEFINED);
    config.addUsageSource(add, result, error);
    EXPECT_EQ(result.retCode, ERROR_YEL_NOT_FOUND);
    EXPECT_EQ(error, "usage source type is undefined");
    EXPECT_EQ(config.UsageSources.size(), 1u);
    EXPECT_EQ(result.code, "kept");

    const auto found = config.findUsageSource(sourceOf("Host1", YEL_USAGE_SOURCE_LS, 9));
    ASSERT_NE(found, config.UsageSources.end());
    EXPECT_EQ(found->server, "host1");
    EXPECT_EQ(found->port, 27000);
    EXPECT_EQ(config.findUsageSource(sourceOf("host1", YEL_USAGE_SOURCE_UNDEFINED)),
              config.UsageSources.end());

    YelGetUsageSourcesResult listed;
    listed.retCode = ERROR_YEL_EXCEPTION;
    listed.sources.insert(sourceOf("stale"));
    config.listUsageSources(listed);
    EXPECT_EQ(listed.retCode, YEL_SUCCESS);
    ASSERT_EQ(listed.sources.size(), 1u);
    EXPECT_EQ(listed.sources.begin()->server, "host1");

    YelRemoveUsageSourceRequest remove;
    remove.source = sourceOf("nohost");
    error = "x";
    config.removeUsageSource(remove, result, error);
    EXPECT_EQ(result.retCode, ERROR_YEL_NOT_FOUND);
    EXPECT_EQ(error, "xusage source not found");
    remove.source = sourceOf("HOST1", YEL_USAGE_SOURCE_LS, 5);
    error.clear();
    config.removeUsageSource(remove, result, error);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(config.UsageSources.empty());
}

YelAddNotificationRequest addNotificationRequest(const std::string& message) {
    YelAddNotificationRequest request;
    request.notification.priority = YEL_NOTIFICATION_ERROR;
    request.notification.id = 77;  // not used: the store numbers
    request.notification.time = 1600000000;
    request.notification.message = message;
    return request;
}

TEST(PbnConfigNotifications, TheStoreNumbersEveryNotification) {
    YelPbnConfig config;
    config.LifetimeNotificationCount = 5;
    YelRetCodeResult result = staleResult();
    std::string error;
    config.addNotification(addNotificationRequest("first"), result, error);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    EXPECT_EQ(error, "");
    EXPECT_EQ(config.LifetimeNotificationCount, 6);
    ASSERT_EQ(config.Notifications.size(), 1u);
    const YelNotification& stored = *config.Notifications.begin();
    EXPECT_EQ(stored.id, 5);
    EXPECT_EQ(stored.priority, YEL_NOTIFICATION_ERROR);
    EXPECT_EQ(stored.time, 1600000000);
    EXPECT_EQ(stored.message, "first");
}

TEST(PbnConfigNotifications, ATakenIdIsRefusedAndTheCounterStillSteps) {
    YelPbnConfig config;
    config.LifetimeNotificationCount = 5;
    YelNotification existing;
    existing.id = 5;
    existing.message = "existing";
    config.Notifications.insert(existing);
    YelRetCodeResult result;
    std::string error = "e: ";
    config.addNotification(addNotificationRequest("new"), result, error);
    EXPECT_EQ(result.retCode, ERROR_YEL_EXISTS);
    EXPECT_EQ(error, "e: notification already exists");
    EXPECT_EQ(config.LifetimeNotificationCount, 6);
    ASSERT_EQ(config.Notifications.size(), 1u);
    EXPECT_EQ(config.Notifications.begin()->message, "existing");
}

// The counter never wraps round to ids that sort as the oldest.
TEST(PbnConfigNotifications, TheCounterStopsAtTheLargestId) {
    YelPbnConfig config;
    config.LifetimeNotificationCount = std::numeric_limits<int32_t>::max();
    YelRetCodeResult result;
    std::string error;
    config.addNotification(addNotificationRequest("last"), result, error);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    EXPECT_EQ(config.Notifications.begin()->id, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(config.LifetimeNotificationCount, std::numeric_limits<int32_t>::max());
    config.addNotification(addNotificationRequest("refused"), result, error);
    EXPECT_EQ(result.retCode, ERROR_YEL_EXISTS);
    EXPECT_EQ(config.Notifications.size(), 1u);
}

TEST(PbnConfigNotifications, FetchAndRemoveThroughTheRecord) {
    YelPbnConfig config;
    for (int32_t id : {9, 7, 5, 3}) {
        YelNotification notification;
        notification.id = id;
        config.Notifications.insert(notification);
    }
    YelGetNotificationsRequest get;
    get.idMax = 6;
    YelGetNotificationsResult fetched;
    config.getNotifications(get, fetched);
    std::vector<int32_t> ids;
    for (const YelNotification& notification : fetched.notifications) ids.push_back(notification.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 3}));

    YelRemoveNotificationRequest remove;
    remove.idMax = 7;
    remove.idMin = 5;
    YelRetCodeResult result = staleResult();
    config.removeNotifications(remove, result);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    ids.clear();
    for (const YelNotification& notification : config.Notifications) ids.push_back(notification.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{9, 3}));
}

TEST(PbnConfigCredentials, GetAndSet) {
    YelPbnConfig config;
    YelCredentials in;
    in.Username = "uploader";
    in.Password = "pw";
    in.PrivateKey = "KEY";
    config.setPbnCredentials(in);
    EXPECT_EQ(config.VmzUploaderId, "uploader");
    EXPECT_EQ(config.VmzUploaderPassword, "pw");
    EXPECT_EQ(config.KeyPrivate, "KEY");

    config.VmzUploaderPassword = "";
    YelCredentials out = in;
    YelCredentials& returned = config.getPbnCredentials(out);
    EXPECT_EQ(&returned, &out);
    EXPECT_EQ(out.Username, "uploader");
    EXPECT_EQ(out.Password, "");
    EXPECT_EQ(out.PrivateKey, "KEY");
}

class ResolveRole : public testing::Test {
protected:
    void addUser(const std::string& key, YEL_ROLE privileges) {
        YelUserInfoXML& user = config.AuthzUsers[key];
        user.userName = key;
        user.privileges = privileges;
    }
    void addGroup(const std::string& key, YEL_ROLE privileges) {
        YelGroupInfoXML& group = config.AuthzGroups[key];
        group.groupName = key;
        group.privileges = privileges;
    }
    bool resolve(const std::set<std::string>& groups, const std::string& user) {
        secondText = "stale";
        trace = "stale";
        role = YEL_ROLE_ADMIN;
        return config.resolveRole(groups, user, "HOST", role, secondText, trace);
    }

    YelPbnConfig config;
    YEL_ROLE role = YEL_ROLE_NONE;
    std::string secondText;
    std::string trace;
};

TEST_F(ResolveRole, TheUsersOwnEntryDecidesEvenWithoutARole) {
    addUser("DOM\\anna", YEL_ROLE_NONE);
    addGroup("DOM\\admins", YEL_ROLE_ADMIN);
    EXPECT_TRUE(resolve({"DOM\\admins"}, "dom\\ANNA"));
    EXPECT_EQ(role, YEL_ROLE_NONE);
    EXPECT_EQ(secondText, "");
    EXPECT_EQ(trace, "trying user {dom\\ANNA}\nmatched user {DOM\\anna} privileges {YEL_ROLE_NONE}\n");
}

TEST_F(ResolveRole, ABuiltinGroupIsRetriedUnderTheDomain) {
    addUser("DOM\\bob", YEL_ROLE_ADMIN_RO);
    addUser("DOM\\carl", YEL_ROLE_ADMIN);
    addGroup("HOST\\Administrators", YEL_ROLE_ADMIN);
    EXPECT_TRUE(resolve({"builtin\\Administrators"}, "DOM\\anna"));
    EXPECT_EQ(role, YEL_ROLE_ADMIN);
    EXPECT_EQ(trace,
              "trying user {DOM\\anna}\n"
              "could not find user {DOM\\anna}\n"
              "authz_users[DOM\\bob]\n"
              "authz_users[DOM\\carl]\n"
              "trying group {builtin\\Administrators}\n"
              "trying group {HOST\\Administrators}\n"
              "matched group {HOST\\Administrators} privileges {YEL_ROLE_ADMIN}\n");
}

TEST_F(ResolveRole, OnlyTheLowerCaseBuiltinPrefixIsRetried) {
    addGroup("HOST\\Administrators", YEL_ROLE_ADMIN);
    EXPECT_FALSE(resolve({"BUILTIN\\Administrators"}, "anna"));
    EXPECT_EQ(role, YEL_ROLE_NONE);
    EXPECT_EQ(trace,
              "trying user {anna}\n"
              "could not find user {anna}\n"
              "trying group {BUILTIN\\Administrators}\n");
}

TEST_F(ResolveRole, ALeadingBackslashGroupIsRetriedUnderTheDomain) {
    addGroup("HOST\\Operators", YEL_ROLE_ADMIN_GROUP_RO);
    EXPECT_TRUE(resolve({"\\Operators"}, "anna"));
    EXPECT_EQ(role, YEL_ROLE_ADMIN_GROUP_RO);
    EXPECT_NE(trace.find("trying group {\\Operators}\ntrying group {HOST\\Operators}\n"
                         "matched group {HOST\\Operators} privileges {YEL_ROLE_ADMIN_GROUP_RO}\n"),
              std::string::npos)
        << trace;
}

TEST_F(ResolveRole, ALaterGroupReplacesAnEarlierOne) {
    addGroup("A-readonly", YEL_ROLE_ADMIN_RO);
    addGroup("B-none", YEL_ROLE_NONE);
    EXPECT_FALSE(resolve({"A-readonly", "B-none", "C-unknown"}, "anna"));
    EXPECT_EQ(role, YEL_ROLE_NONE);
    EXPECT_NE(trace.find("trying group {C-unknown}\n"), std::string::npos);
}

TEST_F(ResolveRole, AdministratorEndsTheWalk) {
    addGroup("A-group", YEL_ROLE_ADMIN_GROUP);
    addGroup("B-admin", YEL_ROLE_ADMIN);
    addGroup("C-readonly", YEL_ROLE_ADMIN_RO);
    EXPECT_TRUE(resolve({"a-group", "b-admin", "c-readonly"}, "anna"));
    EXPECT_EQ(role, YEL_ROLE_ADMIN);
    EXPECT_NE(trace.find("matched group {A-group} privileges {YEL_ROLE_ADMIN_GROUP}\n"), std::string::npos);
    EXPECT_EQ(trace.find("c-readonly"), std::string::npos) << trace;
}

// The caller's set keeps its own order (bytes here, capitals first) and
// names that differ only in letter case.
TEST_F(ResolveRole, TheCallersOrderDecidesBetweenMatchingGroups) {
    addGroup("Readers", YEL_ROLE_ADMIN_RO);
    addGroup("admins-group", YEL_ROLE_ADMIN_GROUP);
    EXPECT_TRUE(resolve({"admins-group", "Readers"}, "anna"));
    EXPECT_EQ(role, YEL_ROLE_ADMIN_GROUP);
    EXPECT_NE(trace.find("trying group {Readers}\nmatched group {Readers} privileges {YEL_ROLE_ADMIN_RO}\n"
                         "trying group {admins-group}\n"),
              std::string::npos)
        << trace;

    addGroup("HOST\\Administrators", YEL_ROLE_ADMIN);
    EXPECT_TRUE(resolve({"BUILTIN\\Administrators", "builtin\\Administrators"}, "anna"));
    EXPECT_EQ(role, YEL_ROLE_ADMIN);
    EXPECT_NE(trace.find("trying group {BUILTIN\\Administrators}\ntrying group {builtin\\Administrators}\n"),
              std::string::npos)
        << trace;
}

TEST_F(ResolveRole, NobodyAndNoGroup) {
    EXPECT_FALSE(resolve({}, "anna"));
    EXPECT_EQ(role, YEL_ROLE_NONE);
    EXPECT_EQ(trace, "trying user {anna}\ncould not find user {anna}\n");
}

}  // namespace
