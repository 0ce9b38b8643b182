#include "Vell/OwnedXmlDoc.h"

#include <libxml/parser.h>

#include "messages/XmlFields.h"
#include "platform/FileSystem.h"

std::string parseErrorPrefix(const std::string& path)
{
    return "Error parsing \"" + path + "\"";
}

xmlNodePtr parseRoot(OwnedXmlDoc& doc, const std::string& path, const char* rootName, std::string& problems)
{
    doc.reset();
    doc.document = xmlParseFile(NativePath(path).c_str());
    doc.owns = true;
    if (doc.get() == nullptr) {
        problems += parseErrorPrefix(path) + "\n";
        return nullptr;
    }
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) {
        problems += parseErrorPrefix(path) + ": null root node\n";
        return nullptr;
    }
    if (!isElementNamed(root, rootName)) {
        problems += parseErrorPrefix(path) + ": unexpected root node\n";
        return nullptr;
    }
    return root;
}
