// The notification messages: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/NotificationMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelNotification>("YelNotification"),
    fuzz::message<YelGetNotificationsRequest>("YelGetNotificationsRequest"),
    fuzz::message<YelAddNotificationRequest>("YelAddNotificationRequest"),
    fuzz::message<YelRemoveNotificationRequest>("YelRemoveNotificationRequest"),
    fuzz::message<YelGetNotificationsResult>("YelGetNotificationsResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
