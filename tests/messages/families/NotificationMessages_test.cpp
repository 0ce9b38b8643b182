/*
 * Checks the notification messages and the store helpers built on them. Each class's toXML text is
 * pinned exactly and read back, and the readers are given bad fields, repeats and stray elements.
 * fetchNotifications and removeNotificationRange run over a YelNotificationSet holding ids 9, 7, 5
 * and 3. The set orders notifications by id, highest first, and keeps one per id, which fixes both
 * the written order of a result and which notifications fetches and removals see.
 */
#include "messages/families/NotificationMessages.h"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

// The defaults give an INFO notification with message m at time 1600000000, so each test sets only
// what it checks.
YelNotification makeNotification(int32_t id, YEL_NOTIFICATION_PRIORITY priority = YEL_NOTIFICATION_INFO,
                                 __time64_t time = 1600000000, const std::string& message = "m") {
    YelNotification notification;
    notification.priority = priority;
    notification.id = id;
    notification.time = time;
    notification.message = message;
    return notification;
}

// Inserts a default notification for each id; a repeated id is kept once, since the set refuses a
// second insert.
YelNotificationSet storeOf(std::initializer_list<int32_t> ids) {
    YelNotificationSet store;
    for (int32_t id : ids) store.insert(makeNotification(id));
    return store;
}

// Ids in the set's iteration order, highest first, so the expected vectors are written in
// descending order.
std::vector<int32_t> idsOf(const YelNotificationSet& set) {
    std::vector<int32_t> ids;
    for (const YelNotification& notification : set) ids.push_back(notification.id);
    return ids;
}

// Time is written as a UTC timestamp with a Z suffix, and 0 as the epoch. A negative fetchMax is
// written as it is. A result writes its notifications highest id first, so 8 comes before 2 even
// though 2 was inserted first.
TEST(NotificationMessages, EveryClassIsWrittenExactlyAndReadsBack) {
    {
        SCOPED_TRACE("YelNotification");
        expectWrittenAndReadBack(
            makeNotification(12, YEL_NOTIFICATION_WARNING, 1600000000, "disk almost full"),
            "<YelNotification><priority>YEL_NOTIFICATION_WARNING</priority><id>12</id>"
            "<time>2020-09-13T12:26:40Z</time><message>disk almost full</message></YelNotification>");
    }
    {
        SCOPED_TRACE("YelGetNotificationsRequest");
        YelGetNotificationsRequest request;
        request.idMax = 40;
        request.fetchMax = -3;
        expectWrittenAndReadBack(request,
                                 "<YelGetNotificationsRequest><idMax>40</idMax><fetchMax>-3</fetchMax>"
                                 "</YelGetNotificationsRequest>");
    }
    {
        SCOPED_TRACE("YelAddNotificationRequest");
        YelAddNotificationRequest request;
        request.notification = makeNotification(0, YEL_NOTIFICATION_ERROR, 0, "x");
        expectWrittenAndReadBack(request,
                                 "<YelAddNotificationRequest><YelNotification>"
                                 "<priority>YEL_NOTIFICATION_ERROR</priority><id>0</id>"
                                 "<time>1970-01-01T00:00:00Z</time><message>x</message>"
                                 "</YelNotification></YelAddNotificationRequest>");
    }
    {
        SCOPED_TRACE("YelRemoveNotificationRequest");
        YelRemoveNotificationRequest request;
        request.idMax = 9;
        request.idMin = 5;
        expectWrittenAndReadBack(request,
                                 "<YelRemoveNotificationRequest><idMax>9</idMax><idMin>5</idMin>"
                                 "</YelRemoveNotificationRequest>");
    }
    {
        SCOPED_TRACE("YelGetNotificationsResult, highest id first");
        YelGetNotificationsResult result;
        result.retCode = ERROR_YEL_NOT_FOUND;
        result.notifications.insert(makeNotification(2, YEL_NOTIFICATION_INFO, 0, "a"));
        result.notifications.insert(makeNotification(8, YEL_NOTIFICATION_INFO, 0, "b"));
        expectWrittenAndReadBack(result,
                                 "<YelGetNotificationsResult><retCode>ERROR_YEL_NOT_FOUND</retCode>"
                                 "<YelNotification><priority>YEL_NOTIFICATION_INFO</priority><id>8</id>"
                                 "<time>1970-01-01T00:00:00Z</time><message>b</message></YelNotification>"
                                 "<YelNotification><priority>YEL_NOTIFICATION_INFO</priority><id>2</id>"
                                 "<time>1970-01-01T00:00:00Z</time><message>a</message></YelNotification>"
                                 "</YelGetNotificationsResult>");
    }
    {
        SCOPED_TRACE("YelGetNotificationsResult, empty");
        // An empty result still writes its retCode.
        expectWrittenAndReadBack(YelGetNotificationsResult(),
                                 "<YelGetNotificationsResult><retCode>YEL_SUCCESS</retCode>"
                                 "</YelGetNotificationsResult>");
    }
}

// Starts from a filled notification, so every field is seen to be replaced. Blanks around message
// and id are trimmed, <other> is skipped and the fields may come in any order; the written time
// string parses back to 1600000000 seconds.
TEST(YelNotification, ReadsEveryField) {
    YelNotification notification = makeNotification(99, YEL_NOTIFICATION_INFO, 5, "old");
    std::string error;
    ASSERT_EQ(readInto(notification,
                       "<YelNotification><message> hi </message><id> 7 </id><other>x</other>"
                       "<priority>YEL_NOTIFICATION_ERROR</priority><time>2020-09-13T12:26:40Z</time>"
                       "</YelNotification>",
                       error),
              0)
        << error;
    EXPECT_EQ(notification.priority, YEL_NOTIFICATION_ERROR);
    EXPECT_EQ(notification.id, 7);
    EXPECT_EQ(notification.time, 1600000000);
    EXPECT_EQ(notification.message, "hi");
}

// The message is free text: markup in it is escaped and reads back whole.
TEST(YelNotification, MessageWithMarkupStaysWellFormed) {
    // The closing tag and the CDATA terminator in the text come out as &lt;/message&gt; and
    // ]]&gt;, so neither ends the element early.
    YelNotification written = makeNotification(1, YEL_NOTIFICATION_INFO, 0, "a<b>&c</message>]]>");
    const std::string text = written.toXML();
    EXPECT_NE(text.find("<message>a&lt;b&gt;&amp;c&lt;/message&gt;]]&gt;</message>"), std::string::npos)
        << text;
    YelNotification read;
    std::string error;
    ASSERT_EQ(readInto(read, text, error), 0) << error;
    EXPECT_EQ(read.message, written.message);
}

// A priority without a name is written as an empty element, which peers
// read; it reads back as no priority, in a notification and in a result.
TEST(YelNotification, PriorityWithoutNameReadsBackAsNone) {
    // None of 0, 4 and -1 has a priority name.
    for (int priority : {0, 4, -1}) {
        SCOPED_TRACE(priority);
        const YelNotification written = makeNotification(3, static_cast<YEL_NOTIFICATION_PRIORITY>(priority));
        const std::string text = written.toXML();
        EXPECT_EQ(text.rfind("<YelNotification><priority></priority><id>3</id>", 0), 0u) << text;
        // Preset to id 9 and ERROR so the read is seen to replace both.
        YelNotification read = makeNotification(9, YEL_NOTIFICATION_ERROR);
        expectReadsBack(text, read);
        EXPECT_EQ(read.priority, 0);
        EXPECT_EQ(read.id, 3);

        YelGetNotificationsResult result;
        result.notifications.insert(written);
        // Inside a result the empty priority must also survive writing and reading.
        expectRoundTrip(result);
    }
    // A blank priority is as empty as one without text; a repeated one is
    // read each time.
    YelNotification read;
    std::string error;
    ASSERT_EQ(readInto(read,
                       "<YelNotification><priority>YEL_NOTIFICATION_INFO</priority><priority> </priority>"
                       "</YelNotification>",
                       error),
              0)
        << error;
    EXPECT_EQ(read.priority, 0);
}

// Numbers reject trailing text, fractions, empty elements and a lone minus sign, and time needs
// the full timestamp, not just a date. A nested notification's error passes up without a prefix,
// and two records with the same id fail a result read.
TEST(NotificationMessages, ReaderFailures) {
    expectReadFailures({
        {"notification, wrong root", readerOf<YelNotification>(), "<Notification/>",
         "Unexpected top node: Notification"},
        {"notification, priority", readerOf<YelNotification>(),
         "<YelNotification><priority>INFO</priority></YelNotification>", "unrecognized <priority>: INFO"},
        {"notification, id", readerOf<YelNotification>(), "<YelNotification><id>abc</id></YelNotification>",
         "unrecognized <id>: abc"},
        {"notification, id with trailing text", readerOf<YelNotification>(),
         "<YelNotification><id>12abc</id></YelNotification>", "unrecognized <id>: 12abc"},
        {"notification, time", readerOf<YelNotification>(),
         "<YelNotification><time>2020-01-01</time></YelNotification>", "unrecognized <time>: 2020-01-01"},
        {"get request, wrong root", readerOf<YelGetNotificationsRequest>(), "<YelGetNotificationsResult/>",
         "Unexpected top node: YelGetNotificationsResult"},
        {"get request, idMax", readerOf<YelGetNotificationsRequest>(),
         "<YelGetNotificationsRequest><idMax>x</idMax></YelGetNotificationsRequest>",
         "unrecognized <idMax>: x"},
        {"get request, fetchMax", readerOf<YelGetNotificationsRequest>(),
         "<YelGetNotificationsRequest><fetchMax>1.5</fetchMax></YelGetNotificationsRequest>",
         "unrecognized <fetchMax>: 1.5"},
        {"remove request, idMax", readerOf<YelRemoveNotificationRequest>(),
         "<YelRemoveNotificationRequest><idMax></idMax></YelRemoveNotificationRequest>",
         "unrecognized <idMax>: "},
        {"remove request, idMin", readerOf<YelRemoveNotificationRequest>(),
         "<YelRemoveNotificationRequest><idMin>-</idMin></YelRemoveNotificationRequest>",
         "unrecognized <idMin>: -"},
        {"add request, wrong root", readerOf<YelAddNotificationRequest>(), "<YelNotification/>",
         "Unexpected top node: YelNotification"},
        {"add request, notification's own text", readerOf<YelAddNotificationRequest>(),
         "<YelAddNotificationRequest><YelNotification><id>z</id></YelNotification>"
         "</YelAddNotificationRequest>",
         "unrecognized <id>: z"},
        {"result, retCode", readerOf<YelGetNotificationsResult>(),
         "<YelGetNotificationsResult><retCode>OK</retCode></YelGetNotificationsResult>",
         "unrecognized <retCode>: OK"},
        {"result, notification's own text", readerOf<YelGetNotificationsResult>(),
         "<YelGetNotificationsResult><YelNotification><time>t</time></YelNotification>"
         "</YelGetNotificationsResult>",
         "unrecognized <time>: t"},
        {"result, repeated id", readerOf<YelGetNotificationsResult>(),
         "<YelGetNotificationsResult><YelNotification><id>4</id></YelNotification>"
         "<YelNotification><id>4</id></YelNotification></YelGetNotificationsResult>",
         "Duplicate <YelNotification> id detected."},
    });
}

TEST(NotificationMessages, FailedReadsKeepWhatWasReadBefore) {
    {
        // The old id 5, time 9 and message are gone, so the read resets the notification before
        // reading. The priority read before the bad id stays, and the message after it is not
        // read.
        YelNotification notification = makeNotification(5, YEL_NOTIFICATION_ERROR, 9, "old");
        std::string error;
        EXPECT_EQ(readInto(notification,
                           "<YelNotification><priority>YEL_NOTIFICATION_INFO</priority><id>abc</id>"
                           "<message>late</message></YelNotification>",
                           error),
                  1);
        EXPECT_EQ(notification.priority, YEL_NOTIFICATION_INFO);
        EXPECT_EQ(notification.id, 0);
        EXPECT_EQ(notification.time, 0);
        EXPECT_EQ(notification.message, "");
    }
    {
        // A bad retCode leaves ERROR_YEL_BAD_XML in the field rather than the default YEL_SUCCESS.
        YelGetNotificationsResult result;
        std::string error;
        EXPECT_EQ(readInto(result,
                           "<YelGetNotificationsResult><retCode>NOPE</retCode></YelGetNotificationsResult>",
                           error),
                  1);
        EXPECT_EQ(result.retCode, ERROR_YEL_BAD_XML);
    }
    {
        // The repeat of id 2 fails the read, but 2 and 8, read before it, stay in the set.
        YelGetNotificationsResult result;
        std::string error;
        EXPECT_EQ(readInto(result,
                           "<YelGetNotificationsResult><YelNotification><id>2</id></YelNotification>"
                           "<YelNotification><id>8</id></YelNotification>"
                           "<YelNotification><id>2</id></YelNotification></YelGetNotificationsResult>",
                           error),
                  1);
        EXPECT_EQ(idsOf(result.notifications), (std::vector<int32_t>{8, 2}));
    }
}

// Each nested YelNotification is read over the one before, so the second replaces the first;
// requestType holds YEL_REQUEST_ADD_NOTIFICATION after the read.
TEST(YelAddNotificationRequest, TheLastNotificationWins) {
    YelAddNotificationRequest request;
    std::string error;
    ASSERT_EQ(readInto(request,
                       "<YelAddNotificationRequest>"
                       "<YelNotification><id>1</id><message>first</message></YelNotification>"
                       "<YelNotification><id>2</id><message>second</message></YelNotification>"
                       "</YelAddNotificationRequest>",
                       error),
              0)
        << error;
    EXPECT_EQ(request.notification.id, 2);
    EXPECT_EQ(request.notification.message, "second");
    EXPECT_EQ(request.requestType, YEL_REQUEST_ADD_NOTIFICATION);
}

// clear zeroes the request bounds; on the result it resets retCode and empties the set but leaves
// code unchanged.
TEST(NotificationMessages, Clear) {
    YelGetNotificationsRequest get;
    get.idMax = 3;
    get.fetchMax = 4;
    get.clear();
    EXPECT_EQ(get.idMax, 0);
    EXPECT_EQ(get.fetchMax, 0);

    YelGetNotificationsResult result;
    result.retCode = ERROR_YEL_EXISTS;
    result.code = "kept";
    result.notifications.insert(makeNotification(1));
    result.clear();
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    EXPECT_TRUE(result.notifications.empty());
    EXPECT_EQ(result.code, "kept");
}

// An insert with an id already present returns false and keeps the stored notification, so rbegin,
// the lowest id 3, still has the message first.
TEST(NotificationIdGreater, OneNotificationPerIdNewestFirst) {
    YelNotificationSet set;
    EXPECT_TRUE(set.insert(makeNotification(3, YEL_NOTIFICATION_INFO, 0, "first")).second);
    EXPECT_TRUE(set.insert(makeNotification(9)).second);
    EXPECT_TRUE(set.insert(makeNotification(5)).second);
    EXPECT_FALSE(set.insert(makeNotification(3, YEL_NOTIFICATION_ERROR, 0, "second")).second);
    EXPECT_EQ(idsOf(set), (std::vector<int32_t>{9, 5, 3}));
    EXPECT_EQ(set.rbegin()->message, "first");
}

// idMax 0 starts at the newest id; any other idMax starts at the highest id not above it. fetchMax
// 0 fetches all, and n fetches n + 1: idMax 6 with fetchMax 1 gives 5 and 3, and idMax 7 with
// fetchMax 2 gives 7, 5 and 3. idMax 2 has no stored id at or below it.
TEST(NotificationStore, Fetching) {
    const YelNotificationSet store = storeOf({9, 7, 5, 3});
    struct Row {
        int32_t idMax;
        int32_t fetchMax;
        std::vector<int32_t> ids;
    } rows[] = {
        {0, 0, {9, 7, 5, 3}}, {0, 2, {9, 7, 5}},  // fetchMax + 1 of them
        {0, 1, {9, 7}},       {0, 4, {9, 7, 5, 3}}, {0, 10, {9, 7, 5, 3}}, {6, 0, {5, 3}}, {6, 1, {5, 3}},
        {7, 2, {7, 5, 3}},    {2, 0, {}},           {0, -1, {}},  // a negative maximum fetches nothing
        {-1, 0, {}},                                              // and so does a negative newest id
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "idMax " << row.idMax << " fetchMax " << row.fetchMax);
        YelGetNotificationsRequest request;
        request.idMax = row.idMax;
        request.fetchMax = row.fetchMax;
        // The preset retCode and id 100 show that fetchNotifications replaces the result rather
        // than adding to it.
        YelGetNotificationsResult result;
        result.retCode = ERROR_YEL_EXISTS;
        result.notifications.insert(makeNotification(100));
        fetchNotifications(store, request, result);
        EXPECT_EQ(result.retCode, YEL_SUCCESS);
        EXPECT_EQ(idsOf(result.notifications), row.ids);
    }
}

// Removes ids from idMin to idMax inclusive. 7..5 takes 7 and 5, 9..9 takes 9, 6..4 takes 5 and
// 100..0 empties the store. A range that holds no stored id, or has idMax below idMin, removes
// nothing.
TEST(NotificationStore, RemovingARange) {
    struct Row {
        int32_t idMax;
        int32_t idMin;
        std::vector<int32_t> left;
    } rows[] = {
        {7, 5, {9, 3}},        {0, 5, {9, 7, 5, 3}},  // 0 is an id here, not "no bound"
        {100, 0, {}},          {9, 9, {7, 5, 3}},
        {6, 4, {9, 7, 3}},     {5, 7, {9, 7, 5, 3}},  // idMax below idMin
        {2, -5, {9, 7, 5, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "idMax " << row.idMax << " idMin " << row.idMin);
        // Each row starts from a fresh store.
        YelNotificationSet store = storeOf({9, 7, 5, 3});
        YelRemoveNotificationRequest request;
        request.idMax = row.idMax;
        request.idMin = row.idMin;
        removeNotificationRange(store, request);
        EXPECT_EQ(idsOf(store), row.left);
    }
}

}  // namespace
