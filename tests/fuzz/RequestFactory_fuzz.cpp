// The request factory, the receiving side's entry: the input is the request
// document. createRequest throws nothing and gives a request, or null with
// a reason. A request it creates writes a well-formed document that the
// factory turns into a request of the same type, which writes the same
// bytes again.
#include <memory>

#include "fuzz/MessageFuzz.h"
#include "messages/families/RequestFactory.h"

namespace {

std::unique_ptr<YelRequest> create(const fuzz::Parsed& parsed, std::string& error) {
    error.clear();
    std::unique_ptr<YelRequest> request =
        fuzz::noThrow("createRequest", [&] { return createRequest(parsed.doc, parsed.root(), error); });
    if (request == nullptr) fuzz::require(!error.empty(), "createRequest gave null without a reason");
    return request;
}

std::string write(const YelRequest& request) {
    std::string written = fuzz::noThrow("toXML", [&] { return request.toXML(); });
    fuzz::requireWellFormed("a created request's toXML", written);
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLibxml();
    fuzz::Parsed input(reinterpret_cast<const char*>(data), size);
    if (input.doc == nullptr) return 0;
    std::string error;
    const std::unique_ptr<YelRequest> request = create(input, error);
    if (request == nullptr) return 0;
    const int32_t type = request->requestType;
    fuzz::requireWritesSameAgain(
        "createRequest", write(*request),
        [type](const std::string& written) {
            fuzz::Parsed parsed(written);
            std::string againError;
            const std::unique_ptr<YelRequest> again = create(parsed, againError);
            fuzz::require(again != nullptr, "a created request's writing is refused: " + againError, written);
            fuzz::require(again->requestType == type, "a created request's writing makes another request type",
                          written);
            return write(*again);
        },
        input.doc);
    return 0;
}
