// The escapes and renderings of the text library and the XML escaping of
// the message core, on the input as text. Properties: Unescape undoes
// Escape; Base64Decode undoes Base64Encode into a buffer of
// Base64DecodedLength bytes, and decoding any text never writes past the
// capacity it is given; text that a document can carry, escaped as element
// content or as an attribute value, or put into CDATA, reads back as itself,
// and so does a text made of thousands of copies of it (past every markup
// limit when the text holds "<!DOCTYPE", "]]>", a tag, "xmlns=" or a name).
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "common/TextUtils.h"
#include "common/XmlDocument.h"
#include "fuzz/FuzzSupport.h"
#include "messages/XmlFields.h"

namespace {

void checkBackslashEscapes(const std::string& text) {
    std::string back;
    Unescape(Escape(text), back);
    fuzz::require(back == text, "Unescape does not undo Escape", text);
    std::string any;
    Unescape(text, any);
    const std::string terminated = text.substr(0, text.find('\0'));
    const int at = FindUnescaped(terminated.c_str(), '"');
    fuzz::require(at >= -1 && at < static_cast<int>(terminated.size()), "FindUnescaped out of the text", text);
}

void checkBase64(const std::string& bytes) {
    const std::string encoded = Base64Encode(bytes.data(), bytes.size());
    const int length = Base64DecodedLength(encoded.c_str());
    fuzz::require(length == static_cast<int>(bytes.size()), "Base64DecodedLength is not the length encoded", bytes);
    std::vector<unsigned char> buffer(bytes.size() + 1);
    size_t written = 0;
    fuzz::require(Base64Decode(encoded.c_str(), buffer.data(), bytes.size(), written) == 0 &&
                      written == bytes.size() && std::string(buffer.begin(), buffer.begin() + written) == bytes,
                  "Base64Decode does not undo Base64Encode", bytes);

    // Any text, into buffers of its announced length and smaller: exactly
    // that capacity is allocated, so ASan sees a write past it.
    const std::string text = bytes.substr(0, bytes.find('\0'));
    const int announced = Base64DecodedLength(text.c_str());
    for (int capacity : {announced, announced - 1, 0}) {
        if (capacity < 0) continue;
        std::vector<unsigned char> exact(static_cast<size_t>(capacity));
        size_t count = 0;
        const int result = Base64Decode(text.c_str(), exact.data(), exact.size(), count);
        fuzz::require(result == 0 || result == -1 || result == -2, "Base64Decode gave " + std::to_string(result));
        fuzz::require(count <= exact.size(), "Base64Decode counts more than its capacity", text);
    }
}

// The content of the root of xml: its text children, CDATA sections and
// entities, exactly (untrimmed).
std::string rootContent(const std::string& xml) {
    fuzz::Parsed parsed(xml);
    fuzz::require(parsed.root() != nullptr, "escaped text makes no well-formed document", xml);
    xmlChar* content = xmlNodeGetContent(parsed.root());
    const std::string out = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

std::string rootAttribute(const std::string& xml) {
    fuzz::Parsed parsed(xml);
    fuzz::require(parsed.root() != nullptr, "an escaped attribute value makes no well-formed document", xml);
    xmlChar* value = xmlGetProp(parsed.root(), reinterpret_cast<const xmlChar*>("v"));
    const std::string out = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
}

void checkXmlEscaping(const std::string& text) {
    fuzz::quietLibxml();
    const bool carried = fuzz::isXmlText(text);
    const std::string escaped = escapeXmlText(text);
    fuzz::require(escaped == encodeSpecialChars(text), "the two XML escapes of one text differ", text);
    const std::string attribute = encodeAttributeValue(text);
    const std::string cdata = cdataSection(text);
    const std::string maybeCdata = cdataIfNeeded(text);
    if (!carried) return;
    fuzz::require(rootContent("<a>" + escaped + "</a>") == text, "escaped element content does not read back", text);
    fuzz::require(rootAttribute("<a v=\"" + attribute + "\"/>") == text, "an escaped attribute value does not read back",
                  text);
    fuzz::require(rootContent("<a>" + cdata + "</a>") == text, "a CDATA section does not read back", text);
    fuzz::Parsed parsed("<a>" + cdata + "</a>");
    std::string read;
    elementText(read, parsed.doc, parsed.root());
    fuzz::require(read == text, "elementText of a CDATA section is not its text", text);
    if (maybeCdata != text)
        fuzz::require(rootContent("<a>" + maybeCdata + "</a>") == text, "cdataIfNeeded does not read back", text);
}

// Each copy followed by its number, so that names in the text are distinct
// ones, after "<e", so that attributes in it stand in one tag; a short text
// only, for the fuzzer's speed.
void checkManyCopies(const std::string& text) {
    if (text.empty() || text.size() > 64 || !fuzz::isXmlText(text)) return;
    std::string many = "<e";
    for (int i = 0; i < 4200; ++i) many += text + std::to_string(i) + " ";
    const std::string cdata = "<a>" + cdataSection(many) + "</a>";
    fuzz::requireWellFormed("escaped content of many copies", "<a>" + escapeXmlText(many) + "</a>");
    fuzz::requireWellFormed("an attribute value of many copies", "<a v=\"" + encodeAttributeValue(many) + "\"/>");
    fuzz::requireWellFormed("a CDATA section of many copies", cdata);
    fuzz::require(rootContent(cdata) == many, "a CDATA section of many copies does not read back", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkBackslashEscapes(bytes);
    checkBase64(bytes);
    const std::string text = bytes.substr(0, bytes.find('\0'));
    checkXmlEscaping(text);
    checkManyCopies(text);

    std::string cut = text;
    TruncateAtLineBreak(cut);
    fuzz::require(text.compare(0, cut.size(), cut) == 0, "TruncateAtLineBreak changed more than the tail", text);
    std::vector<std::string> pieces;
    Tokenize(text, ",;", pieces);
    SplitByString(text, "--", pieces);
    fuzz::require(HexEncode(bytes.data(), bytes.size()).size() == 2 * size, "HexEncode length");
    HexDump(bytes.data(), static_cast<int>(size));
    HexDumpLower(text.c_str());
    return 0;
}
