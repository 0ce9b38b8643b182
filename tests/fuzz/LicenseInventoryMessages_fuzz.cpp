// The licence inventory and import messages: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/LicenseInventoryMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelImportLicenseRequest>("YelImportLicenseRequest"),
    fuzz::message<YelGetInventoryRequest>("YelGetInventoryRequest"),
    fuzz::message<YelGetInventoryAllRequest>("YelGetInventoryAllRequest"),
    fuzz::message<YelStoreLicenseUsageRequest>("YelStoreLicenseUsageRequest"),
    fuzz::message<YelInventory>("YelInventory"),
    fuzz::message<YelInventoryAll>("YelInventoryAll"),
    fuzz::message<YelGetInventoryResult>("YelGetInventoryResult"),
    fuzz::message<YelGetInventoryAllResult>("YelGetInventoryAllResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
