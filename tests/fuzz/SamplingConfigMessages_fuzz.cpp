// The sampling configuration, usage details and start-up usage messages: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/SamplingConfigMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelSetConfigUsageSamplesRequest>("YelSetConfigUsageSamplesRequest"),
    fuzz::message<YelGetConfigUsageSamplesRequest>("YelGetConfigUsageSamplesRequest"),
    fuzz::message<YelConfigUsageSamples>("YelConfigUsageSamples"),
    fuzz::message<YelGetConfigUsageSamplesResult>("YelGetConfigUsageSamplesResult"),
    fuzz::message<YelGetUsageDetailsRequest>("YelGetUsageDetailsRequest"),
    fuzz::message<YelUsage>("YelUsage"),
    fuzz::message<YelGetUsageDetailsResult>("YelGetUsageDetailsResult"),
    fuzz::message<YelGetStartupLicenseUsageHistoryRequest>("YelGetStartupLicenseUsageHistoryRequest"),
    fuzz::message<YelGetStartupLicenseUsageHistoryResult>("YelGetStartupLicenseUsageHistoryResult"),
    fuzz::message<YelStartupCounts>("YelStartupCounts"),
    fuzz::message<YelGetHistoricalUsageReportRequest>("YelGetHistoricalUsageReportRequest"),
    fuzz::message<YelGenericResult>("YelGenericResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
