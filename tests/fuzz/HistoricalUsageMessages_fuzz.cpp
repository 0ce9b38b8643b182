// The historical usage requests and results: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/HistoricalUsageMessages.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelPEM>("YelPEM"),
    fuzz::message<YelProducts>("YelProducts"),
    fuzz::message<YelGetHistoricalUsageRequest>("YelGetHistoricalUsageRequest"),
    fuzz::message<YelGetHistoricalUsageRequestV2>("YelGetHistoricalUsageRequestV2"),
    fuzz::message<YelGetHistoricalUsageRequestGtn>("YelGetHistoricalUsageRequestGtn"),
    fuzz::message<YelGetHistoricalUsageResult>("YelGetHistoricalUsageResult"),
    fuzz::message<YelGetHistoricalUsageResultV2>("YelGetHistoricalUsageResultV2"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
