#include "Vell/OwnedXmlDoc.h"

#include "common/XmlDocument.h"
#include "messages/XmlFields.h"
#include "platform/VisibleText.h"

std::string parseErrorPrefix(const std::string& path)
{
    return "Error parsing \"" + WithVisibleControls(path) + "\"";
}

xmlNodePtr parseRoot(OwnedXmlDoc& doc, const std::string& path, const char* rootName, std::string& problems)
{
    doc.reset();
    doc.document = readXmlFile(path, 0);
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
