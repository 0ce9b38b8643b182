// The results of the licence service's lower-case protocol (read as siblings): the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/ServiceProtocolResults.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<ErrorResult, fuzz::Form::Siblings>("ErrorResult"),
    fuzz::message<EntitlementFeature, fuzz::Form::Siblings>("EntitlementFeature"),
    fuzz::message<EntitlementItem, fuzz::Form::Siblings>("EntitlementItem"),
    fuzz::message<ServerInfoResult, fuzz::Form::Siblings>("ServerInfoResult"),
    fuzz::message<TicketResult, fuzz::Form::Siblings>("TicketResult"),
    fuzz::message<ListEntitlementsResult, fuzz::Form::Siblings>("ListEntitlementsResult"),
    fuzz::message<LicenseFileResult, fuzz::Form::Siblings>("LicenseFileResult"),
    fuzz::message<TicketStatusResult, fuzz::Form::Siblings>("TicketStatusResult"),
    fuzz::message<UrlSuccessResult, fuzz::Form::Siblings>("UrlSuccessResult"),
    fuzz::message<SuccessResult, fuzz::Form::Siblings>("SuccessResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
