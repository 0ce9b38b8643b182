// The cloud registration messages: the first input byte picks the class,
// the rest is the document it reads (see MessageFuzz.h for the properties
// checked).
#include "fuzz/MessageFuzz.h"
#include "messages/XmlFields.h"
#include "messages/families/CloudRegistrationMessages.h"

namespace {

// The status response's customerID, customerDisplayName and customerOrgID
// are escaped and then put into CDATA sections; the reader takes the
// escaped form as the value. So reading a writing back and writing it again
// escapes these three texts once more, and only these (peers read the
// sections so, and undo one escaping themselves).
std::string customerTextsEscapedAgain(const std::string& first) {
    std::string expected = first;
    for (const char* element : {"customerID", "customerDisplayName", "customerOrgID"}) {
        const std::string open = std::string("<") + element + "><![CDATA[";
        const std::string close = std::string("]]></") + element + ">";
        const size_t start = expected.find(open);
        const size_t end = start == std::string::npos ? start : expected.find(close, start + open.size());
        if (end == std::string::npos) continue;
        const size_t from = start + open.size();
        expected.replace(from, end - from, escapeXmlText(expected.substr(from, end - from)));
    }
    return expected;
}

const fuzz::MessageClass classes[] = {
    fuzz::message<YelRemoveKxRegistrationRequest>("YelRemoveKxRegistrationRequest"),
    fuzz::message<YelKxRegistrationStatusRequest>("YelKxRegistrationStatusRequest"),
    fuzz::message<YelKxRegisterRequest>("YelKxRegisterRequest"),
    fuzz::message<YelRemoveKxRegistrationResult>("YelRemoveKxRegistrationResult"),
    fuzz::message<YelKxRegistrationStatusResponse>("YelKxRegistrationStatusResponse", customerTextsEscapedAgain),
    fuzz::message<YelKxRegistrationTokenResponse>("YelKxRegistrationTokenResponse"),
};

}  // namespace

RAVLIN_FUZZ_MESSAGE_FAMILY(classes)
