#include "messages/families/CeipMessages.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

TEST(CeipMessages, ExactElements) {
    YelSetCEIPOptionRequest unset;
    YelSetCEIPOptionRequest outOfRange;
    outOfRange.Option = static_cast<YEL_CEIP_OPTION>(7);
    YelGetCEIPOptionResult get;
    get.retCode = ERROR_YEL_INVALID_CEIP_OPTION;
    get.Option = YEL_CEIP_OPTION_DIAG;
    YelCEIPOption setAnswer;
    YelGetLastUploadResult upload;
    upload.LastSuccessfullUploadTime = "2024-01-02T03:04:05Z";
    upload.LastUploadAttemptTime = "<soon>";
    upload.UploadLog = "line 1\nstatus < 400";
    YelGetCEIPOptionRequest getRequest;
    YelCEIPUploadRetryRequest retry;
    YelGetLastUploadRequest lastUpload;

    struct Row {
        const char* label;
        const YelSerializable& message;
        const char* xml;
    } rows[] = {
        {"get request", getRequest, "<YelGetCEIPOptionRequest/>"},
        {"retry request", retry, "<YelCEIPUploadRetryRequest/>"},
        {"last upload request", lastUpload, "<YelGetLastUploadRequest/>"},
        {"set request without an option", unset,
         "<YelSetCEIPOptionRequest><Option>UNKNOWN</Option></YelSetCEIPOptionRequest>"},
        {"set request out of range", outOfRange,
         "<YelSetCEIPOptionRequest><Option>UNKNOWN</Option></YelSetCEIPOptionRequest>"},
        {"get result", get,
         "<YelGetCEIPOptionResult><retCode>ERROR_YEL_INVALID_CEIP_OPTION</retCode>"
         "<Option>DIAG</Option></YelGetCEIPOptionResult>"},
        {"set answer", setAnswer, "<YelCEIPOption><retCode>YEL_SUCCESS</retCode></YelCEIPOption>"},
        // The log goes into a CDATA section when it needs one; the times are
        // escaped.
        {"last upload result", upload,
         "<YelGetLastUploadResult><retCode>YEL_SUCCESS</retCode>"
         "<LastSuccessfullUploadTime>2024-01-02T03:04:05Z</LastSuccessfullUploadTime>"
         "<LastUploadAttemptTime>&lt;soon&gt;</LastUploadAttemptTime>"
         "<UploadLog><![CDATA[line 1\nstatus < 400]]></UploadLog></YelGetLastUploadResult>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.message.toXML(), row.xml);
    }
}

TEST(CeipMessages, RoundTrips) {
    for (YEL_CEIP_OPTION option : {YEL_CEIP_OPTION_UNKNOWN, YEL_CEIP_OPTION_NONE,
                                   YEL_CEIP_OPTION_ANON, YEL_CEIP_OPTION_DIAG}) {
        SCOPED_TRACE(option);
        YelSetCEIPOptionRequest request;
        request.Option = option;
        YelGetCEIPOptionResult result;
        result.Option = option;
        result.retCode = ERROR_YEL_PBN_FAILED;
        YelSetCEIPOptionRequest readRequest;
        YelGetCEIPOptionResult readResult;
        std::string error;
        ASSERT_EQ(readInto(readRequest, request.toXML(), error), 0) << error;
        ASSERT_EQ(readInto(readResult, result.toXML(), error), 0) << error;
        EXPECT_EQ(readRequest.Option, option);
        EXPECT_EQ(readResult.Option, option);
        EXPECT_EQ(readResult.retCode, ERROR_YEL_PBN_FAILED);
    }

    YelCEIPOption answer;
    answer.retCode = ERROR_YEL_INVALID_CEIP_OPTION;
    YelCEIPOption readAnswer;
    std::string error;
    ASSERT_EQ(readInto(readAnswer, answer.toXML(), error), 0) << error;
    EXPECT_EQ(readAnswer.retCode, ERROR_YEL_INVALID_CEIP_OPTION);

    // Texts with markup characters, a "]]>" and untrimmed log lines all
    // come back whole.
    YelGetLastUploadResult upload;
    upload.retCode = ERROR_YEL_PBN_UPLOAD_FAILED;
    upload.LastSuccessfullUploadTime = "a & b";
    upload.LastUploadAttemptTime = "<never>";
    upload.UploadLog = "  first <line>\n]]> second &amp; line\n";
    YelGetLastUploadResult readUpload;
    ASSERT_EQ(readInto(readUpload, upload.toXML(), error), 0) << error;
    EXPECT_EQ(readUpload.retCode, upload.retCode);
    EXPECT_EQ(readUpload.LastSuccessfullUploadTime, upload.LastSuccessfullUploadTime);
    EXPECT_EQ(readUpload.LastUploadAttemptTime, upload.LastUploadAttemptTime);
    EXPECT_EQ(readUpload.UploadLog, upload.UploadLog);
}

TEST(CeipMessages, Readers) {
    struct Row {
        const char* label;
        std::unique_ptr<YelSerializable> message;
        const char* xml;
        int result;
        const char* error;
    };
    Row rows[] = {
        {"option in lower case", std::make_unique<YelSetCEIPOptionRequest>(),
         "<YelSetCEIPOptionRequest><Option>anon</Option></YelSetCEIPOptionRequest>", 1,
         "unrecognized option <Option>: anon"},
        {"result option", std::make_unique<YelGetCEIPOptionResult>(),
         "<YelGetCEIPOptionResult><Option>ALL</Option></YelGetCEIPOptionResult>", 1,
         "unrecognized option <Option>: ALL"},
        {"result code", std::make_unique<YelGetCEIPOptionResult>(),
         "<YelGetCEIPOptionResult><retCode>NOPE</retCode></YelGetCEIPOptionResult>", 1,
         "unrecognized <Result>: NOPE"},
        {"set answer code", std::make_unique<YelCEIPOption>(),
         "<YelCEIPOption><retCode>NOPE</retCode></YelCEIPOption>", 1,
         "unrecognized <Result>: NOPE"},
        {"set answer without a code", std::make_unique<YelCEIPOption>(),
         "<YelCEIPOption/>", 0, ""},
        {"last upload code", std::make_unique<YelGetLastUploadResult>(),
         "<YelGetLastUploadResult><retCode>NOPE</retCode></YelGetLastUploadResult>", 1,
         "Unrecognized bool <retCode>NOPE"},
        {"retry with children", std::make_unique<YelCEIPUploadRetryRequest>(),
         "<YelCEIPUploadRetryRequest><x>1</x>text<y/></YelCEIPUploadRetryRequest>", 0, ""},
        {"get request with children", std::make_unique<YelGetCEIPOptionRequest>(),
         "<YelGetCEIPOptionRequest><x/></YelGetCEIPOptionRequest>", 0, ""},
        {"get request, other root", std::make_unique<YelGetCEIPOptionRequest>(),
         "<YelSetCEIPOptionRequest/>", 1, "Unexpected top node: YelSetCEIPOptionRequest"},
        {"last upload request, other root", std::make_unique<YelGetLastUploadRequest>(),
         "<YelGetLastUploadResult/>", 1, "Unexpected top node: YelGetLastUploadResult"},
        {"retry, other root", std::make_unique<YelCEIPUploadRetryRequest>(),
         "<YelCEIPOption/>", 1, "Unexpected top node: YelCEIPOption"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.label);
        expectRead(*row.message, row.xml, row.result, row.error);
    }
}

TEST(CeipMessages, FailedValuesKeepTheParsersValue) {
    YelSetCEIPOptionRequest request;
    request.Option = YEL_CEIP_OPTION_DIAG;
    std::string error;
    EXPECT_EQ(readInto(request,
                       "<YelSetCEIPOptionRequest><Option>anon</Option></YelSetCEIPOptionRequest>",
                       error),
              1);
    EXPECT_EQ(request.Option, YEL_CEIP_OPTION_UNKNOWN);

    YelGetLastUploadResult upload;
    EXPECT_EQ(readInto(upload,
                       "<YelGetLastUploadResult><UploadLog>kept</UploadLog>"
                       "<retCode>x</retCode></YelGetLastUploadResult>",
                       error),
              1);
    EXPECT_EQ(upload.retCode, ERROR_YEL_BAD_XML);
    EXPECT_EQ(upload.UploadLog, "kept");
}

TEST(CeipMessages, ClearLeavesTheRequestType) {
    YelSetCEIPOptionRequest request;
    request.Option = YEL_CEIP_OPTION_ANON;
    request.clear();
    EXPECT_EQ(request.Option, YEL_CEIP_OPTION_UNKNOWN);
    EXPECT_EQ(request.requestType, YEL_REQUEST_SET_CEIP_OPTION);

    YelGetLastUploadResult upload;
    upload.retCode = ERROR_YEL_INIT;
    upload.UploadLog = "x";
    upload.LastUploadAttemptTime = "y";
    upload.LastSuccessfullUploadTime = "z";
    upload.clear();
    EXPECT_EQ(upload.toXML(), YelGetLastUploadResult().toXML());
}

}  // namespace
