// The CEIP option and upload status messages: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/CeipMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelGetCEIPOptionRequest>("YelGetCEIPOptionRequest"),
    fuzz::message<YelSetCEIPOptionRequest>("YelSetCEIPOptionRequest"),
    fuzz::message<YelCEIPUploadRetryRequest>("YelCEIPUploadRetryRequest"),
    fuzz::message<YelGetLastUploadRequest>("YelGetLastUploadRequest"),
    fuzz::message<YelGetCEIPOptionResult>("YelGetCEIPOptionResult"),
    fuzz::message<YelCEIPOption>("YelCEIPOption"),
    fuzz::message<YelGetLastUploadResult>("YelGetLastUploadResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
