// The alerts, server health, server configuration and data migration messages: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/ServerStatusMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<AlertDescription>("AlertDescription"),
    fuzz::message<AlertMessage>("AlertMessage"),
    fuzz::message<YelGetAlertsRequest>("YelGetAlertsRequest"),
    fuzz::message<YelGetAlertsResult>("YelGetAlertsResult"),
    fuzz::message<YelLSHealthCheckRequest>("YelLSHealthCheckRequest"),
    fuzz::message<YelLSHealthCheckResult>("YelLSHealthCheckResult"),
    fuzz::message<YelUpdateLSConfigRequest>("YelUpdateLSConfigRequest"),
    fuzz::message<YelUpdateLSConfigResult>("YelUpdateLSConfigResult"),
    fuzz::message<YelGetLSConfigRequest>("YelGetLSConfigRequest"),
    fuzz::message<YelGetLSConfigResult>("YelGetLSConfigResult"),
    fuzz::message<FailureInfo>("FailureInfo"),
    fuzz::message<OrvDataMigrationResult>("OrvDataMigrationResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
