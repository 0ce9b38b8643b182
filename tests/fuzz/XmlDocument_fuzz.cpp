// The XML document wrapper: its memory loaders on the input (the first byte
// picks ReadMemory or ParseMemory), navigation, and the renderers of a
// subtree. A loader either gives a document or throws its XmlException;
// nothing else leaves the wrapper. The markup renderers write well-formed
// markup that, parsed again, renders as the same bytes (with the exception
// that requireWritesSameAgain states). Every tree a loader builds is within
// the markup limits.
#include "common/XmlDocument.h"
#include "fuzz/MessageFuzz.h"

namespace {

// Loads bytes with the picked loader; false when the loader refused them
// with its documented failure.
bool load(xml::XmlDocument& document, bool readMemory, const char* bytes, size_t size) {
    try {
        if (readMemory)
            document.ReadMemory(bytes, static_cast<int>(size));
        else
            document.ParseMemory(bytes, static_cast<int>(size));
        return true;
    } catch (const xml::XmlException& e) {
        fuzz::require(e.code == xml::ErrParse, "a loader threw code " + std::to_string(e.code));
        return false;
    } catch (...) {
        fuzz::failure("a loader threw", "an exception other than XmlException");
    }
}

xml::XmlNode rootOf(xml::XmlDocument& document) {
    try {
        return document.GetRoot();
    } catch (const xml::XmlException& e) {
        fuzz::require(e.code == xml::ErrNoRoot, "GetRoot of a loaded document threw " + std::to_string(e.code));
        return xml::XmlNode();
    }
}

using Renderer = void (*)(std::string&, xmlDocPtr, xmlNodePtr);

// The markup of the root of bytes, loaded like the input; fails the run when
// they do not load.
std::string renderAgain(Renderer render, bool readMemory, const std::string& bytes) {
    xml::XmlDocument document;
    fuzz::require(load(document, readMemory, bytes.data(), bytes.size()), "rendered markup does not load", bytes);
    xml::XmlNode root = rootOf(document);
    fuzz::require(!root.IsEmpty(), "rendered markup has no root", bytes);
    std::string out;
    fuzz::noThrow("renderer", [&] { render(out, document.doc, root.node); });
    fuzz::requireWellFormed("renderer", out);
    return out;
}

void checkRenderer(const char* label, Renderer render, bool readMemory, xmlDocPtr doc, xmlNodePtr root) {
    std::string first;
    fuzz::noThrow(label, [&] { render(first, doc, root); });
    fuzz::requireWellFormed(label, first);
    fuzz::requireWritesSameAgain(
        label, first, [render, readMemory](const std::string& written) { return renderAgain(render, readMemory, written); },
        doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x7fffffff) return 0;
    fuzz::quietLibxml();
    const bool readMemory = (data[0] & 1) == 0;
    xml::XmlDocument document;
    if (!load(document, readMemory, reinterpret_cast<const char*>(data + 1), size - 1)) return 0;
    fuzz::requireWithinMarkupLimits(document.doc, size - 1);
    xml::XmlNode root = rootOf(document);
    if (root.IsEmpty()) return 0;

    fuzz::noThrow("navigation", [&] {
        const std::string name = root.GetName();
        fuzz::require(document.FindNode(name.c_str()).node == root.node, "FindNode of the root's name misses the root");
        fuzz::require(root.FindDescendant("\x01").IsEmpty(), "FindDescendant found an impossible name");
        std::string text = root.GetText();
        std::string attribute;
        root.TryGetAttribute("id", attribute);
        for (xml::XmlNode child = root.GetFirstChild(); !child.IsEmpty(); child = child.GetNext()) {
            if (child.GetType() == XML_ELEMENT_NODE) root.FindChild(child.GetName().c_str());
        }
        std::string attributes;
        attributesToString(attributes, root.node->properties);
        std::string plain;
        nodeToStringPlain(plain, document.doc, root.node);
        return 0;
    });

    checkRenderer("nodeToString", &nodeToString, readMemory, document.doc, root.node);
    checkRenderer("nodeToStringPlainEscaped", &nodeToStringPlainEscaped, readMemory, document.doc, root.node);
    return 0;
}
