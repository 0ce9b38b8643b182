// The service configuration file (TamselServiceConfig.xml): the input is
// the file; its first byte picks the renewal option saved into it, the rest
// is the file's bytes. Properties: no reader throws; a reading that fails
// says why; saving the option either fails with a reason or leaves a file
// whose option reads back as saved and whose settings read as before.
#include <apr_general.h>

#include <string>

#include "Vell/VellConfig.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ScratchFiles.h"

namespace {

// Reads the settings of the file at path into a fresh configuration: the
// result, and the configuration in text for comparisons (secrets included:
// this text never leaves the process unless a check fails on it, and the
// inputs are the fuzzer's own).
bool readSettings(const std::string& path, std::string& settings) {
    VellConfig config;
    config.serviceConfigPath = path;
    const bool read = fuzz::noThrow("readServiceConfig", [&] { return config.readServiceConfig(); });
    if (!read) fuzz::require(!config.errorText.empty(), "readServiceConfig failed without a reason");
    settings.clear();
    for (const std::string* field :
         {&config.Locale, &config.CloudRegistrationServerPort, &config.CloudTrustServerPort,
          &config.CloudCoreServerPort, &config.CloudPrivateKey, &config.CloudServiceName,
          &config.BackOfficeServerPort, &config.BackOfficeUrl, &config.BackOfficeRenewalUrl, &config.Proxy,
          &config.CipherSuites, &config.SignatureAlgorithms, &config.ZYRUploadServer, &config.APIKey}) {
        settings += *field + '\n';
    }
    for (int64_t number : {int64_t(config.CloudCreateNewKeyOnRegister), int64_t(config.TimeLimit),
                           int64_t(config.ZYRTimeWindowSeconds), int64_t(config.UsageBasedBillingScramble),
                           int64_t(config.LogLevel), int64_t(config.SecondsPerDay)}) {
        settings += std::to_string(number) + '\n';
    }
    settings += config.errorText;
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bool started = apr_initialize() == APR_SUCCESS;
    fuzz::require(started, "apr_initialize failed");
    fuzz::quietLibxml();
    const std::string native = fuzz::scratchPath("TamselServiceConfig.xml");
    fuzz::writeScratchFile(native, reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = fuzz::windowsForm(native);

    std::string before;
    const bool readBefore = readSettings(path, before);

    VellConfig config;
    config.serviceConfigPath = path;
    std::string errors;
    const bool options = fuzz::noThrow("readServiceOptions", [&] { return config.readServiceOptions(errors); });
    if (!options) fuzz::require(!errors.empty(), "readServiceOptions failed without a reason");
    errors.clear();
    fuzz::noThrow("readQoRenewalOption", [&] { return config.readQoRenewalOption(errors); });

    const int option = data[0] % 3;
    errors.clear();
    const int saved = fuzz::noThrow("saveQoRenewalOption", [&] { return config.saveQoRenewalOption(option, errors); });
    fuzz::require(saved == 0 || saved == 1, "saveQoRenewalOption returned " + std::to_string(saved));
    if (saved == 1) {
        fuzz::require(!errors.empty(), "saveQoRenewalOption failed without a reason");
        return 0;
    }
    errors.clear();
    const int readBack = fuzz::noThrow("readQoRenewalOption", [&] { return config.readQoRenewalOption(errors); });
    fuzz::require(readBack == option && errors.empty(), "a saved renewal option does not read back: " + errors,
                  std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    std::string after;
    const bool readAfter = readSettings(path, after);
    fuzz::require(readAfter == readBefore && after == before, "saving the renewal option changed the settings read",
                  "before:\n" + before + "\nafter:\n" + after);
    return 0;
}
