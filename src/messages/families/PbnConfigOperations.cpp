#include "messages/families/PbnConfigOperations.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "messages/families/PbnConfig.h"
#include "platform/CRuntime.h"

// ---- Names -------------------------------------------------------------------------

namespace {

std::size_t countBackslashes(const std::string& name) {
    return static_cast<std::size_t>(std::count(name.begin(), name.end(), '\\'));
}

__time64_t nowUtcSeconds() { return _time64(nullptr); }

}  // namespace

std::string qualifyUserName(const std::string& name, const std::string& domain) {
    const std::size_t backslashes = countBackslashes(name);
    if (backslashes == 0) return domain + "\\" + name;
    if (backslashes == 1 && name[0] == '\\' && name.size() > 1) return domain + name;
    return name;
}

std::string stripDomain(const std::string& name) {
    const std::size_t backslashes = countBackslashes(name);
    if (backslashes == 0) return name;
    const std::size_t first = name.find('\\');
    if (backslashes == 1) {
        if (first == name.size() - 1) return name.substr(0, first);
        if (first == 0) return name;
        return name.substr(first + 1);
    }
    const std::size_t second = name.find('\\', first + 1);
    if (second == name.size() - 1) return name.substr(first + 1, second - first - 1);
    return name.substr(second + 1);
}

bool splitDomain(std::string& out, const std::string& name) {
    if (countBackslashes(name) != 1) return false;
    out = name.substr(0, name.find('\\'));
    return true;
}

// ---- Users and groups ----------------------------------------------------------------

namespace {

void addUser(YelUserInfoMap& users, const std::string& key, const YelUserInfo& request,
             YelRetCodeResult& result) {
    result.clear();
    if (users.find(key) != users.end()) {
        result.retCode = ERROR_YEL_USER_EXIST;
        return;
    }
    YelUserInfoXML& user = users[key];
    user.userName = key;
    user.firstName = request.firstName;
    user.lastName = request.lastName;
    user.privileges = request.privileges;
    user.addedDate = nowUtcSeconds();  // the request's own addedDate is not used
}

template <typename Map>
void removeEntry(Map& entries, const std::string& key, YEL_RET_CODE notFound, YelRetCodeResult& result) {
    result.clear();
    if (entries.erase(key) == 0) result.retCode = notFound;
}

}  // namespace

void YelPbnConfig::listAuthzUsers(YelGetUsersResult& result) const {
    result.clear();
    for (const auto& entry : AuthzUsers) result.users.push_back(entry.second);
}

void YelPbnConfig::listExemptUsers(YelGetUsersResult& result) const {
    result.clear();
    for (const auto& entry : ExemptUsers) result.users.push_back(entry.second);
}

void YelPbnConfig::listAuthzGroups(YelGetGroupsResult& result) const {
    result.clear();
    for (const auto& entry : AuthzGroups) result.groups.push_back(entry.second);
}

void YelPbnConfig::addAuthzUser(const YelAddUserRequest& request, const std::string& domain,
                                YelRetCodeResult& result) {
    addUser(AuthzUsers, qualifyUserName(request.userName, domain), request, result);
}

void YelPbnConfig::removeAuthzUser(const YelRemoveUserRequest& request, const std::string& domain,
                                   YelRetCodeResult& result) {
    removeEntry(AuthzUsers, qualifyUserName(request.userName, domain), ERROR_YEL_USER_NOT_FOUND, result);
}

void YelPbnConfig::addExemptUser(const YelAddUserRequest& request, YelRetCodeResult& result) {
    addUser(ExemptUsers, stripDomain(request.userName), request, result);
}

void YelPbnConfig::removeExemptUser(const YelRemoveUserRequest& request, YelRetCodeResult& result) {
    removeEntry(ExemptUsers, stripDomain(request.userName), ERROR_YEL_USER_NOT_FOUND, result);
}

void YelPbnConfig::addAuthzGroup(const YelAddGroupRequest& request, const std::string& domain,
                                 YelRetCodeResult& result) {
    result.clear();
    const std::string key = qualifyUserName(request.groupName, domain);
    if (AuthzGroups.find(key) != AuthzGroups.end()) {
        result.retCode = ERROR_YEL_GROUP_EXIST;
        return;
    }
    YelGroupInfoXML& group = AuthzGroups[key];
    group.groupName = key;
    group.privileges = request.privileges;
    group.addedDate = nowUtcSeconds();
}

void YelPbnConfig::removeAuthzGroup(const YelRemoveGroupRequest& request, const std::string& domain,
                                    YelRetCodeResult& result) {
    removeEntry(AuthzGroups, qualifyUserName(request.groupName, domain), ERROR_YEL_GROUP_NOT_FOUND, result);
}

void YelPbnConfig::copyExemptUserNames(UserNameSet& names) const {
    names.clear();
    for (const auto& entry : ExemptUsers) names.insert(entry.first);
}

bool YelPbnConfig::resolveRole(const std::set<std::string>& groups, const std::string& userName,
                               const std::string& domain, YEL_ROLE& role, std::string& secondText,
                               std::string& trace) const {
    role = YEL_ROLE_NONE;
    secondText.clear();
    trace.clear();

    trace += "trying user {" + userName + "}\n";
    const auto user = AuthzUsers.find(userName);
    if (user != AuthzUsers.end()) {
        // The user's own entry decides, even when it grants nothing.
        role = user->second.privileges;
        trace += "matched user {" + user->first + "} privileges {" + roleName(role) + "}\n";
        return true;
    }
    trace += "could not find user {" + userName + "}\n";
    for (const auto& entry : AuthzUsers) trace += "authz_users[" + entry.first + "]\n";

    for (const std::string& name : groups) {
        trace += "trying group {" + name + "}\n";
        auto group = AuthzGroups.find(name);
        // Local groups may come as "builtin\X" (exactly so written) or "\X";
        // they are stored under this computer's domain.
        if (group == AuthzGroups.end() && name.compare(0, 8, "builtin\\") == 0) {
            const std::string local = domain + name.substr(7);
            trace += "trying group {" + local + "}\n";
            group = AuthzGroups.find(local);
        } else if (group == AuthzGroups.end() && !name.empty() && name[0] == '\\') {
            const std::string local = domain + name;
            trace += "trying group {" + local + "}\n";
            group = AuthzGroups.find(local);
        }
        if (group == AuthzGroups.end()) continue;

        trace +=
            "matched group {" + group->first + "} privileges {" + roleName(group->second.privileges) + "}\n";
        // A later group replaces what an earlier one gave.
        role = group->second.privileges;
        if (role == YEL_ROLE_ADMIN) break;
    }
    return role != YEL_ROLE_NONE;
}

// ---- Usage sources -------------------------------------------------------------------

void YelPbnConfig::listUsageSources(YelGetUsageSourcesResult& result) const {
    result.clear();
    result.sources.insert(UsageSources.begin(), UsageSources.end());
}

// The set is ordered by type and server name (letter case aside), so its own
// lookup is the match by type and server.
YelUsageSourceSet::iterator YelPbnConfig::findUsageSource(const YelUsageSourceInfo& source) {
    return UsageSources.find(source);
}

YelUsageSourceSet::const_iterator YelPbnConfig::findUsageSource(const YelUsageSourceInfo& source) const {
    return UsageSources.find(source);
}

void YelPbnConfig::addUsageSource(const YelAddUsageSourceRequest& request, YelRetCodeResult& result,
                                  std::string& error) {
    result.retCode = YEL_SUCCESS;
    if (request.source.type == YEL_USAGE_SOURCE_UNDEFINED) {
        result.retCode = ERROR_YEL_NOT_FOUND;
        error += "usage source type is undefined";
        return;
    }
    if (findUsageSource(request.source) != UsageSources.end()) {
        result.retCode = ERROR_YEL_EXISTS;
        error += "usage source already exists";
        return;
    }
    UsageSources.insert(request.source);
}

void YelPbnConfig::removeUsageSource(const YelRemoveUsageSourceRequest& request, YelRetCodeResult& result,
                                     std::string& error) {
    result.clear();
    const auto found = findUsageSource(request.source);
    if (found == UsageSources.end()) {
        result.retCode = ERROR_YEL_NOT_FOUND;
        error += "usage source not found";
        return;
    }
    UsageSources.erase(found);
}

// ---- Notifications ---------------------------------------------------------------------

void YelPbnConfig::getNotifications(const YelGetNotificationsRequest& request,
                                    YelGetNotificationsResult& result) const {
    fetchNotifications(Notifications, request, result);
}

void YelPbnConfig::addNotification(const YelAddNotificationRequest& request, YelRetCodeResult& result,
                                   std::string& error) {
    result.clear();
    YelNotification notification = request.notification;
    notification.id = LifetimeNotificationCount;
    // The counter steps also when the store refuses the id. At the largest
    // id it stays, so later adds are refused rather than reusing old ids.
    if (LifetimeNotificationCount < std::numeric_limits<int32_t>::max()) ++LifetimeNotificationCount;
    if (!Notifications.insert(notification).second) {
        result.retCode = ERROR_YEL_EXISTS;
        error += "notification already exists";
    }
}

void YelPbnConfig::removeNotifications(const YelRemoveNotificationRequest& request,
                                       YelRetCodeResult& result) {
    result.clear();
    removeNotificationRange(Notifications, request);
}

// ---- Upload account ---------------------------------------------------------------------

YelCredentials& YelPbnConfig::getPbnCredentials(YelCredentials& out) const {
    out = YelCredentials();
    out.Username = VmzUploaderId;
    out.Password = VmzUploaderPassword;
    out.PrivateKey = KeyPrivate;
    return out;
}

void YelPbnConfig::setPbnCredentials(const YelCredentials& credentials) {
    VmzUploaderId = credentials.Username;
    VmzUploaderPassword = credentials.Password;
    KeyPrivate = credentials.PrivateKey;
}
