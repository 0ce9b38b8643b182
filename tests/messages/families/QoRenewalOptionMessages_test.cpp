/*
 * Tests the four renewal option messages: the get and set requests and their results.
 * Exact-element rows pin the XML each message writes, including the word used for each option. The
 * round trips cover every named option and carry a non-default return code through. The reader
 * rows pin which texts are accepted, the exact error texts, and what each field holds after a
 * failed read.
 */
#include "messages/families/QoRenewalOptionMessages.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

// clear() does not keep the set option; it restores NOTIFY.
TEST(QoRenewalOptionMessages, ClearResetsTheOptionToNotify) {
    YelSetQoRenewalConfigOptionsRequest set;
    set.Option = YEL_RENEWAL_OPTION_MANUAL;
    set.clear();
    EXPECT_EQ(set.Option, YEL_RENEWAL_OPTION_NOTIFY);
}

// Messages are written without reading, so each row compares the writer's output alone.
TEST(QoRenewalOptionMessages, ExactElements) {
    YelSetQoRenewalConfigOptionsRequest set;
    set.Option = YEL_RENEWAL_OPTION_INSTALL;
    YelSetQoRenewalConfigOptionsRequest outOfRange;
    // 5 lies outside the three named options; the writer falls back to the word Notify.
    outOfRange.Option = static_cast<YEL_RENEWAL_OPTION>(5);
    YelGetQoRenewalConfigOptionResult get;
    // In the written result, the return code comes before the option.
    get.retCode = ERROR_YEL_LS_DOWN;
    get.Option = YEL_RENEWAL_OPTION_MANUAL;
    YelSetQoRenewalConfigOptionResult setResult;
    YelGetQoRenewalConfigOptionsRequest getRequest;

    // The rows hold references, so the messages declared above must outlive the loop.
    struct Row {
        const char* label;
        const YelSerializable& message;
        const char* xml;
    } rows[] = {
        {"get request", getRequest, "<YelGetQoRenewalConfigOptionsRequest/>"},
        {"set request", set,
         "<YelSetQoRenewalConfigOptionsRequest><Option>Install</Option>"
         "</YelSetQoRenewalConfigOptionsRequest>"},
        {"option out of range", outOfRange,
         "<YelSetQoRenewalConfigOptionsRequest><Option>Notify</Option>"
         "</YelSetQoRenewalConfigOptionsRequest>"},
        {"get result", get,
         "<YelGetQoRenewalConfigOptionResult><YelRetCode>ERROR_YEL_LS_DOWN</YelRetCode>"
         "<Option>Manual</Option></YelGetQoRenewalConfigOptionResult>"},
        {"set result", setResult,
         "<YelSetQoRenewalConfigOptionResult><YelRetCode>YEL_SUCCESS</YelRetCode>"
         "</YelSetQoRenewalConfigOptionResult>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.message.toXML(), row.xml);
    }
}

// SCOPED_TRACE prints the enum's value so a failure names the option.
TEST(QoRenewalOptionMessages, EveryOptionRoundTrips) {
    for (YEL_RENEWAL_OPTION option :
         {YEL_RENEWAL_OPTION_NOTIFY, YEL_RENEWAL_OPTION_INSTALL, YEL_RENEWAL_OPTION_MANUAL}) {
        SCOPED_TRACE(option);
        YelSetQoRenewalConfigOptionsRequest request;
        request.Option = option;
        YelGetQoRenewalConfigOptionResult result;
        result.Option = option;
        // A non-default code shows that the result carries its code through as well as its option.
        result.retCode = ERROR_YEL_XML_FILE_WRITE_FAILURE;

        YelSetQoRenewalConfigOptionsRequest readRequest;
        YelGetQoRenewalConfigOptionResult readResult;
        std::string error;
        ASSERT_EQ(readInto(readRequest, request.toXML(), error), 0) << error;
        // A successful read leaves the error text empty.
        EXPECT_EQ(error, "");
        ASSERT_EQ(readInto(readResult, result.toXML(), error), 0) << error;
        EXPECT_EQ(readRequest.Option, option);
        EXPECT_EQ(readResult.Option, option);
        EXPECT_EQ(readResult.retCode, ERROR_YEL_XML_FILE_WRITE_FAILURE);
    }
    // The set result has only a code, so it is checked on its own.
    YelSetQoRenewalConfigOptionResult setResult;
    setResult.retCode = ERROR_YEL_EXCEPTION;
    YelSetQoRenewalConfigOptionResult readSetResult;
    std::string error;
    ASSERT_EQ(readInto(readSetResult, setResult.toXML(), error), 0) << error;
    EXPECT_EQ(readSetResult.retCode, ERROR_YEL_EXCEPTION);
}

// Option names are matched in their exact case, but blanks and a newline around them are trimmed.
// The get and set result readers report a bad code with different error texts.
TEST(QoRenewalOptionMessages, ReaderFailures) {
    struct Row {
        const char* label;
        std::unique_ptr<YelSerializable> message;
        const char* xml;
        int result;
        const char* error;
    };
    // Each row owns a fresh object of its own type behind the base pointer. The loop takes rows by
    // non-const reference because reading changes the message.
    Row rows[] = {
        {"get request", std::make_unique<YelGetQoRenewalConfigOptionsRequest>(),
         "<YelGetQoRenewalConfigOptionsRequest/>", 0, ""},
        {"get request, other root", std::make_unique<YelGetQoRenewalConfigOptionsRequest>(),
         "<YelGetCEIPOptionRequest/>", 1, "Unexpected top node: YelGetCEIPOptionRequest"},
        {"option in lower case", std::make_unique<YelSetQoRenewalConfigOptionsRequest>(),
         "<YelSetQoRenewalConfigOptionsRequest><Option>install</Option>"
         "</YelSetQoRenewalConfigOptionsRequest>",
         1, "Unrecognized int value for <option> install"},
        {"option with blanks around it", std::make_unique<YelSetQoRenewalConfigOptionsRequest>(),
         "<YelSetQoRenewalConfigOptionsRequest><Option> Manual\n</Option>"
         "</YelSetQoRenewalConfigOptionsRequest>",
         0, ""},
        {"result option", std::make_unique<YelGetQoRenewalConfigOptionResult>(),
         "<YelGetQoRenewalConfigOptionResult><Option>Later</Option>"
         "</YelGetQoRenewalConfigOptionResult>",
         1, "Unrecognized int value for <option> Later"},
        {"get result code", std::make_unique<YelGetQoRenewalConfigOptionResult>(),
         "<YelGetQoRenewalConfigOptionResult><YelRetCode>OOPS</YelRetCode>"
         "</YelGetQoRenewalConfigOptionResult>",
         1, "Unrecognized Yel return code for <YelRetCode> OOPS"},
        {"set result code", std::make_unique<YelSetQoRenewalConfigOptionResult>(),
         "<YelSetQoRenewalConfigOptionResult><YelRetCode>OOPS</YelRetCode>"
         "</YelSetQoRenewalConfigOptionResult>",
         1, "Unrecognized int value for <YelRetCode> OOPS"},
        {"set result, other root", std::make_unique<YelSetQoRenewalConfigOptionResult>(),
         "<YelGetQoRenewalConfigOptionResult/>", 1,
         "Unexpected top node: YelGetQoRenewalConfigOptionResult"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.label);
        expectRead(*row.message, row.xml, row.result, row.error);
    }
}

// After a failed option the field holds NOTIFY, not the MANUAL set before, so the failure does not
// leave the old value.
TEST(QoRenewalOptionMessages, FailedValuesKeepTheParsersValue) {
    YelSetQoRenewalConfigOptionsRequest request;
    request.Option = YEL_RENEWAL_OPTION_MANUAL;
    std::string error;
    EXPECT_EQ(readInto(request,
                       "<YelSetQoRenewalConfigOptionsRequest><Option>x</Option>"
                       "</YelSetQoRenewalConfigOptionsRequest>",
                       error),
              1);
    EXPECT_EQ(request.Option, YEL_RENEWAL_OPTION_NOTIFY);

    // The option read before the bad code stays.
    YelGetQoRenewalConfigOptionResult result;
    // The option comes before the bad code in the text, so it is read before the failure.
    EXPECT_EQ(readInto(result,
                       "<YelGetQoRenewalConfigOptionResult><Option>Install</Option>"
                       "<YelRetCode>x</YelRetCode></YelGetQoRenewalConfigOptionResult>",
                       error),
              1);
    EXPECT_EQ(result.Option, YEL_RENEWAL_OPTION_INSTALL);
    // A code that fails to parse leaves ERROR_YEL_BAD_XML.
    EXPECT_EQ(result.retCode, ERROR_YEL_BAD_XML);
}

// Without a YelRetCode element the code becomes YEL_SUCCESS, not the ERROR_YEL_INIT set before, so
// the read resets the code.
TEST(QoRenewalOptionMessages, ResultWithOnlyAnOptionKeepsSuccess) {
    YelGetQoRenewalConfigOptionResult result;
    result.retCode = ERROR_YEL_INIT;
    std::string error;
    ASSERT_EQ(readInto(result,
                       "<YelGetQoRenewalConfigOptionResult><Option>Manual</Option>"
                       "</YelGetQoRenewalConfigOptionResult>",
                       error),
              0);
    EXPECT_EQ(result.retCode, YEL_SUCCESS);
    EXPECT_EQ(result.Option, YEL_RENEWAL_OPTION_MANUAL);
}

}  // namespace
