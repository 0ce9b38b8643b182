// The usage-reporting configuration record: the first input byte picks the class, the rest is the
// document it reads (see MessageFuzz.h for the properties checked).
#include "fuzz/MessageFuzz.h"
#include "messages/families/PbnConfig.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelPbnConfig>("YelPbnConfig"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
