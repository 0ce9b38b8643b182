// The licence renewal messages: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/RenewalMessages.h"

namespace {

// Fifteen classes, each paired with a string equal to its class name, which --list-classes prints
// for the seed maker; the first input byte chooses among these entries, so changing their order or
// count can send a saved corpus input to another class.
const fuzz::MessageClass classes[] = {
    fuzz::message<RenewedLicenseDetail>("RenewedLicenseDetail"),
    fuzz::message<DmrBORenewalFault>("DmrBORenewalFault"),
    fuzz::message<License>("License"),
    fuzz::message<YelCheckRenewalLicensesRequest>("YelCheckRenewalLicensesRequest"),
    fuzz::message<YelGetUpdatedLicenseDetailsRequest>("YelGetUpdatedLicenseDetailsRequest"),
    fuzz::message<YelGetPendingLicenseRenewalsRequest>("YelGetPendingLicenseRenewalsRequest"),
    fuzz::message<YelInstallRenewalLicensesRequest>("YelInstallRenewalLicensesRequest"),
    fuzz::message<CheckRenewalLicensesRequest>("CheckRenewalLicensesRequest"),
    fuzz::message<InstallRenewalLicenseRequest>("InstallRenewalLicenseRequest"),
    fuzz::message<YelCheckRenewalLicensesResult>("YelCheckRenewalLicensesResult"),
    fuzz::message<YelGetUpdatedLicenseDetailsResult>("YelGetUpdatedLicenseDetailsResult"),
    fuzz::message<YelGetPendingLicenseRenewalsResult>("YelGetPendingLicenseRenewalsResult"),
    fuzz::message<YelInstallRenewalLicensesResult>("YelInstallRenewalLicensesResult"),
    fuzz::message<GetRenewedLicensesResult>("GetRenewedLicensesResult"),
    fuzz::message<GetRenewedLicenseFilesResult>("GetRenewedLicenseFilesResult"),
};

}  // namespace

// Builds this target's entry points from the table, including the ravlinFuzzListClasses hook the
// replay runner looks for; it names classes, so it must come after the anonymous namespace above.
RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
