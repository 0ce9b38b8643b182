#include "fuzz/MessageFuzz.h"

namespace fuzz {

void requireWritesSameAgain(const char* label, const std::string& first,
                            const std::function<std::string(const std::string&)>& rewrite, xmlDocPtr input,
                            ExpectedAgain expectedAgain) {
    const std::string second = rewrite(first);
    if (expectedAgain != nullptr) {
        const std::string expected = expectedAgain(first);
        require(second == expected, std::string(label) + ": what it read back does not write as stated",
                "first:\n" + first + "\nsecond:\n" + second + "\nexpected:\n" + expected);
        return;
    }
    if (second == first) return;
    // The same bytes are required (a CR in a CDATA field reads back as CR),
    // except for what follows.
    // Excused: an element whose only content is an empty CDATA section is
    // rendered (as markup, by the results that carry a document) with both
    // tags, and what reads that back has an empty element, rendered as
    // "<x/>". Peers compare such markup as XML, not as bytes. The writing
    // must then be stable from the second one on.
    // Excused as well: a value that begins or ends with white space (TAB,
    // LF, CR, blank), which only a CDATA section brings in (readers take a
    // section untrimmed and trim all other text). The writers write such a
    // value as escaped text, as peers expect, and it reads back trimmed.
    // Stable from the second writing on.
    // Excused too: text rendered as markup (by libxml2, in the form the
    // renderers prescribe) keeps characters beyond ASCII as they are in a
    // document that declares its encoding, and writes them as character
    // references in one that does not. Same characters, other bytes; stable
    // from the second writing on.
    if (holdsEmptyCdataElement(xmlDocGetRootElement(input)) || input->encoding != nullptr ||
        holdsCdataWithOuterWhiteSpace(xmlDocGetRootElement(input))) {
        const std::string third = rewrite(second);
        require(third == second,
                std::string(label) + ": writing not stable from the second one on",
                "second:\n" + second + "\nthird:\n" + third);
        return;
    }
    failure(std::string(label) + ": what it read back writes other bytes",
            "first:\n" + first + "\nsecond:\n" + second);
}

int runFamily(const MessageClass* classes, size_t count, const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    quietLibxml();
    const MessageClass& picked = classes[data[0] % count];
    Parsed input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (input.doc == nullptr) return 0;
    picked.check(picked, input);
    return 0;
}

void listFamily(const MessageClass* classes, size_t count) {
    quietLibxml();
    for (size_t i = 0; i < count; ++i) {
        const std::string blank = classes[i].blank();
        std::string root = classes[i].root != nullptr ? classes[i].root : "";
        const size_t open = blank.find('<');
        if (root.empty() && open != std::string::npos) {
            const size_t end = blank.find_first_of(" />\t\r\n", open + 1);
            root = blank.substr(open + 1, end == std::string::npos ? std::string::npos : end - open - 1);
        }
        std::printf("%zu\t%s\t%s\t%s%s\n", i, classes[i].name,
                    classes[i].form == Form::Siblings ? "siblings" : classes[i].form == Form::Fields ? "fields" : "element",
                    root.c_str(),
                    blank.empty() || isWellFormed(asDocument(blank, classes[i].form, classes[i].root)) ? "" : "\tFRAGMENT");
    }
}

}  // namespace fuzz
