// The administration user interface's strings in six languages and the table
// of product versions, both under the web services' "web\strings" directory.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "Vell/OwnedXmlDoc.h"
#include "Vell/VellConfig.h"
#include "common/PathUtils.h"
#include "messages/XmlFields.h"
#include "platform/FileSystem.h"

namespace {

struct Language {
    const char* key;
    const char* folder;
};

const Language kLanguages[] = {
    {"DE", "de"}, {"EN", "en"}, {"ES", "es"}, {"FR", "fr"}, {"JA", "ja"}, {"ZH-CN", "zh-CN"},
};

// Exists and is not a directory.
bool isPresentFile(const std::string& path)
{
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::string ignored;
    return GetAttributes(path, attributes, ignored) && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Parses path and checks its root element; on a problem the line goes to
// errorText and the result is null.
xmlNodePtr openRoot(OwnedXmlDoc& doc, const std::string& path, const char* rootName, std::string& errorText)
{
    if (!isPresentFile(path)) {
        errorText += parseErrorPrefix(path) + ": file not found\n";
        return nullptr;
    }
    return parseRoot(doc, path, rootName, errorText);
}

}  // namespace

bool VellConfig::loadUiStrings()
{
    bool complete = true;
    for (const Language& language : kLanguages) {
        std::map<std::string, std::string>& strings = uiStrings[language.key];

        std::string folder, path;
        CombinePath(webStringsDir, language.folder, folder);
        CombinePath(folder, "OrvaneUIStrings.xml", path);

        OwnedXmlDoc doc;
        xmlNodePtr root = openRoot(doc, path, "UIStrings", errorText);
        if (root == nullptr) {
            complete = false;
            continue;
        }
        for (xmlNodePtr child = root->children; child != nullptr; child = child->next) {
            if (!isElementNamed(child, "String"))
                continue;
            std::string text;
            elementText(text, doc.get(), child);
            OwnedXmlChar id(xmlGetProp(child, reinterpret_cast<const xmlChar*>("id")));
            if (id.value == nullptr) {
                errorText += parseErrorPrefix(path) + ": <String> missing id property\n";
                complete = false;
                continue;
            }
            strings[id.str()] = text;
        }
    }
    return complete;
}

bool VellConfig::loadProductVersions()
{
    std::string path;
    CombinePath(webStringsDir, "ProductVersions.xml", path);
    OwnedXmlDoc doc;
    xmlNodePtr root = openRoot(doc, path, "ProductVersions", errorText);
    if (root == nullptr)
        return false;
    for (xmlNodePtr product = root->children; product != nullptr; product = product->next) {
        if (!isElementNamed(product, "Product"))
            continue;
        ProductVersion version;
        for (xmlNodePtr field = product->children; field != nullptr; field = field->next) {
            if (isElementNamed(field, "Prefix"))
                elementText(version.Prefix, doc.get(), field);
            else if (isElementNamed(field, "BurninDate"))
                elementText(version.BurninDate, doc.get(), field);
            else if (isElementNamed(field, "FriendlyVersion"))
                elementText(version.FriendlyVersion, doc.get(), field);
        }
        productVersions.push_back(version);
    }
    return true;
}

std::string VellConfig::getUiString(const std::string& locale, const std::string& id) const
{
    auto language = uiStrings.find(locale);
    if (language == uiStrings.end())
        return std::string();
    auto text = language->second.find(id);
    return text == language->second.end() ? std::string() : text->second;
}

// The friendly version of the product prefix burnt in on date, or of the
// latest burn-in before it; date itself when none is that old. Dates compare
// as bytes, a shorter text first when it is the start of the other.
bool VellConfig::getProductVersion(const std::string& prefix, const std::string& date, std::string& version) const
{
    version = date;
    std::string best;
    for (const ProductVersion& product : productVersions) {
        if (product.Prefix != prefix)
            continue;
        int order = date.compare(product.BurninDate);
        if (order == 0) {
            version = product.FriendlyVersion;
            return true;
        }
        if (order > 0 && best.compare(product.BurninDate) < 0) {
            best = product.BurninDate;
            version = product.FriendlyVersion;
        }
    }
    return false;
}
