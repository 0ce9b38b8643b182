// The value parsers of the message core and the name tables' reverse
// lookups. The first input byte picks the parser, the rest is its text.
// Properties: no parser throws; a parser that reports success gives a value
// whose name (or rendering) is the text again, or a text that parses to the
// same value; the time formats read back as the instant they render.
#include <cstring>
#include <string>

#include "common/TextUtils.h"
#include "fuzz/FuzzSupport.h"
#include "messages/ValueParsers.h"
#include "messages/YelEnums.h"

namespace {

// A name lookup: parser(text) without an error must give a value whose name is text.
template <typename Parser, typename Namer>
void checkNameLookup(const char* label, const std::string& text, Parser parser, Namer namer) {
    bool error = false;
    const int value = static_cast<int>(parser(text, error));
    if (!error) fuzz::require(text == namer(value), std::string(label) + ": a parsed name is not the value's name", text);
}

template <typename Parse, typename Integer>
void checkInteger(const char* label, const std::string& text, Parse parse, Integer) {
    bool error = false;
    const Integer value = parse(text, error);
    if (error) {
        fuzz::require(value == 0, std::string(label) + ": failure value not 0", text);
        return;
    }
    bool again = false;
    fuzz::require(parse(std::to_string(value), again) == value && !again,
                  std::string(label) + ": the rendering of a parsed number does not parse to it", text);
}

void checkTimes(const std::string& text) {
    bool error = false;
    const __time64_t seconds = parseIsoDateTime(text, error);
    if (!error) {
        const std::string rendered = formatIsoDateTime(seconds);
        fuzz::require(!rendered.empty(), "a parsed time does not render", text);
        bool again = false;
        fuzz::require(parseIsoDateTime(rendered, again) == seconds && !again,
                      "a rendered time does not parse to its instant", text + " -> " + rendered);
        fuzz::require(!formatFileNameDateTime(seconds).empty(), "a parsed time has no file-name form", text);
    } else {
        fuzz::require(seconds == 0, "parseIsoDateTime failure value not 0", text);
    }
    // The text's first eight bytes as an instant.
    __time64_t instant = 0;
    std::memcpy(&instant, text.data(), text.size() < sizeof instant ? text.size() : sizeof instant);
    const std::string rendered = formatIsoDateTime(instant);
    if (!rendered.empty()) {
        bool again = false;
        fuzz::require(parseIsoDateTime(rendered, again) == instant && !again,
                      "a rendered instant does not parse back", rendered);
    }
    formatFileNameDateTime(instant);
    CalendarDate date;
    parseDottedDate(text, date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    bool error = false;
    fuzz::noThrow("value parser", [&] {
        switch (data[0] % 18) {
        case 0: checkNameLookup("parseBool", text, parseBool, [](int v) { return std::string(boolName(v != 0)); }); break;
        case 1: checkInteger("parseInt", text, parseInt, int32_t()); break;
        case 2: checkInteger("parseInt64", text, parseInt64, int64_t()); break;
        case 3: checkInteger("parseLeadingInt", text, parseLeadingInt, int32_t()); break;
        case 4: checkTimes(text); break;
        case 5: checkNameLookup("retCodeFromName", text, retCodeFromName, retCodeName); break;
        case 6: checkNameLookup("roleFromName", text, roleFromName, roleName); break;
        case 7: checkNameLookup("localeFromName", text, localeFromName, localeName); break;
        case 8: checkNameLookup("localeFromShortName", text, localeFromShortName, localeShortName); break;
        case 9: checkNameLookup("usageSourceFromName", text, usageSourceFromName, usageSourceName); break;
        case 10:
            checkNameLookup("notificationPriorityFromName", text, notificationPriorityFromName,
                            notificationPriorityName);
            break;
        case 11: checkNameLookup("ceipOptionFromName", text, ceipOptionFromName, ceipOptionName); break;
        case 12: checkNameLookup("parseRenewalOption", text, parseRenewalOption, renewalOptionName); break;
        case 13: {
            // Compared without regard to case.
            const YEL_ROLE_FILTER value = parseRoleFilter(text, error);
            if (!error)
                fuzz::require(CompareNoCase(text, roleFilterName(value)) == 0, "parseRoleFilter: not the name", text);
            break;
        }
        case 14: checkNameLookup("parseAlertLevel", text, parseAlertLevel, alertLevelName); break;
        case 15: {
            // No error flag: every text that is no model's name gives 3.
            const YEL_LICENSE_MODEL value = licenseModelFromName(text, error);
            if (value != 3) fuzz::require(licenseModelName(value) == text, "licenseModelFromName: not the name", text);
            break;
        }
        case 16: {
            const YEL_LOCALE value = localeFromText(text, error);
            fuzz::require(*localeShortName(value) != '\0', "localeFromText gave no locale", text);
            break;
        }
        default: {
            ParameterMap parameters{{text, {text}}, {"", {}}};
            fuzz::require(firstParameterValue(parameters, text) == text, "firstParameterValue", text);
            break;
        }
        }
        return 0;
    });
    return 0;
}
