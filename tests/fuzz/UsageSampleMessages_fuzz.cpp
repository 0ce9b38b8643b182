// The usage samples and licence pools: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/UsageSampleMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<Sample>("Sample"),
    fuzz::message<YelSample>("YelSample"),
    fuzz::fields<LicenseDetailsXML>("LicenseDetailsXML", "LicensePool"),
    fuzz::message<LicensePool, fuzz::Form::ElementOrNothing>("LicensePool"),
    fuzz::fields<LicenseDetailsV2>("LicenseDetailsV2", "LicensePool"),
    fuzz::message<LicensePoolV2, fuzz::Form::ElementOrNothing>("LicensePoolV2"),
    fuzz::message<UsageInfo>("UsageInfo"),
    fuzz::message<UsageChunk>("UsageChunk"),
    fuzz::message<UsageChunkV2>("UsageChunkV2"),
    fuzz::readOnly<LicensePoolGroup>("LicensePoolGroup", "LicensePool"),
    fuzz::readOnly<LicensePoolGroupV2>("LicensePoolGroupV2", "LicensePool"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
