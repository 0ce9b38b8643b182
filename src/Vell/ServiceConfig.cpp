// The service configuration file "TamselServiceConfig.xml": the settings of
// the licensing web services, and the renewal and sampling options that the
// web services change.
#include <apr_errno.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstdio>
#include <cstring>

#include "Vell/ConfigNumbers.h"
#include "Vell/OwnedXmlDoc.h"
#include "Vell/VellConfig.h"
#include "common/TextUtils.h"
#include "common/VellAprUtils.h"
#include "common/XmlDocument.h"
#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/YelEnums.h"
#include "platform/FileSystem.h"
#include "platform/TrustedWalk.h"
#include "platform/VisibleText.h"

namespace {

const char* const kRenewalElement = "QoRenewalConfigOptions";
const char* const kSamplingElement = "LumbraConfiguration";

bool isSupportedLocale(const std::string& locale)
{
    return locale == "EN" || locale == "ZH-CN" || locale == "FR" || locale == "DE" || locale == "JA" ||
           locale == "ES";
}

// The word that libxml2's own messages put before the level for the parts of
// it that reading a file can reach.
const char* errorDomainWord(int domain)
{
    switch (domain) {
    case XML_FROM_PARSER: return "parser ";
    case XML_FROM_NAMESPACE: return "namespace ";
    case XML_FROM_DTD: return "validity ";
    case XML_FROM_MEMORY: return "memory ";
    case XML_FROM_IO: return "I/O ";
    case XML_FROM_I18N: return "encoding ";
    case XML_FROM_BUFFER: return "internal buffer ";
    case XML_FROM_URI: return "URI ";
    default: return "";
    }
}

// Writes a libxml2 message to standard error as libxml2 writes its first
// line ("<file>:<line>: parser error : <message>"), without the excerpt of
// the source line and the caret that libxml2 adds below it. The file's name
// (from the registry) and the message (which may quote it) are text from
// outside: the whole message is one line, shown as the log shows such text,
// so a line break of libxml2's own inside a message shows as "\n" too.
void writeMessageWithoutExcerpt(void*, xmlErrorPtr error)
{
    if (error == nullptr)
        return;
    std::string line;
    if (error->file != nullptr)
        AppendFormat(line, "%s:%d: ", error->file, error->line);
    else if (error->line != 0 && error->domain == XML_FROM_PARSER)
        AppendFormat(line, "Entity: line %d: ", error->line);
    const xmlNode* node = static_cast<const xmlNode*>(error->node);
    if (node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr)
        AppendFormat(line, "element %s: ", reinterpret_cast<const char*>(node->name));
    line += errorDomainWord(error->domain);
    line += error->level == XML_ERR_WARNING ? "warning : " : error->level == XML_ERR_NONE ? ": " : "error : ";
    line += error->message != nullptr ? error->message : "out of memory error";
    if (line.back() == '\n')
        line.pop_back();
    std::fputs((WithVisibleControls(line) + '\n').c_str(), stderr);
}

// The service configuration file holds CloudPrivateKey and APIKey. libxml2's
// own report of a malformed file quotes the offending source line, which may
// hold either; while this object lives the calling thread's libxml2 messages
// leave that quote out. The handler in place before is put back afterwards.
class MessagesWithoutExcerpt {
public:
    MessagesWithoutExcerpt() : savedHandler(xmlStructuredError), savedContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(nullptr, writeMessageWithoutExcerpt);
    }
    ~MessagesWithoutExcerpt() { xmlSetStructuredErrorFunc(savedContext, savedHandler); }
    MessagesWithoutExcerpt(const MessagesWithoutExcerpt&) = delete;
    MessagesWithoutExcerpt& operator=(const MessagesWithoutExcerpt&) = delete;

private:
    xmlStructuredErrorFunc savedHandler;
    void* savedContext;
};

// The service configuration at path into doc, as readXmlFile reads it. No
// document throws 1000.
void parseServiceConfig(xml::XmlDocument& doc, const std::string& path)
{
    doc.doc = readXmlFile(path, 0);
    if (doc.doc == nullptr)
        throw xml::XmlException(xml::ErrParse);
}

// Parses the file at path as readXmlFile would, into doc, from the very file
// that a save will then replace: identity says which file that was. A file
// that cannot be read that way (a link of an untrusted user at its name, no
// regular file) is no document.
void parseForReplacing(xml::XmlDocument& doc, const std::string& path, FileIdentity& identity)
{
    std::string contents;
    if (ReadFileToReplace(path, contents, identity) != 0)
        throw xml::XmlException(xml::ErrParse);
    xmlDocPtr parsed = parseXmlFileBytes(contents, NativePath(path), 0);
    if (parsed == nullptr)
        throw xml::XmlException(xml::ErrParse);
    doc.doc = parsed;
}

// The document is written in UTF-8 whatever encoding its declaration named,
// and the declaration says so: libxml2 would write it in the declared one,
// and a file written in UTF-7 is read by no reader.
void writeInUtf8(xmlDocPtr doc)
{
    if (doc->encoding == nullptr)
        return;
    xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
}

}  // namespace

bool VellConfig::readServiceConfig()
{
    MessagesWithoutExcerpt quiet;
    const std::string prefix = parseErrorPrefix(serviceConfigPath);
    OwnedXmlDoc doc;
    xmlNodePtr root = parseRoot(doc, serviceConfigPath, "Configurations", errorText);
    if (root == nullptr)
        return false;

    for (xmlNodePtr child = root->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const std::string name = reinterpret_cast<const char*>(child->name);
        std::string value;
        elementText(value, doc.get(), child);

        if (name == "Locale") {
            ToUpperInPlace(value);
            if (!isSupportedLocale(value)) {
                errorText += prefix + ": unsupported locale " + WithVisibleControls(value);
                return false;
            }
            Locale = value;
        } else if (name == "CloudRegistrationServerPort") {
            CloudRegistrationServerPort = value;
        } else if (name == "CloudTrustServerPort") {
            CloudTrustServerPort = value;
        } else if (name == "CloudCoreServerPort") {
            CloudCoreServerPort = value;
        } else if (name == "CloudCreateNewKeyOnRegister") {
            bool failed = false;
            CloudCreateNewKeyOnRegister = parseBool(value, failed);
            if (failed) {
                CloudCreateNewKeyOnRegister = false;
                AppendFormat(errorText, "%s: Unknown bool value for %s : %s", prefix.c_str(), name.c_str(),
                             WithVisibleControls(value).c_str());
                return false;
            }
        } else if (name == "CloudPrivateKey") {
            CloudPrivateKey = value;
        } else if (name == "CloudServiceName") {
            CloudServiceName = value;
        } else if (name == "BackOfficeServerPort") {
            BackOfficeServerPort = value;
        } else if (name == "BackOfficeUrl") {
            BackOfficeUrl = value;
        } else if (name == "BackOfficeRenewalUrl") {
            BackOfficeRenewalUrl = value;
        } else if (name == "Proxy") {
            Proxy = value;
        } else if (name == "CipherSuites") {
            CipherSuites = value;
        } else if (name == "SignatureAlgorithms") {
            SignatureAlgorithms = value;
        } else if (name == "TimeLimit") {
            if (!config_numbers::readUInt32(value, TimeLimit)) {
                TimeLimit = 60;
                errorText += prefix + ": TimeLimit not an unsigned int";
                return false;
            }
        } else if (name == "ZYRUploadServer") {
            ZYRUploadServer = value;
        } else if (name == "ZYRTimeWindowSeconds") {
            if (!config_numbers::readUInt32(value, ZYRTimeWindowSeconds)) {
                errorText += prefix + ": ZYRTimeWindowSeconds not an unsigned int";
                return false;
            }
        } else if (name == "UsageBasedBillingScramble") {
            if (!config_numbers::readUInt32(value, UsageBasedBillingScramble)) {
                errorText += prefix + ": UsageBasedBillingScramble not an unsigned int";
                return false;
            }
        } else if (name == "LogLevel") {
            if (!config_numbers::readInt32(value, LogLevel)) {
                errorText += prefix + ": Loglevel not an int";
                return false;
            }
        } else if (name == "APIKey") {
            APIKey = value;
        } else if (name == "SecondsPerDay") {
            if (!config_numbers::readUInt32(value, SecondsPerDay)) {
                errorText += prefix + ": SecondsPerDay not an unsigned int";
                return false;
            }
        }
    }
    return true;
}

int VellConfig::saveQoRenewalOption(int option, std::string& errors)
{
    MessagesWithoutExcerpt quiet;
    try {
        xml::XmlDocument doc;
        FileIdentity parsedFile;
        parseForReplacing(doc, serviceConfigPath, parsedFile);
        xml::XmlNode root = doc.GetRoot();
        xml::XmlNode element = root.FindChild(kRenewalElement);
        if (element.IsEmpty())
            element = root.AddChild(kRenewalElement, nullptr);
        if (element.IsEmpty())
            throw xml::XmlException(xml::ErrUndefined);
        element.SetText(renewalOptionName(option));

        writeInUtf8(doc.doc);
        xmlChar* bytes = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc.doc, &bytes, &size);
        OwnedXmlChar text(bytes);
        apr_status_t status = APR_ENOMEM;
        if (text.value != nullptr && size >= 0) {
            const int replaced = ReplaceReadFile(serviceConfigPath, parsedFile,
                                                 reinterpret_cast<const char*>(text.value), static_cast<size_t>(size));
            // Another file at the name now than the one read: what was read
            // is no configuration of that name any more.
            if (replaced == REPLACE_FILE_CHANGED)
                throw xml::XmlException(xml::ErrParse);
            status = replaced == 0 ? APR_SUCCESS : APR_FROM_OS_ERROR(replaced);
        }
        if (status != APR_SUCCESS) {
            AppendFormat(errors, "Failed to write dmrConfig {%s}: %s", WithVisibleControls(serviceConfigPath).c_str(),
                         aprErrorText(status).c_str());
            return 1;
        }
        return 0;
    } catch (const xml::XmlException& e) {
        AppendFormat(errors, "Failed to read dmrConfig : %s", e.GetText());
        return 1;
    }
}

int VellConfig::readQoRenewalOption(std::string& errors)
{
    MessagesWithoutExcerpt quiet;
    try {
        xml::XmlDocument doc;
        parseServiceConfig(doc, serviceConfigPath);
        xml::XmlNode element = doc.GetRoot().FindChild(kRenewalElement);
        if (element.IsEmpty())
            return 0;
        std::string text = element.GetText();
        bool failed = false;
        int value = parseRenewalOption(text, failed);
        if (failed) {
            AppendFormat(errors, "Unknown value for %s : %s", kRenewalElement, WithVisibleControls(text).c_str());
            return 0;
        }
        return value;
    } catch (const xml::XmlException& e) {
        AppendFormat(errors, "Failed to read dmrConfig : %s", e.GetText());
        return 0;
    }
}

bool VellConfig::readServiceOptions(std::string& errors)
{
    MessagesWithoutExcerpt quiet;
    try {
        xml::XmlDocument doc;
        parseServiceConfig(doc, serviceConfigPath);
        xml::XmlNode root = doc.GetRoot();

        xml::XmlNode renewal = root.FindChild(kRenewalElement);
        if (!renewal.IsEmpty()) {
            std::string text = renewal.GetText();
            bool failed = false;
            QoRenewalConfigOptions = parseRenewalOption(text, failed);
            if (failed) {
                AppendFormat(errors, "Unknown value for %s : %s", kRenewalElement, WithVisibleControls(text).c_str());
                return false;
            }
        }

        xml::XmlNode sampling = root.FindChild(kSamplingElement);
        if (!sampling.IsEmpty()) {
            xml::XmlNode period = sampling.FindChild("SamplingPeriod");
            if (!period.IsEmpty()) {
                std::string text = period.GetText();
                bool failed = false;
                SamplingPeriod = parseInt(text, failed);
                if (failed) {
                    AppendFormat(errors, "Unknown int value for %s : %s", "SamplingPeriod", WithVisibleControls(text).c_str());
                    return false;
                }
            }
            xml::XmlNode retention = sampling.FindChild("RetentionTime");
            if (!retention.IsEmpty()) {
                std::string text = retention.GetText();
                bool failed = false;
                RetentionTime = parseInt(text, failed);
                if (failed) {
                    AppendFormat(errors, "Unknown int value for %s : %s", "RetentionTime", WithVisibleControls(text).c_str());
                    return false;
                }
            }
            xml::XmlNode enabled = sampling.FindChild("Enabled");
            if (!enabled.IsEmpty()) {
                std::string text = enabled.GetText();
                bool failed = false;
                Enabled = parseBool(text, failed);
                if (failed) {
                    AppendFormat(errors, "Unknown bool value for %s : %s", "Enabled", WithVisibleControls(text).c_str());
                    return false;
                }
            }
        }
        return true;
    } catch (const xml::XmlException& e) {
        AppendFormat(errors, "Failed to read dmrConfig : %s", e.GetText());
        return false;
    }
}
