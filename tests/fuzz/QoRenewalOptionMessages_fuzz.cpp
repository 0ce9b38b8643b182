// The renewal option messages: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/QoRenewalOptionMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelGetQoRenewalConfigOptionsRequest>("YelGetQoRenewalConfigOptionsRequest"),
    fuzz::message<YelSetQoRenewalConfigOptionsRequest>("YelSetQoRenewalConfigOptionsRequest"),
    fuzz::message<YelGetQoRenewalConfigOptionResult>("YelGetQoRenewalConfigOptionResult"),
    fuzz::message<YelSetQoRenewalConfigOptionResult>("YelSetQoRenewalConfigOptionResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
