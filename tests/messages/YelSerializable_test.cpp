#include "messages/YelSerializable.h"

#include <memory>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "messages/ParsedXml.h"

namespace {

TEST(YelRetCodeResult, WritesTheCodesName) {
    YelRetCodeResult result;
    EXPECT_EQ(result.toXML(), "<YelRetCode>YEL_SUCCESS</YelRetCode>");
    result.retCode = ERROR_DATA_MIGRATION_INPROGRESS;
    EXPECT_EQ(result.toXML(), "<YelRetCode>ERROR_DATA_MIGRATION_INPROGRESS</YelRetCode>");
    result.retCode = static_cast<YEL_RET_CODE>(76);
    EXPECT_EQ(result.toXML(), "<YelRetCode></YelRetCode>");
}

TEST(YelRetCodeResult, EveryCodeReadsBackAsWritten) {
    for (int value = 0; value <= 75; ++value) {
        SCOPED_TRACE(value);
        YelRetCodeResult written;
        written.retCode = static_cast<YEL_RET_CODE>(value);
        ParsedXml xml(written.toXML());
        YelRetCodeResult read;
        std::string error = "stale";
        EXPECT_EQ(read.fromXML(xml.doc, xml.root(), error), 0);
        EXPECT_EQ(error, "");
        EXPECT_EQ(read.retCode, value);
    }
}

TEST(YelRetCodeResult, Reading) {
    struct Row {
        const char* label;
        const char* xml;
        int result;
        YEL_RET_CODE retCode;
        const char* error;
    } rows[] = {
        {"good name", "<YelRetCode>ERROR_YEL_BAD_XML</YelRetCode>", 0, ERROR_YEL_BAD_XML, ""},
        {"trimmed", "<YelRetCode>\n  ERROR_YEL_LS_BUSY\n</YelRetCode>", 0, ERROR_YEL_LS_BUSY, ""},
        {"unknown name", "<YelRetCode>NOT_A_CODE</YelRetCode>", 1, ERROR_YEL_BAD_XML,
         "unrecognized <YelRetCode>: NOT_A_CODE"},
        {"other case", "<YelRetCode>yel_success</YelRetCode>", 1, ERROR_YEL_BAD_XML,
         "unrecognized <YelRetCode>: yel_success"},
        {"empty", "<YelRetCode/>", 1, ERROR_YEL_BAD_XML, "unrecognized <YelRetCode>: "},
        // The code is reset before the root is checked.
        {"wrong root", "<result>YEL_SUCCESS</result>", 1, YEL_SUCCESS, "Unexpected top node: result"},
        {"document type declared",
         "<!DOCTYPE YelRetCode [<!ENTITY c \"ERROR_YEL_BAD_XML\">]><YelRetCode>&c;</YelRetCode>", 1, YEL_SUCCESS,
         "DOCTYPE not accepted: YelRetCode"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ParsedXml xml(row.xml);
        YelRetCodeResult result;
        result.retCode = ERROR_YEL_EXCEPTION;
        result.code = "kept";
        std::string error = "stale";
        EXPECT_EQ(result.fromXML(xml.doc, xml.root(), error), row.result);
        EXPECT_EQ(result.retCode, row.retCode);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(result.code, "kept");
    }
}

TEST(YelRetCodeResult, ClearResetsOnlyTheCode) {
    YelRetCodeResult result;
    result.retCode = ERROR_YEL_INIT;
    result.code = "text";
    result.clear();
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    EXPECT_EQ(result.code, "text");
    EXPECT_EQ(result.marker, 7);
}

TEST(YelResult, WritesAndReadsItsCode) {
    YelResult result;
    EXPECT_EQ(result.marker, 7);
    result.code = "E1";
    EXPECT_EQ(result.toXML(), "<result><code>E1</code></result>");
    result.code = "a<b";
    EXPECT_EQ(result.toXML(), "<result><code>a&lt;b</code></result>");

    struct Row {
        const char* label;
        const char* xml;
        int result;
        const char* code;
        const char* error;
    } rows[] = {
        {"two codes, the second wins", "<result><code>1</code><x/><code> 2 </code></result>", 0, "2", ""},
        {"no code keeps the old one", "<result><other>1</other></result>", 0, "old", ""},
        {"wrong root", "<YelRetCode>x</YelRetCode>", 1, "old", "Unexpected top node: YelRetCode"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ParsedXml xml(row.xml);
        YelResult read;
        read.code = "old";
        std::string error;
        EXPECT_EQ(read.fromXML(xml.doc, xml.root(), error), row.result);
        EXPECT_EQ(read.code, row.code);
        EXPECT_EQ(error, row.error);
    }
}

// A message deleted through its base pointer runs its own destructor.
class CountedMessage : public YelRequest {
public:
    explicit CountedMessage(int& destroyed) : YelRequest(YEL_REQUEST_LOGOUT), destroyed_(destroyed) {}
    ~CountedMessage() override { ++destroyed_; }
    void clear() override {}
    std::string toXML() const override { return "<m/>"; }
    int fromXML(xmlDocPtr, xmlNodePtr, std::string&) override { return 0; }

private:
    int& destroyed_;
};

TEST(YelSerializable, DeletedThroughTheBase) {
    static_assert(std::has_virtual_destructor_v<YelSerializable>);
    int destroyed = 0;
    std::unique_ptr<YelSerializable> message = std::make_unique<CountedMessage>(destroyed);
    EXPECT_EQ(static_cast<YelRequest&>(*message).requestType, YEL_REQUEST_LOGOUT);
    message.reset();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
