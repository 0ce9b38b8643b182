#include "messages/families/NotificationMessages.h"

#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/XmlWriter.h"

// ---- YelNotification -------------------------------------------------------------

void YelNotification::clear() {
    priority = static_cast<YEL_NOTIFICATION_PRIORITY>(0);
    id = 0;
    time = 0;
    message.clear();
}

std::string YelNotification::toXML() const {
    XmlWriter xml;
    xml.open("YelNotification")
        .text("priority", notificationPriorityName(priority))
        .number("id", id)
        .time("time", time)
        .text("message", message)
        .close();
    return xml.str();
}

int YelNotification::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelNotification", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("priority")) {
            // The writer gives a priority outside 1 to 3 an empty element,
            // which peers read; it reads back as 0, no priority.
            if (field.text.empty()) priority = static_cast<YEL_NOTIFICATION_PRIORITY>(0);
            else if (!field.parse(notificationPriorityFromName, priority, error)) return 1;
        } else if (field.is("id")) {
            if (!field.parse(parseInt, id, error)) return 1;
        } else if (field.is("time")) {
            if (!field.parse(parseIsoDateTime, time, error)) return 1;
        } else if (field.is("message")) {
            message = field.text;
        }
    }
    return 0;
}

// ---- Requests ------------------------------------------------------------------

void YelGetNotificationsRequest::clear() {
    idMax = 0;
    fetchMax = 0;
}

std::string YelGetNotificationsRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelGetNotificationsRequest").number("idMax", idMax).number("fetchMax", fetchMax).close();
    return xml.str();
}

int YelGetNotificationsRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetNotificationsRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("idMax")) {
            if (!field.parse(parseInt, idMax, error)) return 1;
        } else if (field.is("fetchMax")) {
            if (!field.parse(parseInt, fetchMax, error)) return 1;
        }
    }
    return 0;
}

void YelAddNotificationRequest::clear() { notification.clear(); }

std::string YelAddNotificationRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelAddNotificationRequest").markup(notification.toXML()).close();
    return xml.str();
}

int YelAddNotificationRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelAddNotificationRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("YelNotification")) {
            // No prefix of its own: the notification's text is the error.
            if (notification.fromXML(doc, field.node, error) != 0) return 1;
        }
    }
    return 0;
}

void YelRemoveNotificationRequest::clear() {
    idMax = 0;
    idMin = 0;
}

std::string YelRemoveNotificationRequest::toXML() const {
    XmlWriter xml;
    xml.open("YelRemoveNotificationRequest").number("idMax", idMax).number("idMin", idMin).close();
    return xml.str();
}

int YelRemoveNotificationRequest::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelRemoveNotificationRequest", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("idMax")) {
            if (!field.parse(parseInt, idMax, error)) return 1;
        } else if (field.is("idMin")) {
            if (!field.parse(parseInt, idMin, error)) return 1;
        }
    }
    return 0;
}

// ---- Result --------------------------------------------------------------------

void YelGetNotificationsResult::clear() {
    YelRetCodeResult::clear();
    notifications.clear();
}

std::string YelGetNotificationsResult::toXML() const {
    XmlWriter xml;
    xml.open("YelGetNotificationsResult").text("retCode", retCodeName(retCode));
    for (const YelNotification& notification : notifications) {
        xml.markup(notification.toXML());
    }
    xml.close();
    return xml.str();
}

int YelGetNotificationsResult::fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) {
    if (!expectRoot(doc, node, "YelGetNotificationsResult", error)) return 1;
    clear();
    for (const XmlField& field : childFields(doc, node)) {
        if (field.is("retCode")) {
            if (!field.parse(retCodeFromName, retCode, error)) return 1;
        } else if (field.is("YelNotification")) {
            YelNotification notification;
            // No prefix of its own: the notification's text is the error.
            if (notification.fromXML(doc, field.node, error) != 0) return 1;
            if (!notifications.insert(notification).second) {
                error = "Duplicate <YelNotification> id detected.";
                return 1;
            }
        }
    }
    return 0;
}

// ---- The store's selection rules -----------------------------------------------

void fetchNotifications(const YelNotificationSet& store, const YelGetNotificationsRequest& request,
                        YelGetNotificationsResult& result) {
    result.clear();
    for (const YelNotification& notification : store) {
        if (request.idMax != 0 && notification.id > request.idMax) continue;
        // One more than fetchMax, as the peers have always received.
        if (request.fetchMax != 0 && static_cast<int64_t>(result.notifications.size()) > request.fetchMax) {
            break;
        }
        result.notifications.insert(notification);
    }
}

void removeNotificationRange(YelNotificationSet& store, const YelRemoveNotificationRequest& request) {
    // Newest first: skip the ids above the range, stop below it.
    auto it = store.begin();
    while (it != store.end() && it->id > request.idMax) ++it;
    while (it != store.end() && it->id >= request.idMin) it = store.erase(it);
}
