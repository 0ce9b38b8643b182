// Authorised users, authorised groups and exempt users: the records, the
// requests that add, modify, remove and list them, and the list answers.
//
// The exempt-user classes are their user twins under another root name:
// every user request and the users result write and read their root through
// YelTagName::tagName, so an exempt subclass overrides tagName (and sets its
// own request type) and nothing else.
//
// YelUserInfo and YelGroupInfo are also the records of the usage-reporting
// tool's configuration, which keys them by name under CaseInsensitiveLess.
#pragma once

#include <string>
#include <vector>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"
#include "platform/WinTypes.h"

// ---- Records ---------------------------------------------------------------

// One authorised or exempt user.
struct YelUserInfo {
    // Every field back to its value after construction.
    void clear();

    std::string userName;
    std::string firstName;
    std::string lastName;
    YEL_ROLE privileges = YEL_ROLE_NONE;
    __time64_t addedDate = 0;  // seconds since 1970 (UTC) when the user was added
};

// One authorised group of user accounts.
struct YelGroupInfo {
    void clear();

    std::string groupName;
    YEL_ROLE privileges = YEL_ROLE_NONE;
    __time64_t addedDate = 0;
};

// The order of user and group names wherever they are keys: by CompareNoCase,
// so names that differ only in letter case are one key (which keeps the form
// it was first inserted with).
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// The root element name of the object's class, for classes whose subclasses
// differ only in that name.
class YelTagName {
public:
    virtual ~YelTagName() = default;
    virtual std::string tagName() const = 0;
};

// ---- Element writers and readers ---------------------------------------------
// The caller names the root: a user is "YelUserInfo" inside lists and the
// configuration record, and the request's own name inside a request.

// "<root><userName>..</userName><privileges>..</privileges><firstName>..
// </firstName><lastName>..</lastName><addedDate>..</addedDate></root>", the
// names in CDATA, privileges by role name (empty for a value outside the
// table, which no reader accepts back).
std::string writeUserElement(const std::string& root, const YelUserInfo& user);
// Children in any order; unknown ones are ignored. 0, or 1 with error set:
// a bad addedDate leaves 0, a bad privileges text YEL_ROLE_NONE.
int readUserElement(const std::string& root, YelUserInfo& user, xmlDocPtr doc, xmlNodePtr node,
                    std::string& error);

// "<root><groupName>..</groupName><privileges>..</privileges><addedDate>..
// </addedDate></root>".
std::string writeGroupElement(const std::string& root, const YelGroupInfo& group);
int readGroupElement(const std::string& root, YelGroupInfo& group, xmlDocPtr doc, xmlNodePtr node,
                     std::string& error);

// ---- Records as elements -----------------------------------------------------

// A user as the element "YelUserInfo".
class YelUserInfoXML : public YelUserInfo, public YelSerializable {
public:
    YelUserInfoXML() = default;
    explicit YelUserInfoXML(const YelUserInfo& user) : YelUserInfo(user) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// A group as the element "YelGroupInfo".
class YelGroupInfoXML : public YelGroupInfo, public YelSerializable {
public:
    YelGroupInfoXML() = default;
    explicit YelGroupInfoXML(const YelGroupInfo& group) : YelGroupInfo(group) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// ---- User requests -----------------------------------------------------------

class YelAddUserRequest : public YelRequest, public YelUserInfo, public YelTagName {
public:
    YelAddUserRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
    std::string tagName() const override;
};

class YelModifyUserRequest : public YelRequest, public YelUserInfo, public YelTagName {
public:
    YelModifyUserRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
    std::string tagName() const override;
};

class YelRemoveUserRequest : public YelRequest, public YelTagName {
public:
    YelRemoveUserRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
    std::string tagName() const override;

    std::string userName;
    bool workgroupUser = false;
};

// "<YelGetUsersRequest/>"; carries nothing.
class YelGetUsersRequest : public YelRequest, public YelTagName {
public:
    YelGetUsersRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
    std::string tagName() const override;
};

// ---- Exempt-user requests: the user requests under their own root ------------

class YelAddExemptUserRequest : public YelAddUserRequest {
public:
    YelAddExemptUserRequest();
    std::string tagName() const override;
};

class YelModifyExemptUserRequest : public YelModifyUserRequest {
public:
    YelModifyExemptUserRequest();
    std::string tagName() const override;
};

class YelRemoveExemptUserRequest : public YelRemoveUserRequest {
public:
    YelRemoveExemptUserRequest();
    std::string tagName() const override;
};

class YelGetExemptUsersRequest : public YelGetUsersRequest {
public:
    YelGetExemptUsersRequest();
    std::string tagName() const override;
};

// ---- Group requests ----------------------------------------------------------

class YelAddGroupRequest : public YelRequest, public YelGroupInfo {
public:
    YelAddGroupRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

class YelModifyGroupRequest : public YelRequest, public YelGroupInfo {
public:
    YelModifyGroupRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

class YelRemoveGroupRequest : public YelRequest {
public:
    YelRemoveGroupRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::string groupName;
};

class YelGetGroupsRequest : public YelRequest {
public:
    YelGetGroupsRequest();

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
};

// ---- Results -----------------------------------------------------------------

// The users (or exempt users) with a return code. It keeps a retCode of its
// own beside YelResult's fields; every user is written as "YelUserInfo".
class YelGetUsersResult : public YelResult, public YelTagName {
public:
    YelGetUsersResult() = default;

    // retCode back to YEL_SUCCESS, users emptied.
    void clear() override;
    std::string toXML() const override;
    // A user that fails to read stops the read; users read before it stay.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;
    std::string tagName() const override;

    YEL_RET_CODE retCode = YEL_SUCCESS;
    std::vector<YelUserInfoXML> users;  // in the order appended; names may repeat
};

class YelGetExemptUsersResult : public YelGetUsersResult {
public:
    std::string tagName() const override;
};

// The groups with a return code; every group is written as "YelGroupInfo".
class YelGetGroupsResult : public YelRetCodeResult {
public:
    YelGetGroupsResult() = default;

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    std::vector<YelGroupInfoXML> groups;  // in the order appended
};
