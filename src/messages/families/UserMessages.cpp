#include "messages/families/UserMessages.h"

#include "common/TextUtils.h"
#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

// ---- Records -----------------------------------------------------------------

void YelUserInfo::clear() { *this = YelUserInfo(); }

void YelGroupInfo::clear() { *this = YelGroupInfo(); }

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return CompareNoCase(a, b) < 0;
}

// ---- Element writers and readers -----------------------------------------------

std::string writeUserElement(const std::string& root, const YelUserInfo& user) {
    XmlWriter xml;
    xml.open(root)
        .cdata("userName", user.userName)
        .text("privileges", roleName(user.privileges))
        .cdata("firstName", user.firstName)
        .cdata("lastName", user.lastName)
        .time("addedDate", user.addedDate)
        .close();
    return xml.str();
}

int readUserElement(const std::string& root, YelUserInfo& user, xmlDocPtr doc, xmlNodePtr node,
                    std::string& error) {
    if (!expectRoot(doc, node, root, error)) return 1;
    user.clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("userName")) user.userName = field.text;
        else if (field.is("firstName")) user.firstName = field.text;
        else if (field.is("lastName")) user.lastName = field.text;
        else if (field.is("addedDate")) {
            if (!field.parse(parseIsoDateTime, user.addedDate, error)) return 1;
        } else if (field.is("privileges")) {
            if (!field.parse(roleFromName, user.privileges, error)) return 1;
        }
    }
    return 0;
}

std::string writeGroupElement(const std::string& root, const YelGroupInfo& group) {
    XmlWriter xml;
    xml.open(root)
        .cdata("groupName", group.groupName)
        .text("privileges", roleName(group.privileges))
        .time("addedDate", group.addedDate)
        .close();
    return xml.str();
}

int readGroupElement(const std::string& root, YelGroupInfo& group, xmlDocPtr doc, xmlNodePtr node,
                     std::string& error) {
    if (!expectRoot(doc, node, root, error)) return 1;
    group.clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("groupName")) group.groupName = field.text;
        else if (field.is("addedDate")) {
            if (!field.parse(parseIsoDateTime, group.addedDate, error)) return 1;
        } else if (field.is("privileges")) {
            if (!field.parse(roleFromName, group.privileges, error)) return 1;
        }
    }
    return 0;
}

// ---- Records as elements -------------------------------------------------------

void YelUserInfoXML::clear() { YelUserInfo::clear(); }

std::string YelUserInfoXML::toXML() const { return writeUserElement("YelUserInfo", *this); }

int YelUserInfoXML::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readUserElement("YelUserInfo", *this, doc, node, error);
}

void YelGroupInfoXML::clear() { YelGroupInfo::clear(); }

std::string YelGroupInfoXML::toXML() const { return writeGroupElement("YelGroupInfo", *this); }

int YelGroupInfoXML::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readGroupElement("YelGroupInfo", *this, doc, node, error);
}

// ---- User requests -------------------------------------------------------------

YelAddUserRequest::YelAddUserRequest() : YelRequest(YEL_REQUEST_ADD_USER) {}

void YelAddUserRequest::clear() { YelUserInfo::clear(); }

std::string YelAddUserRequest::toXML() const { return writeUserElement(tagName(), *this); }

int YelAddUserRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readUserElement(tagName(), *this, doc, node, error);
}

std::string YelAddUserRequest::tagName() const { return "YelAddUserRequest"; }

YelModifyUserRequest::YelModifyUserRequest() : YelRequest(YEL_REQUEST_MODIFY_USER) {}

void YelModifyUserRequest::clear() { YelUserInfo::clear(); }

std::string YelModifyUserRequest::toXML() const { return writeUserElement(tagName(), *this); }

int YelModifyUserRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readUserElement(tagName(), *this, doc, node, error);
}

std::string YelModifyUserRequest::tagName() const { return "YelModifyUserRequest"; }

YelRemoveUserRequest::YelRemoveUserRequest() : YelRequest(YEL_REQUEST_REMOVE_USER) {}

void YelRemoveUserRequest::clear() {
    userName.clear();
    workgroupUser = false;
}

std::string YelRemoveUserRequest::toXML() const {
    XmlWriter xml;
    xml.open(tagName()).cdata("userName", userName).boolean("workgroupUser", workgroupUser).close();
    return xml.str();
}

int YelRemoveUserRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, tagName(), error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("userName")) userName = field.text;
        else if (field.is("workgroupUser")) {
            if (!field.parse(parseBool, workgroupUser, error, "bool")) return 1;
        }
    }
    return 0;
}

std::string YelRemoveUserRequest::tagName() const { return "YelRemoveUserRequest"; }

YelGetUsersRequest::YelGetUsersRequest() : YelRequest(YEL_REQUEST_GET_USERS) {}

void YelGetUsersRequest::clear() {}

std::string YelGetUsersRequest::toXML() const {
    XmlWriter xml;
    xml.empty(tagName());
    return xml.str();
}

// Only the root is checked: the request carries nothing.
int YelGetUsersRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, tagName(), error) ? 0 : 1;
}

std::string YelGetUsersRequest::tagName() const { return "YelGetUsersRequest"; }

// ---- Exempt-user requests --------------------------------------------------------

YelAddExemptUserRequest::YelAddExemptUserRequest() { requestType = YEL_REQUEST_ADD_EXEMPT_USER; }

std::string YelAddExemptUserRequest::tagName() const { return "YelAddExemptUserRequest"; }

YelModifyExemptUserRequest::YelModifyExemptUserRequest() { requestType = YEL_REQUEST_MODIFY_EXEMPT_USER; }

std::string YelModifyExemptUserRequest::tagName() const { return "YelModifyExemptUserRequest"; }

YelRemoveExemptUserRequest::YelRemoveExemptUserRequest() { requestType = YEL_REQUEST_REMOVE_EXEMPT_USER; }

std::string YelRemoveExemptUserRequest::tagName() const { return "YelRemoveExemptUserRequest"; }

YelGetExemptUsersRequest::YelGetExemptUsersRequest() { requestType = YEL_REQUEST_GET_EXEMPT_USERS; }

std::string YelGetExemptUsersRequest::tagName() const { return "YelGetExemptUsersRequest"; }

// ---- Group requests ----------------------------------------------------------------

YelAddGroupRequest::YelAddGroupRequest() : YelRequest(YEL_REQUEST_ADD_GROUP) {}

void YelAddGroupRequest::clear() { YelGroupInfo::clear(); }

std::string YelAddGroupRequest::toXML() const { return writeGroupElement("YelAddGroupRequest", *this); }

int YelAddGroupRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readGroupElement("YelAddGroupRequest", *this, doc, node, error);
}

YelModifyGroupRequest::YelModifyGroupRequest() : YelRequest(YEL_REQUEST_MODIFY_GROUP) {}

void YelModifyGroupRequest::clear() { YelGroupInfo::clear(); }

std::string YelModifyGroupRequest::toXML() const { return writeGroupElement("YelModifyGroupRequest", *this); }

int YelModifyGroupRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return readGroupElement("YelModifyGroupRequest", *this, doc, node, error);
}

YelRemoveGroupRequest::YelRemoveGroupRequest() : YelRequest(YEL_REQUEST_REMOVE_GROUP) {}

void YelRemoveGroupRequest::clear() { groupName.clear(); }

std::string YelRemoveGroupRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelRemoveGroupRequest").cdata("groupName", groupName).close();
    return xml.str();
}

int YelRemoveGroupRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelRemoveGroupRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("groupName")) groupName = field.text;
    }
    return 0;
}

YelGetGroupsRequest::YelGetGroupsRequest() : YelRequest(YEL_REQUEST_GET_GROUPS) {}

void YelGetGroupsRequest::clear() {}

std::string YelGetGroupsRequest::toXML() const {
    XmlWriter xml;
    xml.empty("YelGetGroupsRequest");
    return xml.str();
}

int YelGetGroupsRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    return expectRoot(doc, node, "YelGetGroupsRequest", error) ? 0 : 1;
}

// ---- Results -------------------------------------------------------------------------

void YelGetUsersResult::clear() {
    retCode = YEL_SUCCESS;
    users.clear();
}

std::string YelGetUsersResult::toXML() const {
    XmlWriter xml;
    xml.open(tagName()).text("retCode", retCodeName(retCode));
    for (const YelUserInfoXML& user : users) xml.markup(user.toXML());
    xml.close();
    return xml.str();
}

int YelGetUsersResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, tagName(), error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        } else if (field.is("YelUserInfo")) {
            YelUserInfoXML user;
            if (!field.readRecord(user, error)) return 1;
            users.push_back(user);
        }
    }
    return 0;
}

std::string YelGetUsersResult::tagName() const { return "YelGetUsersResult"; }

std::string YelGetExemptUsersResult::tagName() const { return "YelGetExemptUsersResult"; }

void YelGetGroupsResult::clear() {
    retCode = YEL_SUCCESS;
    groups.clear();
}

std::string YelGetGroupsResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetGroupsResult").text("retCode", retCodeName(retCode));
    for (const YelGroupInfoXML& group : groups) xml.markup(group.toXML());
    xml.close();
    return xml.str();
}

int YelGetGroupsResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetGroupsResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        } else if (field.is("YelGroupInfo")) {
            YelGroupInfoXML group;
            if (!field.readRecord(group, error)) return 1;
            groups.push_back(group);
        }
    }
    return 0;
}
