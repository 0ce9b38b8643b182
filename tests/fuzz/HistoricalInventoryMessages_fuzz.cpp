// The localized names and historical inventory messages: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/HistoricalInventoryMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelGetLicLocalizedNamesRequest>("YelGetLicLocalizedNamesRequest"),
    fuzz::message<YelGetHistoricalInventoryRequest>("YelGetHistoricalInventoryRequest"),
    fuzz::message<Feature>("Feature"),
    fuzz::message<LicenseType>("LicenseType"),
    fuzz::message<HistoricalProduct>("HistoricalProduct"),
    fuzz::message<YelGetLicLocalizedNamesResult>("YelGetLicLocalizedNamesResult"),
    fuzz::message<YelGetHistoricalInventoryResult>("YelGetHistoricalInventoryResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
