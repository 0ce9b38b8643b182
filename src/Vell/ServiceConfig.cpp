// The service configuration file "TamselServiceConfig.xml": the settings of
// the licensing web services, and the renewal and sampling options that the
// web services change.
#include <apr_file_info.h>
#include <apr_file_io.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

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

// Writes bytes to path through a new file beside it that is then renamed into
// place, so that the file is either the old or the new one, never a
// truncated one. The new file gets the old one's permission bits.
apr_status_t replaceFile(const std::string& path, const char* bytes, apr_size_t size, apr_pool_t* pool)
{
    std::string native = NativePath(path);
    apr_fileperms_t permissions = APR_FPROT_OS_DEFAULT;
    apr_finfo_t info;
    if (apr_stat(&info, native.c_str(), APR_FINFO_PROT, pool) == APR_SUCCESS)
        permissions = info.protection;

    std::string temporary = native + "." + RandomId() + ".tmp";
    apr_file_t* file = nullptr;
    apr_status_t status =
        apr_file_open(&file, temporary.c_str(), APR_FOPEN_WRITE | APR_FOPEN_CREATE | APR_FOPEN_EXCL | APR_FOPEN_BINARY,
                      permissions, pool);
    if (status != APR_SUCCESS)
        return status;
    apr_size_t written = 0;
    status = apr_file_write_full(file, bytes, size, &written);
    if (status == APR_SUCCESS)
        status = apr_file_sync(file);
    apr_status_t closed = apr_file_close(file);
    if (status == APR_SUCCESS)
        status = closed;
    // The creation mask may have narrowed the bits.
    if (status == APR_SUCCESS && permissions != APR_FPROT_OS_DEFAULT) {
        apr_status_t set = apr_file_perms_set(temporary.c_str(), permissions);
        if (set != APR_SUCCESS && !APR_STATUS_IS_ENOTIMPL(set) && set != APR_INCOMPLETE)
            status = set;
    }
    if (status == APR_SUCCESS)
        status = apr_file_rename(temporary.c_str(), native.c_str(), pool);
    if (status != APR_SUCCESS)
        apr_file_remove(temporary.c_str(), pool);
    return status;
}

}  // namespace

bool VellConfig::readServiceConfig()
{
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

        xmlChar* bytes = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc.doc, &bytes, &size);
        OwnedXmlChar text(bytes);
        apr_status_t status =
            text.value == nullptr || size < 0
                ? APR_ENOMEM
                : replaceFile(serviceConfigPath, reinterpret_cast<const char*>(text.value),
                              static_cast<apr_size_t>(size), getPool());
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
