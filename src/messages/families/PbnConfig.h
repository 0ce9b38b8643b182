// The whole configuration of the usage-reporting tool in one record: its
// registration, version and name, the back-office endpoints and account it
// uploads with, its time limits and billing day, and the lists that its
// administration messages manage (authorised users, exempt users, authorised
// groups, usage sources, notifications).
//
// The record renders itself as one indented XML document and reads itself
// back from it; where that text is stored is the caller's business. The
// operations through which the tool answers its administration requests,
// and the role resolution over the authorised users and groups, are defined
// in PbnConfigOperations.cpp.
//
// The document holds the upload account's password and private key as plain
// element text, because the stored format has them so. Treat the text of
// toXML as secret: never log or display it, nor VmzUploaderPassword and
// KeyPrivate.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"
#include "messages/families/NotificationMessages.h"
#include "messages/families/UsageSourceMessages.h"
#include "messages/families/UsageToolMessages.h"
#include "messages/families/UserMessages.h"

// Users by name, one entry per name whatever the letter case; the key keeps
// the form it was first inserted with.
using YelUserInfoMap = std::map<std::string, YelUserInfoXML, CaseInsensitiveLess>;
using YelGroupInfoMap = std::map<std::string, YelGroupInfoXML, CaseInsensitiveLess>;

class YelPbnConfig : public YelSerializable {
public:
    YelPbnConfig() = default;

    // ---- As a document -------------------------------------------------------

    // Every scalar back to empty, false or 0; every container emptied.
    void clear() override;
    // "<YelPbnConfig>", each field on a line of its own indented by a tab
    // ("\n\t<Version>..</Version>" ...), the five containers with their
    // entries indented by two tabs, and "\n</YelPbnConfig>" without a final
    // line feed.
    std::string toXML() const override;
    // Starts from a cleared record. A repeated scalar replaces the earlier
    // value; a repeated container adds to what was read before. A bad number,
    // a bad entry, a source of undefined type or a repeated source, and a
    // repeated notification id fail the read with the record partly filled.
    // A Registered text other than "true" or "false" reads as false without
    // failing.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    // ---- Users and groups ----------------------------------------------------
    // The results are cleared first (a YelRetCodeResult keeps its code text).
    // An authorised user or group is keyed by qualifyUserName of its name and
    // the domain, an exempt user by stripDomain of its name. A new entry takes
    // its name from the key, its other fields from the request and its
    // addedDate from the clock. ERROR_YEL_USER_EXIST / ERROR_YEL_GROUP_EXIST
    // refuse an add, ERROR_YEL_USER_NOT_FOUND / ERROR_YEL_GROUP_NOT_FOUND a
    // remove; a refusal changes nothing.

    void listAuthzUsers(YelGetUsersResult& result) const;
    void listExemptUsers(YelGetUsersResult& result) const;
    void listAuthzGroups(YelGetGroupsResult& result) const;
    void addAuthzUser(const YelAddUserRequest& request, const std::string& domain, YelRetCodeResult& result);
    // workgroupUser is not used.
    void removeAuthzUser(const YelRemoveUserRequest& request, const std::string& domain,
                         YelRetCodeResult& result);
    void addExemptUser(const YelAddUserRequest& request, YelRetCodeResult& result);
    void removeExemptUser(const YelRemoveUserRequest& request, YelRetCodeResult& result);
    void addAuthzGroup(const YelAddGroupRequest& request, const std::string& domain,
                       YelRetCodeResult& result);
    void removeAuthzGroup(const YelRemoveGroupRequest& request, const std::string& domain,
                          YelRetCodeResult& result);

    // Empties names, then inserts the key of every exempt user (the exempt
    // names of a YelGetUsageLSRequest).
    void copyExemptUserNames(UserNameSet& names) const;

    // The role of a user: first the authorised user of exactly that name
    // (letter case aside; the name is not qualified), whose role stands even
    // when it is YEL_ROLE_NONE; otherwise each of the user's groups in set
    // order, a later match replacing an earlier one and YEL_ROLE_ADMIN ending
    // the walk. A group "builtin\\X" (lower case as written) not found as it
    // is is retried as the domain followed by "\\X", a group "\\X" as the
    // domain followed by "\\X". trace receives every step, one line each.
    // True when the user was found or the role is not YEL_ROLE_NONE.
    // secondText is emptied and nothing fills it.
    // The groups are walked in the caller's set order, names as they are.
    bool resolveRole(const std::set<std::string>& groups, const std::string& userName, const std::string& domain,
                     YEL_ROLE& role, std::string& secondText, std::string& trace) const;

    // ---- Usage sources ---------------------------------------------------------

    // Clears result, then copies every source into result.sources.
    void listUsageSources(YelGetUsageSourcesResult& result) const;
    // The stored source of the same type and server (letter case aside),
    // whatever its port and version; end() when there is none.
    YelUsageSourceSet::iterator findUsageSource(const YelUsageSourceInfo& source);
    YelUsageSourceSet::const_iterator findUsageSource(const YelUsageSourceInfo& source) const;
    // Sets retCode to YEL_SUCCESS itself (the code text is left alone), then
    // refuses a source of undefined type (ERROR_YEL_NOT_FOUND, "usage source
    // type is undefined") and a source already present (ERROR_YEL_EXISTS,
    // "usage source already exists"); the texts are appended to error.
    void addUsageSource(const YelAddUsageSourceRequest& request, YelRetCodeResult& result,
                        std::string& error);
    // ERROR_YEL_NOT_FOUND and "usage source not found" appended to error when
    // there is no such source.
    void removeUsageSource(const YelRemoveUsageSourceRequest& request, YelRetCodeResult& result,
                           std::string& error);

    // ---- Notifications -----------------------------------------------------------

    // The newest notifications as fetchNotifications selects them.
    void getNotifications(const YelGetNotificationsRequest& request, YelGetNotificationsResult& result) const;
    // The notification is stored with the id LifetimeNotificationCount, which
    // then grows by one (also when the store refuses the id:
    // ERROR_YEL_EXISTS, "notification already exists" appended to error).
    // The counter stops at the largest id, so from then on every add is
    // refused instead of the ids wrapping round.
    void addNotification(const YelAddNotificationRequest& request, YelRetCodeResult& result,
                         std::string& error);
    // Removes the ids idMin..idMax.
    void removeNotifications(const YelRemoveNotificationRequest& request, YelRetCodeResult& result);

    // ---- Upload account ----------------------------------------------------------

    // out = {VmzUploaderId, VmzUploaderPassword, KeyPrivate}; returns out.
    YelCredentials& getPbnCredentials(YelCredentials& out) const;
    void setPbnCredentials(const YelCredentials& credentials);

    // ---- Fields, in declaration order ------------------------------------------------

    bool Registered = false;
    std::string Version;
    std::string PbnNameFriendly;
    std::string Locale;  // as written, not parsed
    std::string BackOfficeUploaderServer;
    std::string BackOfficeUploaderURL;
    std::string BackOfficeSTSServer;
    std::string BackOfficeSTSURL;
    std::string BackOfficeProxy;
    std::string VmzName;
    std::string VmzId;
    std::string VmzUploaderId;        // the upload account's user name
    std::string VmzUploaderPassword;  // secret
    std::string KeyPrivate;           // secret
    std::string KeyPublic;
    int32_t CollectorTimeLimit = 0;
    int32_t RegisterTimeLimit = 0;
    int32_t PbnTimeLimit = 0;
    int32_t BillingPeriodDayOfMonth = 0;
    YelUserInfoMap AuthzUsers;
    YelUserInfoMap ExemptUsers;
    YelGroupInfoMap AuthzGroups;
    YelUsageSourceSet UsageSources;
    YelNotificationSet Notifications;
    int32_t LifetimeNotificationCount = 0;  // the id of the next notification added
};
