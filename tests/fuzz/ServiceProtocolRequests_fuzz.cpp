// The requests of the licence service's lower-case protocol: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/ServiceProtocolRequests.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelListServerInfoRequest>("YelListServerInfoRequest"),
    fuzz::message<YelListEntitlementsRequest>("YelListEntitlementsRequest"),
    fuzz::message<YelAllocateEntitlementRequest>("YelAllocateEntitlementRequest"),
    fuzz::message<YelGetTaskStatusRequest>("YelGetTaskStatusRequest"),
    fuzz::message<YelChangePortRequest>("YelChangePortRequest"),
    fuzz::message<YelLogoutRequest>("YelLogoutRequest"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
