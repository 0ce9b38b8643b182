// The service configuration file "TamselServiceConfig.xml": the settings of
// the licensing web services, and the renewal and sampling options that the
// web services change.
#include <apr_file_io.h>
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
// the source line and the caret that libxml2 adds below it.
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
    if (line.back() != '\n')
        line += '\n';
    std::fputs(line.c_str(), stderr);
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

// Writes bytes to path through a new file beside it that then takes its
// place, so that the file is either the old or the new one, never a
// truncated one. A symbolic link is followed: its target gets the new
// contents and the link stays. The new file keeps the old one's permission
// bits, owner and group.
apr_status_t replaceFile(const std::string& path, const char* bytes, apr_size_t size)
{
    const std::string target = FinalFilePath(path);
    const std::string temporary = target + "." + RandomId() + ".tmp";
    const std::string nativeTemporary = NativePath(temporary);
    // apr_file_open allocates in its pool on every call; the configuration's
    // own pool lives as long as the object.
    AprPool pool;
    apr_file_t* file = nullptr;
    // Only the owner may read the new file until it has the old one's bits.
    apr_status_t status = apr_file_open(&file, nativeTemporary.c_str(),
                                        APR_FOPEN_WRITE | APR_FOPEN_CREATE | APR_FOPEN_EXCL | APR_FOPEN_BINARY,
                                        APR_FPROT_UREAD | APR_FPROT_UWRITE, pool.get());
    if (status != APR_SUCCESS)
        return status;
    apr_size_t written = 0;
    status = apr_file_write_full(file, bytes, size, &written);
    if (status == APR_SUCCESS)
        status = apr_file_sync(file);
    apr_status_t closed = apr_file_close(file);
    if (status == APR_SUCCESS)
        status = closed;
    if (status == APR_SUCCESS) {
        const int error = ReplaceFileKeepingAttributes(target, temporary);
        if (error != 0)
            status = APR_FROM_OS_ERROR(error);
    }
    if (status != APR_SUCCESS)
        apr_file_remove(nativeTemporary.c_str(), pool.get());
    return status;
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
                errorText += prefix + ": unsupported locale " + value;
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
                             value.c_str());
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
        doc.ParseFile(serviceConfigPath);
        xml::XmlNode root = doc.GetRoot();
        xml::XmlNode element = root.FindChild(kRenewalElement);
        if (element.IsEmpty())
            element = root.AddChild(kRenewalElement, nullptr);
        if (element.IsEmpty())
            throw xml::XmlException(xml::ErrUndefined);
        element.SetText(renewalOptionName(option));

        // Always UTF-8, declaration included: in the encoding the file
        // declared (UTF-7, say) the saved text could be one that no reader
        // parses any more, and every setting would be lost.
        xmlChar* bytes = nullptr;
        int size = 0;
        xmlDocDumpMemoryEnc(doc.doc, &bytes, &size, "UTF-8");
        OwnedXmlChar text(bytes);
        apr_status_t status =
            text.value == nullptr || size < 0
                ? APR_ENOMEM
                : replaceFile(serviceConfigPath, reinterpret_cast<const char*>(text.value),
                              static_cast<apr_size_t>(size));
        if (status != APR_SUCCESS) {
            AppendFormat(errors, "Failed to write dmrConfig {%s}: %s", serviceConfigPath.c_str(),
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
        doc.ParseFile(serviceConfigPath);
        xml::XmlNode element = doc.GetRoot().FindChild(kRenewalElement);
        if (element.IsEmpty())
            return 0;
        std::string text = element.GetText();
        bool failed = false;
        int value = parseRenewalOption(text, failed);
        if (failed) {
            AppendFormat(errors, "Unknown value for %s : %s", kRenewalElement, text.c_str());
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
        doc.ParseFile(serviceConfigPath);
        xml::XmlNode root = doc.GetRoot();

        xml::XmlNode renewal = root.FindChild(kRenewalElement);
        if (!renewal.IsEmpty()) {
            std::string text = renewal.GetText();
            bool failed = false;
            QoRenewalConfigOptions = parseRenewalOption(text, failed);
            if (failed) {
                AppendFormat(errors, "Unknown value for %s : %s", kRenewalElement, text.c_str());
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
                    AppendFormat(errors, "Unknown int value for %s : %s", "SamplingPeriod", text.c_str());
                    return false;
                }
            }
            xml::XmlNode retention = sampling.FindChild("RetentionTime");
            if (!retention.IsEmpty()) {
                std::string text = retention.GetText();
                bool failed = false;
                RetentionTime = parseInt(text, failed);
                if (failed) {
                    AppendFormat(errors, "Unknown int value for %s : %s", "RetentionTime", text.c_str());
                    return false;
                }
            }
            xml::XmlNode enabled = sampling.FindChild("Enabled");
            if (!enabled.IsEmpty()) {
                std::string text = enabled.GetText();
                bool failed = false;
                Enabled = parseBool(text, failed);
                if (failed) {
                    AppendFormat(errors, "Unknown bool value for %s : %s", "Enabled", text.c_str());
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
