// The bases of every message of the licensing web-service library, and the
// two result classes of the core.
//
// A message renders itself as one XML element (toXML, built with XmlWriter)
// and reads itself back from an element of a document that libxml2 has
// parsed (fromXML, built with the reader conventions of XmlFields.h).
// fromXML returns 0 on success and 1 with the reason in error; error is
// replaced, never appended to, and a read that fails part way leaves the
// fields read before it and the failing field's failure value.
#pragma once

#include <cstdint>
#include <string>

#include <libxml/tree.h>

#include "messages/YelEnums.h"

class YelSerializable {
public:
    YelSerializable() = default;
    YelSerializable(const YelSerializable&) = default;
    YelSerializable& operator=(const YelSerializable&) = default;
    // Messages are owned and deleted through base pointers (the request
    // factory hands them out so).
    virtual ~YelSerializable() = default;

    // Every field back to its value after construction.
    virtual void clear() = 0;
    // The message as one XML element.
    virtual std::string toXML() const = 0;
    // Reads the message from the element node of doc: 0, or 1 with error set.
    virtual int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) = 0;
};

// A request: a message with the YEL_REQUEST_TYPE id of its class, fixed by
// the class's constructor (clear leaves it alone).
class YelRequest : public YelSerializable {
public:
    explicit YelRequest(int32_t requestType) : requestType(requestType) {}

    int32_t requestType;
};

// "<result><code>...</code></result>".
class YelResult : public YelSerializable {
public:
    YelResult() = default;

    // Empties code.
    void clear() override;
    std::string toXML() const override;
    // Root "result"; every "code" child sets code (the last one wins). Nothing
    // is reset first: without a "code" child, code keeps its value.
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    int32_t marker = 7;  // set once and never read
    std::string code;
};

// "<YelRetCode>name</YelRetCode>": a return code written by its name.
class YelRetCodeResult : public YelResult {
public:
    YelRetCodeResult() = default;

    // Resets retCode to YEL_SUCCESS; code is left alone.
    void clear() override;
    // A value without a name gives an empty element.
    std::string toXML() const override;
    // retCode is reset before anything is checked. An unrecognised name
    // leaves ERROR_YEL_BAD_XML and fails with "unrecognized <YelRetCode>: ".
    int fromXML(xmlDocPtr doc, xmlNodePtr node, std::string& error) override;

    YEL_RET_CODE retCode = YEL_SUCCESS;
};
