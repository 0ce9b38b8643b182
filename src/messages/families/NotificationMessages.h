// Notifications of the usage-reporting tool: the notification record, the
// requests that fetch, add and remove them, and the fetch answer.
//
// The tool keeps its notifications in its configuration record
// (YelPbnConfig); the selection rules by which the store answers the
// requests are the free functions at the end of this header.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <libxml/tree.h>

#include "messages/YelEnums.h"
#include "messages/YelSerializable.h"
#include "platform/WinTypes.h"

// ---- Record --------------------------------------------------------------------

// "<YelNotification><priority>..</priority><id>..</id><time>..</time>
// <message>..</message></YelNotification>".
class YelNotification : public YelSerializable {
public:
    YelNotification() = default;

    void clear() override;
    // A priority outside 1..3 is written as an empty element.
    std::string toXML() const override;
    // An empty priority element reads as 0 (no priority), so that every
    // notification written reads back. The first bad priority, id or time
    // stops the read with that field at 0.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_NOTIFICATION_PRIORITY priority = static_cast<YEL_NOTIFICATION_PRIORITY>(0);  // no priority
    int32_t id = 0;
    __time64_t time = 0;  // seconds since 1970 (UTC) when it was raised
    std::string message;
};

// The order of every set of notifications: the highest (newest) id first.
// A set holds at most one notification per id.
struct NotificationIdGreater {
    bool operator()(const YelNotification& a, const YelNotification& b) const { return a.id > b.id; }
};

using YelNotificationSet = std::set<YelNotification, NotificationIdGreater>;

// ---- Requests ------------------------------------------------------------------

class YelGetNotificationsRequest : public YelRequest {
public:
    YelGetNotificationsRequest() : YelRequest(YEL_REQUEST_GET_NOTIFICATIONS) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t idMax = 0;     // newest id wanted; 0 for no bound
    int32_t fetchMax = 0;  // one less than the most notifications returned; 0 for all
};

// The store gives the notification its id; the one sent is not used.
class YelAddNotificationRequest : public YelRequest {
public:
    YelAddNotificationRequest() : YelRequest(YEL_REQUEST_ADD_NOTIFICATION) {}

    void clear() override;
    std::string toXML() const override;
    // Every "YelNotification" child is read over the one before (the last
    // wins); its reader's error text is passed on unchanged.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YelNotification notification;
};

// Removes the ids idMin..idMax, both included. idMax 0 is an id like any
// other here, not "no bound".
class YelRemoveNotificationRequest : public YelRequest {
public:
    YelRemoveNotificationRequest() : YelRequest(YEL_REQUEST_REMOVE_NOTIFICATION) {}

    void clear() override;
    std::string toXML() const override;
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t idMax = 0;
    int32_t idMin = 0;
};

// ---- Result --------------------------------------------------------------------

// The return code travels in "retCode" (not in a YelRetCode element).
class YelGetNotificationsResult : public YelRetCodeResult {
public:
    YelGetNotificationsResult() = default;

    // retCode back to YEL_SUCCESS, notifications emptied; code is left alone.
    void clear() override;
    std::string toXML() const override;
    // A notification that fails to read passes its reader's error text on
    // unchanged; a repeated id fails the read. Notifications read before a
    // failure stay.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YelNotificationSet notifications;
};

// ---- The store's selection rules -----------------------------------------------

// Clears result, then copies the newest notifications of store whose id is at
// most idMax (any id when idMax is 0): at most fetchMax + 1 of them, all when
// fetchMax is 0, none when it is negative.
void fetchNotifications(const YelNotificationSet& store, const YelGetNotificationsRequest& request,
                        YelGetNotificationsResult& result);

// Removes from store every notification with idMin <= id <= idMax; nothing
// when idMax is below idMin.
void removeNotificationRange(YelNotificationSet& store, const YelRemoveNotificationRequest& request);
