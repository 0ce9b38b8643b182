// The user-interface strings and the product versions: the input is the
// file; its first byte says which (even: every language's
// OrvaneUIStrings.xml, odd: ProductVersions.xml). Properties: the loaders
// throw nothing, a loader's result is true exactly when it reported no
// problem, and every loaded product version is found by its own prefix and
// date.
#include <apr_general.h>

#include <string>

#include "Vell/VellConfig.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ScratchFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bool started = apr_initialize() == APR_SUCCESS;
    fuzz::require(started, "apr_initialize failed");
    fuzz::quietLibxml();
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::string strings = fuzz::scratchPath("strings");

    VellConfig config;
    config.webStringsDir = fuzz::windowsForm(strings);
    if (data[0] % 2 == 0) {
        for (const char* folder : {"de", "en", "es", "fr", "ja", "zh-CN"})
            fuzz::writeScratchFile(strings + "/" + folder + "/OrvaneUIStrings.xml", bytes, size - 1);
        const bool loaded = fuzz::noThrow("loadUiStrings", [&] { return config.loadUiStrings(); });
        fuzz::require(loaded == config.errorText.empty(), "loadUiStrings' result and its report disagree",
                      config.errorText);
        fuzz::require(config.uiStrings.size() == 6, "loadUiStrings does not give every language its map");
        for (const auto& language : config.uiStrings) {
            for (const auto& entry : language.second)
                fuzz::require(config.getUiString(language.first, entry.first) == entry.second,
                              "a loaded string is not found by its id", entry.first);
        }
    } else {
        fuzz::writeScratchFile(strings + "/ProductVersions.xml", bytes, size - 1);
        const bool loaded = fuzz::noThrow("loadProductVersions", [&] { return config.loadProductVersions(); });
        fuzz::require(loaded == config.errorText.empty(), "loadProductVersions' result and its report disagree",
                      config.errorText);
        for (const ProductVersion& product : config.productVersions) {
            std::string version;
            fuzz::require(config.getProductVersion(product.Prefix, product.BurninDate, version),
                          "a loaded product version is not found by its prefix and date", product.Prefix);
        }
    }
    return 0;
}
