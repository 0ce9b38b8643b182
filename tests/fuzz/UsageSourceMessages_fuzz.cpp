// The usage sources and usage-user sets: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/UsageSourceMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelUsageSourceInfo>("YelUsageSourceInfo"),
    fuzz::message<YelUsageUserInfo>("YelUsageUserInfo"),
    fuzz::message<YelGetUsageSourcesRequest>("YelGetUsageSourcesRequest"),
    fuzz::message<YelAddUsageSourceRequest>("YelAddUsageSourceRequest"),
    fuzz::message<YelRemoveUsageSourceRequest>("YelRemoveUsageSourceRequest"),
    fuzz::message<YelTestUsageSourceRequest>("YelTestUsageSourceRequest"),
    fuzz::message<YelGetUsageLSRequest>("YelGetUsageLSRequest"),
    fuzz::message<YelGetUsageSourcesResult>("YelGetUsageSourcesResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
