#include "messages/families/PbnConfig.h"

#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

namespace {

// Appends a container "\n\t<name>", one "\n\t\t<entry>" per entry, then
// "\n\t</name>".
template <typename Container, typename EntryXml>
void writeContainer(XmlWriter& xml, const char* name, const Container& entries, EntryXml entryXml) {
    xml.markup("\n\t").open(name);
    for (const auto& entry : entries) {
        xml.markup("\n\t\t").markup(entryXml(entry));
    }
    xml.markup("\n\t").close();
}

// Reads every element child of the user container `name` into users, keyed
// by the user's name; a name already present (in any letter case) takes the
// later record and keeps its first key.
bool readUsers(const XmlField& container, const char* name, YelUserInfoMap& users, std::string& error) {
    for (const XmlField& child : childFields(container.doc, container.node)) {
        YelUserInfoXML user;
        std::string userError;
        if (user.fromXML(child.doc, child.node, userError) != 0) {
            error = std::string("unrecognized ") + name + " <YelUserInfo>: " + userError;
            return false;
        }
        users[user.userName] = user;
    }
    return true;
}

bool readGroups(const XmlField& container, YelGroupInfoMap& groups, std::string& error) {
    for (const XmlField& child : childFields(container.doc, container.node)) {
        YelGroupInfoXML group;
        std::string groupError;
        if (group.fromXML(child.doc, child.node, groupError) != 0) {
            error = "unrecognized AuthzGroups <YelGroupInfo>: " + groupError;
            return false;
        }
        groups[group.groupName] = group;
    }
    return true;
}

}  // namespace

void YelPbnConfig::clear() {
    Registered = false;
    Version.clear();
    PbnNameFriendly.clear();
    Locale.clear();
    BackOfficeUploaderServer.clear();
    BackOfficeUploaderURL.clear();
    BackOfficeSTSServer.clear();
    BackOfficeSTSURL.clear();
    BackOfficeProxy.clear();
    VmzName.clear();
    VmzId.clear();
    VmzUploaderId.clear();
    VmzUploaderPassword.clear();
    KeyPrivate.clear();
    KeyPublic.clear();
    CollectorTimeLimit = 0;
    RegisterTimeLimit = 0;
    PbnTimeLimit = 0;
    BillingPeriodDayOfMonth = 0;
    AuthzUsers.clear();
    ExemptUsers.clear();
    AuthzGroups.clear();
    UsageSources.clear();
    Notifications.clear();
    LifetimeNotificationCount = 0;
}

std::string YelPbnConfig::toXML() const {
    XmlWriter xml;
    auto line = [&xml]() -> XmlWriter& { return xml.markup("\n\t"); };
    xml.open("YelPbnConfig");
    // Not in declaration order: Version before Registered, RegisterTimeLimit
    // before CollectorTimeLimit.
    line().text("Version", Version);
    line().boolean("Registered", Registered);
    line().cdata("PbnNameFriendly", PbnNameFriendly);
    line().text("Locale", Locale);
    line().text("BackOfficeUploaderServer", BackOfficeUploaderServer);
    line().text("BackOfficeUploaderURL", BackOfficeUploaderURL);
    line().text("BackOfficeSTSServer", BackOfficeSTSServer);
    line().text("BackOfficeSTSURL", BackOfficeSTSURL);
    line().text("BackOfficeProxy", BackOfficeProxy);
    line().text("VmzName", VmzName);
    line().text("VmzId", VmzId);
    line().text("VmzUploaderId", VmzUploaderId);
    line().text("VmzUploaderPassword", VmzUploaderPassword);
    line().text("KeyPrivate", KeyPrivate);
    line().text("KeyPublic", KeyPublic);
    line().number("RegisterTimeLimit", RegisterTimeLimit);
    line().number("CollectorTimeLimit", CollectorTimeLimit);
    line().number("PbnTimeLimit", PbnTimeLimit);
    line().number("BillingPeriodDayOfMonth", BillingPeriodDayOfMonth);
    line().number("LifetimeNotificationCount", LifetimeNotificationCount);

    auto mapped = [](const auto& entry) { return entry.second.toXML(); };
    auto itself = [](const auto& entry) { return entry.toXML(); };
    writeContainer(xml, "AuthzUsers", AuthzUsers, mapped);
    writeContainer(xml, "ExemptUsers", ExemptUsers, mapped);
    writeContainer(xml, "AuthzGroups", AuthzGroups, mapped);
    writeContainer(xml, "UsageSources", UsageSources, itself);
    writeContainer(xml, "Notifications", Notifications, itself);

    xml.markup("\n").close();
    return xml.str();
}

int YelPbnConfig::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelPbnConfig", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("Version")) Version = field.text;
        else if (field.is("PbnNameFriendly")) PbnNameFriendly = field.text;
        else if (field.is("Locale")) Locale = field.text;
        else if (field.is("BackOfficeUploaderServer")) BackOfficeUploaderServer = field.text;
        else if (field.is("BackOfficeUploaderURL")) BackOfficeUploaderURL = field.text;
        else if (field.is("BackOfficeSTSServer")) BackOfficeSTSServer = field.text;
        else if (field.is("BackOfficeSTSURL")) BackOfficeSTSURL = field.text;
        else if (field.is("BackOfficeProxy")) BackOfficeProxy = field.text;
        else if (field.is("VmzName")) VmzName = field.text;
        else if (field.is("VmzId")) VmzId = field.text;
        else if (field.is("VmzUploaderId")) VmzUploaderId = field.text;
        else if (field.is("VmzUploaderPassword")) VmzUploaderPassword = field.text;
        else if (field.is("KeyPrivate")) KeyPrivate = field.text;
        else if (field.is("KeyPublic")) KeyPublic = field.text;
        else if (field.is("Registered"))
            Registered = field.leniently(parseBool);  // anything else is "not registered"
        else if (field.is("RegisterTimeLimit")) {
            if (!field.parse(parseInt, RegisterTimeLimit, error, "int")) return 1;
        } else if (field.is("CollectorTimeLimit")) {
            if (!field.parse(parseInt, CollectorTimeLimit, error, "int")) return 1;
        } else if (field.is("PbnTimeLimit")) {
            if (!field.parse(parseInt, PbnTimeLimit, error, "int")) return 1;
        } else if (field.is("BillingPeriodDayOfMonth")) {
            if (!field.parse(parseInt, BillingPeriodDayOfMonth, error, "int")) return 1;
        } else if (field.is("LifetimeNotificationCount")) {
            // Taken as written; not checked against the ids read.
            if (!field.parse(parseInt, LifetimeNotificationCount, error, "int")) return 1;
        } else if (field.is("AuthzUsers")) {
            if (!readUsers(field, "AuthzUsers", AuthzUsers, error)) return 1;
        } else if (field.is("ExemptUsers")) {
            if (!readUsers(field, "ExemptUsers", ExemptUsers, error)) return 1;
        } else if (field.is("AuthzGroups")) {
            if (!readGroups(field, AuthzGroups, error)) return 1;
        } else if (field.is("UsageSources")) {
            for (const XmlField& child : childFields(doc, field.node)) {
                YelAddUsageSourceRequest add;
                if (add.source.fromXML(doc, child.node, error) != 0) {
                    error = "unrecognized <YelUsageSourceInfo>: " + error;
                    return 1;
                }
                // Stored exactly as an administration request would store it.
                YelRetCodeResult added;
                error.clear();
                addUsageSource(add, added, error);
                if (added.retCode != YEL_SUCCESS) return 1;
            }
        } else if (field.is("Notifications")) {
            for (const XmlField& child : childFields(doc, field.node)) {
                YelNotification notification;
                if (notification.fromXML(doc, child.node, error) != 0) {
                    error = "unrecognized <YelNotification>: " + error;
                    return 1;
                }
                if (!Notifications.insert(notification).second) {
                    error = "Duplicate <YelNotification> id detected.";
                    return 1;
                }
            }
        }
    }
    return 0;
}
