// The usage records: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/UsageRecords.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelUsageInfoVersion>("YelUsageInfoVersion"),
    fuzz::message<YelUsageInfo>("YelUsageInfo"),
    fuzz::message<YelUsageResult>("YelUsageResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
