// The two result classes of the message core: the first input byte picks
// the class, the rest is the document it reads (see MessageFuzz.h).
#include "fuzz/MessageFuzz.h"
#include "messages/YelSerializable.h"

namespace {

const fuzz::MessageClass classes[] = {
    fuzz::message<YelResult>("YelResult"),
    fuzz::message<YelRetCodeResult>("YelRetCodeResult"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
