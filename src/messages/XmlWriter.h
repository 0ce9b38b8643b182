// Builds a message's XML text, element by element, in the order of the
// message's template. Every value passes through here escaped (text),
// inside a CDATA section that cannot be ended early and keeps its CRs
// (cdata), or in a fixed number form, so the output is well-formed whatever
// the values hold and a value cannot inject markup. For values without
// markup characters or CR the bytes are exactly those of a printf template
// such as
// "<%s><userName><![CDATA[%s]]></userName><privileges>%s</privileges></%s>":
//
//     XmlWriter xml;
//     xml.open(root)
//         .cdata("userName", user.userName)
//         .text("privileges", roleName(user.privileges))
//         .time("addedDate", user.addedDate)
//         .close();
//     return xml.str();
//
// markup() is the one way in for text that is not escaped: an element that
// another writer (a nested record's toXML) has already produced.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/WinTypes.h"

// One attribute of a start tag; the value is escaped when written.
struct XmlAttribute {
    std::string_view name;
    std::string value;
};

class XmlWriter {
public:
    // "<name>" (with ' name="value"' for each attribute); close() ends it.
    XmlWriter& open(std::string_view name);
    XmlWriter& open(std::string_view name, std::initializer_list<XmlAttribute> attributes);
    // "</name>" of the innermost element still open; nothing when none is.
    XmlWriter& close();

    // "<name/>", with attributes.
    XmlWriter& empty(std::string_view name);
    XmlWriter& empty(std::string_view name, std::initializer_list<XmlAttribute> attributes);

    // "<name>" value "</name>" with the value escaped (escapeXmlText). Also
    // the form for enumeration names and other fixed texts.
    XmlWriter& text(std::string_view name, const std::string& value);
    // The value in a CDATA section (cdataSection).
    XmlWriter& cdata(std::string_view name, const std::string& value);
    // The value as cdataIfNeeded gives it: plain, or in CDATA when it holds
    // '<', '>', '&' or CR.
    XmlWriter& cdataIfNeeded(std::string_view name, const std::string& value);

    // Numbers in the form their type has in every message: 32-bit signed
    // "%d", 16-bit unsigned (ports) "%hu", 64-bit counts and times in seconds
    // "%llu". Other types do not compile: convert to the field's form first.
    XmlWriter& number(std::string_view name, int32_t value);
    XmlWriter& number(std::string_view name, uint16_t value);
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && sizeof(T) == 8>>
    XmlWriter& number(std::string_view name, T value) {
        return unsigned64(name, static_cast<unsigned long long>(value));
    }
    XmlWriter& number(std::string_view name, bool value) = delete;  // use boolean()

    // "true" or "false".
    XmlWriter& boolean(std::string_view name, bool value);
    // formatIsoDateTime of the seconds (empty for a time it cannot write).
    XmlWriter& time(std::string_view name, __time64_t seconds);

    // Inserted unchanged: markup that another writer produced.
    XmlWriter& markup(const std::string& xml);

    const std::string& str() const { return out_; }

private:
    XmlWriter& unsigned64(std::string_view name, unsigned long long value);
    XmlWriter& element(std::string_view name, const std::string& content);
    void startTag(std::string_view name, std::initializer_list<XmlAttribute> attributes);

    std::string out_;
    std::vector<std::string> open_;
};
