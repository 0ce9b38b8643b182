// The usage-reporting tool messages: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/UsageToolMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelCredentials>("YelCredentials"),
    fuzz::message<YelPbnListServerInfoRequest>("YelPbnListServerInfoRequest"),
    fuzz::message<YelPbnChangePortRequest>("YelPbnChangePortRequest"),
    fuzz::message<YelPbnSetFriendlyNameRequest>("YelPbnSetFriendlyNameRequest"),
    fuzz::message<YelPbnCredentialsRequest>("YelPbnCredentialsRequest"),
    fuzz::message<YelPbnUploadRequest>("YelPbnUploadRequest"),
    fuzz::message<YelPbnRegisterRequest>("YelPbnRegisterRequest"),
    fuzz::message<YelPbnSubmitRegisterRequest>("YelPbnSubmitRegisterRequest"),
    fuzz::message<YelPbnSetFriendlyNameResult>("YelPbnSetFriendlyNameResult"),
    fuzz::message<YelPbnListServerInfoResult>("YelPbnListServerInfoResult"),
    fuzz::message<YelPbnChangePortResult>("YelPbnChangePortResult"),
    fuzz::message<YelPbnCredentialsResult>("YelPbnCredentialsResult"),
    fuzz::message<YelPbnResult>("YelPbnResult"),
    fuzz::message<YelPbnUploadResult>("YelPbnUploadResult"),
    fuzz::message<YelPbnRegisterResult>("YelPbnRegisterResult"),
    fuzz::message<YelPbnSubmitRegisterResult>("YelPbnSubmitRegisterResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
