// The usage report messages: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/UsageReportMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelUsageReportKey>("YelUsageReportKey"),
    fuzz::message<YelSelectUsageReportKeysRequest>("YelSelectUsageReportKeysRequest"),
    fuzz::message<YelGetUsageReportKeysRequest>("YelGetUsageReportKeysRequest"),
    fuzz::message<YelGetUsageReportRequest>("YelGetUsageReportRequest"),
    fuzz::message<YelExportUsageReportRequest>("YelExportUsageReportRequest"),
    fuzz::message<YelGetUsageReportUsersRequest>("YelGetUsageReportUsersRequest"),
    fuzz::message<YelSelectUsageReportKeysResult>("YelSelectUsageReportKeysResult"),
    fuzz::message<YelGetUsageReportKeysResult>("YelGetUsageReportKeysResult"),
    fuzz::message<YelGetUsageReportResult>("YelGetUsageReportResult"),
    fuzz::message<YelExportUsageReportResult>("YelExportUsageReportResult"),
    fuzz::message<YelGetUsageReportUsersResult>("YelGetUsageReportUsersResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
