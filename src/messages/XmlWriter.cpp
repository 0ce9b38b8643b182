#include "messages/XmlWriter.h"

#include "common/TextUtils.h"
#include "messages/ValueParsers.h"
#include "messages/XmlFields.h"
#include "messages/YelEnums.h"

void XmlWriter::startTag(std::string_view name, std::initializer_list<XmlAttribute> attributes) {
    out_ += '<';
    out_ += name;
    for (const XmlAttribute& attribute : attributes) {
        out_ += ' ';
        out_ += attribute.name;
        out_ += "=\"";
        out_ += escapeXmlText(attribute.value);
        out_ += '"';
    }
}

XmlWriter& XmlWriter::open(std::string_view name) { return open(name, {}); }

XmlWriter& XmlWriter::open(std::string_view name, std::initializer_list<XmlAttribute> attributes) {
    startTag(name, attributes);
    out_ += '>';
    open_.emplace_back(name);
    return *this;
}

XmlWriter& XmlWriter::close() {
    if (!open_.empty()) {
        out_ += "</";
        out_ += open_.back();
        out_ += '>';
        open_.pop_back();
    }
    return *this;
}

XmlWriter& XmlWriter::empty(std::string_view name) { return empty(name, {}); }

XmlWriter& XmlWriter::empty(std::string_view name, std::initializer_list<XmlAttribute> attributes) {
    startTag(name, attributes);
    out_ += "/>";
    return *this;
}

XmlWriter& XmlWriter::element(std::string_view name, const std::string& content) {
    out_ += '<';
    out_ += name;
    out_ += '>';
    out_ += content;
    out_ += "</";
    out_ += name;
    out_ += '>';
    return *this;
}

XmlWriter& XmlWriter::text(std::string_view name, const std::string& value) {
    return element(name, escapeXmlText(value));
}

XmlWriter& XmlWriter::cdata(std::string_view name, const std::string& value) {
    return element(name, cdataSection(value));
}

XmlWriter& XmlWriter::cdataIfNeeded(std::string_view name, const std::string& value) {
    return element(name, ::cdataIfNeeded(value));
}

XmlWriter& XmlWriter::number(std::string_view name, int32_t value) {
    std::string digits;
    AppendFormat(digits, "%d", value);
    return element(name, digits);
}

XmlWriter& XmlWriter::number(std::string_view name, uint16_t value) {
    std::string digits;
    AppendFormat(digits, "%hu", value);
    return element(name, digits);
}

XmlWriter& XmlWriter::unsigned64(std::string_view name, unsigned long long value) {
    std::string digits;
    AppendFormat(digits, "%llu", value);
    return element(name, digits);
}

XmlWriter& XmlWriter::boolean(std::string_view name, bool value) {
    return element(name, boolName(value));
}

XmlWriter& XmlWriter::time(std::string_view name, __time64_t seconds) {
    return element(name, formatIsoDateTime(seconds));
}

XmlWriter& XmlWriter::markup(const std::string& xml) {
    out_ += xml;
    return *this;
}
