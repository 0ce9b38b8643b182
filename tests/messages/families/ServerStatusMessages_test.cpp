#include "messages/families/ServerStatusMessages.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "messages/families/FamilyTestSupport.h"

namespace {

AlertMessage alert(const char* typeCode, YEL_ALERT_LEVEL level, int priority) {
    AlertMessage message;
    message.typeCode = typeCode;
    message.level = level;
    message.priority = priority;
    message.description.title = "Expiring <soon>";
    message.description.detail = "A & B ]]> C";
    message.description.action = "Renew";
    return message;
}

FailureInfo failure(const char* fileName, MIGRATION_FAILURE reason) {
    FailureInfo info;
    info.FileName = fileName;
    info.Reason = reason;
    return info;
}

TEST(ServerStatusMessages, MigrationNames) {
    for (int value = 0; value <= 4; ++value) {
        SCOPED_TRACE(value);
        bool error = true;
        EXPECT_EQ(migrationStateFromName(migrationStateName(value), error), value);
        EXPECT_FALSE(error);
    }
    for (int value = 0; value <= 6; ++value) {
        SCOPED_TRACE(value);
        bool error = true;
        EXPECT_EQ(migrationFailureFromName(migrationFailureName(value), error), value);
        EXPECT_FALSE(error);
    }
    EXPECT_STREQ(migrationStateName(4), "MIGRATION_COMPLETED");
    EXPECT_STREQ(migrationStateName(9), "MIGRATION_NOT_REQUIRED");
    EXPECT_STREQ(migrationStateName(-1), "MIGRATION_NOT_REQUIRED");
    EXPECT_STREQ(migrationFailureName(5), "FILE_ERROR");
    EXPECT_STREQ(migrationFailureName(7), "NO_FAILURE");
    bool error = false;
    EXPECT_EQ(migrationStateFromName("migration_completed", error), 0);
    EXPECT_TRUE(error);
    error = false;
    EXPECT_EQ(migrationFailureFromName("DB_LOCKED ", error), 0);
    EXPECT_TRUE(error);
}

TEST(ServerStatusMessages, UpdateRequestDefaults) {
    YelUpdateLSConfigRequest update;
    EXPECT_EQ(update.SGPState, -1);
    update.LSPort = 1;
    update.SGPState = 0;
    update.clear();
    EXPECT_EQ(update.LSPort, 0);
    EXPECT_EQ(update.SGPState, -1);
}

TEST(ServerStatusMessages, IsGlobal) {
    struct Row {
        const char* pem;
        bool global;
    } rows[] = {
        {"", true}, {"GLOBAL", true}, {"global", true}, {"GLOBAL ", false}, {"GLOBAL2", false},
        {"PEM-1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pem);
        YelGetAlertsRequest request;
        request.PEM = row.pem;
        EXPECT_EQ(request.isGlobal(), row.global);
        EXPECT_EQ(request.PEM, row.pem);
    }
}

TEST(ServerStatusMessages, ExactElements) {
    YelGetAlertsRequest alerts;
    YelGetAlertsResult alertsResult;
    alertsResult.loc = YEL_LOCALE_DE;
    alertsResult.PEM = "P&1";
    alertsResult.QoDate = "2021.0307";
    alertsResult.usageFilterThreshold = 75;
    alertsResult.annoyanceRequester = YEL_ROLE_FILTER_BOTH;
    alertsResult.metadata = "m";
    alertsResult.messages = {alert("EXP", YEL_ALERT_LEVEL_ALERT, 3)};
    YelLSHealthCheckRequest health;
    YelLSHealthCheckResult healthResult;
    healthResult.LSDown = true;
    healthResult.FlexVersion = "11.19.0";
    YelUpdateLSConfigRequest update;
    update.LSPort = 27000;
    update.VDPort = 2000;
    update.SGPState = 5;
    YelUpdateLSConfigRequest updateUnchanged;
    updateUnchanged.SGPState = -1;
    YelUpdateLSConfigResult updateResult;
    updateResult.retCode = ERROR_YEL_LS_PORT_INVALID;
    YelGetLSConfigRequest getConfig;
    YelGetLSConfigResult getConfigResult;
    getConfigResult.LSPort = 27000;
    getConfigResult.VDPort = 1;
    getConfigResult.IsSGPEnabled = true;
    OrvDataMigrationResult completed;
    completed.State = MIGRATION_COMPLETED;
    OrvDataMigrationResult outOfRange;
    outOfRange.State = static_cast<MIGRATION_STATE>(9);
    OrvDataMigrationResult failed;
    failed.State = MIGRATION_INPROGRESS;
    failed.FailedList["b.dat"] = failure("b.dat", DB_BUSY);
    failed.FailedList["a&b.dat"] = failure("a&b.dat", FILE_CORRUPTED);

    const std::string alertXml =
        "<msg><typeCode><![CDATA[EXP]]></typeCode><level><![CDATA[alert]]></level>"
        "<priority><![CDATA[3]]></priority><description><title><![CDATA[Expiring <soon>]]></title>"
        "<detail><![CDATA[A & B ]]]]><![CDATA[> C]]></detail><action><![CDATA[Renew]]></action>"
        "</description></msg>";

    struct Row {
        const char* label;
        const YelSerializable& message;
        std::string xml;
    } rows[] = {
        {"alerts request as constructed", alerts,
         "<YelGetAlertsRequest><loc>en-US</loc><PEM></PEM><QoDate></QoDate>"
         "<annoyanceRequester>admin</annoyanceRequester><usageFilterThreshold>90</usageFilterThreshold>"
         "<metadata></metadata></YelGetAlertsRequest>"},
        {"alerts result", alertsResult,
         "<YelGetAlertsResult><retCode>YEL_SUCCESS</retCode><loc><![CDATA[de-DE]]></loc>"
         "<PEM>P&amp;1</PEM><QoDate>2021.0307</QoDate><usageFilterThreshold>75</usageFilterThreshold>"
         "<annoyanceRequester>both</annoyanceRequester><metadata>m</metadata><messages>" + alertXml +
             "</messages></YelGetAlertsResult>"},
        {"health request", health, "<YelLSHealthCheckRequest/>"},
        {"health result", healthResult,
         "<YelLSHealthCheckResult><retCode>YEL_SUCCESS</retCode><LSDown>true</LSDown>"
         "<FlexVersion>11.19.0</FlexVersion></YelLSHealthCheckResult>"},
        {"update request, state above 1", update,
         "<YelUpdateLSConfigRequest><LSPort>27000</LSPort><VDPort>2000</VDPort><SGPState>1</SGPState>"
         "</YelUpdateLSConfigRequest>"},
        {"update request, state -1", updateUnchanged,
         "<YelUpdateLSConfigRequest><LSPort>0</LSPort><VDPort>0</VDPort><SGPState>-1</SGPState>"
         "</YelUpdateLSConfigRequest>"},
        {"update result", updateResult,
         "<YelUpdateLSConfigResult><YelRetCode>ERROR_YEL_LS_PORT_INVALID</YelRetCode>"
         "</YelUpdateLSConfigResult>"},
        {"configuration request", getConfig, "<YelGetLSConfigRequest/>"},
        {"configuration result", getConfigResult,
         "<YelGetLSConfigResult><YelRetCode>YEL_SUCCESS</YelRetCode><LSPort>27000</LSPort>"
         "<VDPort>1</VDPort><IsSGPEnabled>true</IsSGPEnabled></YelGetLSConfigResult>"},
        {"migration completed", completed,
         "<OrvDataMigrationResult><State>MIGRATION_COMPLETED</State><FailedList/>"
         "</OrvDataMigrationResult>"},
        {"migration state out of range", outOfRange,
         "<OrvDataMigrationResult><State>MIGRATION_NOT_REQUIRED</State><FailedList/>"
         "</OrvDataMigrationResult>"},
        // File names in byte order; only the one with a markup character in CDATA.
        {"migration with failures", failed,
         "<OrvDataMigrationResult><State>MIGRATION_INPROGRESS</State><FailedList>"
         "<FailureInfo><FileName><![CDATA[a&b.dat]]></FileName><Reason>FILE_CORRUPTED</Reason></FailureInfo>"
         "<FailureInfo><FileName>b.dat</FileName><Reason>DB_BUSY</Reason></FailureInfo>"
         "</FailedList></OrvDataMigrationResult>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.message.toXML(), row.xml);
    }
}

// Every class written and read back into a fresh object gives the same
// element, so every field came back.
TEST(ServerStatusMessages, EveryClassRoundTrips) {
    using std::make_unique;
    expectRoundTrips({
        {"alerts request",
         [] {
             auto m = make_unique<YelGetAlertsRequest>();
             m->loc = YEL_LOCALE_JA;
             m->PEM = "P<1>";
             m->QoDate = "2020.1231";
             m->annoyanceRequester = YEL_ROLE_FILTER_USER;
             m->usageFilterThreshold = -5;
             m->metadata = "a & \"b\"";
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<YelGetAlertsRequest>()},
        {"alerts result",
         [] {
             auto m = make_unique<YelGetAlertsResult>();
             m->retCode = ERROR_YEL_LS_BROKEN;
             m->loc = YEL_LOCALE_ZHCN;
             m->PEM = "GLOBAL";
             m->QoDate = "q";
             m->annoyanceRequester = YEL_ROLE_FILTER_ADMIN;
             m->metadata = "<meta/>";
             m->usageFilterThreshold = 50;
             m->messages = {alert("A", YEL_ALERT_LEVEL_ALARM, 1), alert("B", YEL_ALERT_LEVEL_ALERT, -2)};
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<YelGetAlertsResult>()},
        {"health request", blankOf<YelLSHealthCheckRequest>(),
         blankOf<YelLSHealthCheckRequest>()},
        {"health result",
         [] {
             auto m = make_unique<YelLSHealthCheckResult>();
             m->retCode = ERROR_YEL_LS_DOWN;
             m->LSDown = true;
             m->FlexVersion = "v<11>";
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<YelLSHealthCheckResult>()},
        {"update request",
         [] {
             auto m = make_unique<YelUpdateLSConfigRequest>();
             m->LSPort = 27001;
             m->VDPort = -1;
             m->SGPState = 0;
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<YelUpdateLSConfigRequest>()},
        {"update result",
         [] {
             auto m = make_unique<YelUpdateLSConfigResult>();
             m->retCode = ERROR_YEL_VD_PORT_CHANGE_FAILED;
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<YelUpdateLSConfigResult>()},
        {"configuration request", blankOf<YelGetLSConfigRequest>(),
         blankOf<YelGetLSConfigRequest>()},
        {"configuration result",
         [] {
             auto m = make_unique<YelGetLSConfigResult>();
             m->retCode = ERROR_YEL_SGP_STATUS_CHANGE_FAILED;
             m->LSPort = 1;
             m->VDPort = 65535;
             m->IsSGPEnabled = true;
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<YelGetLSConfigResult>()},
        {"migration",
         [] {
             auto m = make_unique<OrvDataMigrationResult>();
             m->State = MIGRATION_STARTED;
             m->FailedList["x<y>.dat"] = failure("x<y>.dat", DB_ACCESS_DENIED);
             m->FailedList["z.dat"] = failure("z.dat", DB_ERROR);
             return std::unique_ptr<YelSerializable>(std::move(m));
         },
         blankOf<OrvDataMigrationResult>()},
    });
}

TEST(ServerStatusMessages, AlertsRequestIsLenient) {
    struct Row {
        const char* label;
        const char* children;
        const char* error;
        YEL_LOCALE loc;
        YEL_ROLE_FILTER filter;
        int32_t threshold;
    } rows[] = {
        {"threshold not a number", "<usageFilterThreshold>abc</usageFilterThreshold>",
         "Unrecognized int <usageFilterThreshold>: abc", YEL_LOCALE_EN, YEL_ROLE_FILTER_ADMIN, 0},
        {"role filter in capitals", "<annoyanceRequester>BOTH</annoyanceRequester>", "", YEL_LOCALE_EN,
         YEL_ROLE_FILTER_BOTH, 90},
        {"unknown role filter", "<annoyanceRequester>anyone</annoyanceRequester>", "", YEL_LOCALE_EN,
         YEL_ROLE_FILTER_ADMIN, 90},
        {"unknown locale", "<loc>xx</loc>", "", YEL_LOCALE_EN, YEL_ROLE_FILTER_ADMIN, 90},
        {"locale by its first letters", "<loc>fr-CA</loc>", "", YEL_LOCALE_FR, YEL_ROLE_FILTER_ADMIN, 90},
        {"the walk goes on after the threshold",
         "<usageFilterThreshold>x</usageFilterThreshold><annoyanceRequester>user</annoyanceRequester>",
         "Unrecognized int <usageFilterThreshold>: x", YEL_LOCALE_EN, YEL_ROLE_FILTER_USER, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        YelGetAlertsRequest request;
        request.annoyanceRequester = YEL_ROLE_FILTER_USER;  // reset by the read
        expectRead(request, std::string("<YelGetAlertsRequest>") + row.children + "</YelGetAlertsRequest>", 0,
                   row.error);
        EXPECT_EQ(request.loc, row.loc);
        EXPECT_EQ(request.annoyanceRequester, row.filter);
        EXPECT_EQ(request.usageFilterThreshold, row.threshold);
    }
}

TEST(ServerStatusMessages, AlertsResultReader) {
    struct Row {
        const char* label;
        std::string children;
        int result;
        std::string error;
        size_t messages;
    } rows[] = {
        // Lenient: an unknown level reads as alarm and its text is dropped.
        {"unknown level",
         "<messages><msg><level>critical</level><priority>2</priority></msg></messages>", 0, "", 1},
        {"threshold not a number", "<usageFilterThreshold>many</usageFilterThreshold>", 0, "", 0},
        {"bad code", "<retCode>NOPE</retCode>", 1, "unrecognized <retCode>: NOPE", 0},
        {"bad priority", "<messages><msg/><msg><priority>high</priority></msg></messages>", 1,
         "Unrecognized <msg> : Unrecognized int <priority> : high", 1},
        {"descriptions with and without fields",
         "<messages><msg><description><title>t</title></description></msg>"
         "<msg><description>x</description></msg></messages>",
         0, "", 2},
        {"kept white space", "<messages>\n  <msg/>\n</messages>", 1,
         "Unrecognized <msg> : xmlNode not an ELEMENT: XML_TEXT_NODE{}", 0},
        {"another element", "<messages><alert/></messages>", 1,
         "Unrecognized <msg> : Unexpected top node: alert", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        YelGetAlertsResult result;
        expectRead(result, "<YelGetAlertsResult>" + row.children + "</YelGetAlertsResult>", row.result, row.error);
        EXPECT_EQ(result.messages.size(), row.messages);
    }
}

TEST(ServerStatusMessages, AlertMessageReader) {
    struct Row {
        const char* label;
        const char* xml;
        int result;
        const char* error;
    } rows[] = {
        {"level that names nothing", "<msg><level>critical</level><typeCode>T</typeCode></msg>", 0,
         "Unrecognized Level <level> : critical"},
        {"level in capitals", "<msg><level>Alert</level></msg>", 0, "Unrecognized Level <level> : Alert"},
        {"description of another name", "<msg><description2/><description><x/></description></msg>", 0, ""},
        {"priority", "<msg><priority>1.5</priority></msg>", 1, "Unrecognized int <priority> : 1.5"},
        {"other root", "<message/>", 1, "Unexpected top node: message"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        AlertMessage message;
        message.level = YEL_ALERT_LEVEL_ALERT;
        expectRead(message, row.xml, row.result, row.error);
        if (row.result == 0) {
            EXPECT_EQ(message.level, YEL_ALERT_LEVEL_ALARM);
        }
    }
}

TEST(ServerStatusMessages, HealthAndConfigurationReaders) {
    struct Row {
        const char* label;
        std::unique_ptr<YelSerializable> message;
        const char* xml;
        int result;
        const char* error;
    };
    using std::make_unique;
    Row rows[] = {
        {"health flag", make_unique<YelLSHealthCheckResult>(),
         "<YelLSHealthCheckResult><LSDown>yes</LSDown></YelLSHealthCheckResult>", 1,
         "Unrecognized bool <LSDown>yes"},
        {"health code", make_unique<YelLSHealthCheckResult>(),
         "<YelLSHealthCheckResult><retCode>x</retCode></YelLSHealthCheckResult>", 1,
         "Unrecognized bool <retCode>x"},
        {"update LS port", make_unique<YelUpdateLSConfigRequest>(),
         "<YelUpdateLSConfigRequest><LSPort>port</LSPort></YelUpdateLSConfigRequest>", 1,
         "Unrecognized int value for <LSPort> port"},
        {"update VD port", make_unique<YelUpdateLSConfigRequest>(),
         "<YelUpdateLSConfigRequest><VDPort></VDPort></YelUpdateLSConfigRequest>", 1,
         "Unrecognized int value for <VDPort> "},
        {"update state", make_unique<YelUpdateLSConfigRequest>(),
         "<YelUpdateLSConfigRequest><SGPState>1x</SGPState></YelUpdateLSConfigRequest>", 1,
         "Unrecognized int value for <SGPState> 1x"},
        {"update result code", make_unique<YelUpdateLSConfigResult>(),
         "<YelUpdateLSConfigResult><YelRetCode>x</YelRetCode></YelUpdateLSConfigResult>", 1,
         "Unrecognized <YelRetCode>x"},
        {"configuration code", make_unique<YelGetLSConfigResult>(),
         "<YelGetLSConfigResult><YelRetCode>x</YelRetCode></YelGetLSConfigResult>", 1,
         "Unrecognized <retCode>x"},
        {"configuration LS port", make_unique<YelGetLSConfigResult>(),
         "<YelGetLSConfigResult><LSPort>-</LSPort></YelGetLSConfigResult>", 1,
         "Unrecognized int value for <LSPort> -"},
        {"configuration VD port", make_unique<YelGetLSConfigResult>(),
         "<YelGetLSConfigResult><VDPort>2000x</VDPort></YelGetLSConfigResult>", 1,
         "Unrecognized int value for <VDPort> 2000x"},
        {"configuration flag", make_unique<YelGetLSConfigResult>(),
         "<YelGetLSConfigResult><IsSGPEnabled>1</IsSGPEnabled></YelGetLSConfigResult>", 1,
         "Unrecognized bool value for <IsSGPEnabled> 1"},
        {"health request, other root", make_unique<YelLSHealthCheckRequest>(),
         "<YelGetLSConfigRequest/>", 1, "Unexpected top node: YelGetLSConfigRequest"},
        {"configuration request", make_unique<YelGetLSConfigRequest>(), "<YelGetLSConfigRequest/>", 0, ""},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.label);
        expectRead(*row.message, row.xml, row.result, row.error);
    }
}

TEST(ServerStatusMessages, ConfigurationReadersKeepWhatIsMissing) {
    YelUpdateLSConfigRequest update;
    update.LSPort = 1;
    update.VDPort = 2000;
    update.SGPState = 0;
    std::string error;
    ASSERT_EQ(readInto(update, "<YelUpdateLSConfigRequest><LSPort>27000 tcp</LSPort></YelUpdateLSConfigRequest>",
                       error),
              0);
    EXPECT_EQ(update.LSPort, 27000);
    EXPECT_EQ(update.VDPort, 2000);
    EXPECT_EQ(update.SGPState, 0);

    ASSERT_EQ(readInto(update, "<YelUpdateLSConfigRequest><SGPState>7</SGPState></YelUpdateLSConfigRequest>",
                       error),
              0);
    EXPECT_EQ(update.SGPState, 1);

    // A port that fails holds 0; a state that fails keeps its value.
    EXPECT_EQ(readInto(update, "<YelUpdateLSConfigRequest><VDPort>x</VDPort></YelUpdateLSConfigRequest>", error), 1);
    EXPECT_EQ(update.VDPort, 0);
    update.SGPState = -1;
    EXPECT_EQ(readInto(update, "<YelUpdateLSConfigRequest><SGPState>x</SGPState></YelUpdateLSConfigRequest>", error),
              1);
    EXPECT_EQ(update.SGPState, -1);

    YelGetLSConfigResult config;
    config.retCode = ERROR_YEL_INIT;
    config.IsSGPEnabled = true;
    ASSERT_EQ(readInto(config, "<YelGetLSConfigResult><VDPort>3</VDPort></YelGetLSConfigResult>", error), 0);
    EXPECT_EQ(config.retCode, ERROR_YEL_INIT);
    EXPECT_TRUE(config.IsSGPEnabled);
    EXPECT_EQ(config.VDPort, 3);

    YelUpdateLSConfigResult updateResult;
    updateResult.retCode = ERROR_YEL_INIT;
    ASSERT_EQ(readInto(updateResult, "<YelUpdateLSConfigResult/>", error), 0);
    EXPECT_EQ(updateResult.retCode, ERROR_YEL_INIT);
}

TEST(ServerStatusMessages, MigrationReader) {
    struct Row {
        const char* label;
        const char* children;
        int result;
        const char* error;
        const char* written;  // FailedList as written after the read
    } rows[] = {
        {"same file twice, the later reason",
         "<FailedList><FailureInfo><FileName>a.dat</FileName><Reason>DB_LOCKED</Reason></FailureInfo>"
         "</FailedList><FailedList><FailureInfo><FileName>a.dat</FileName><Reason>DB_ERROR</Reason>"
         "</FailureInfo></FailedList>",
         0, "",
         "<FailedList><FailureInfo><FileName>a.dat</FileName><Reason>DB_ERROR</Reason></FailureInfo>"
         "</FailedList>"},
        // No phantom record without a file name: only FailureInfo elements count.
        {"other nodes in the list",
         "<FailedList>\n <Other><FileName>x</FileName></Other><!-- c --><FailureInfo><FileName>b.dat"
         "</FileName></FailureInfo></FailedList>",
         0, "",
         "<FailedList><FailureInfo><FileName>b.dat</FileName><Reason>NO_FAILURE</Reason></FailureInfo>"
         "</FailedList>"},
        {"bad reason",
         "<FailedList><FailureInfo><FileName>a.dat</FileName><Reason>LOCKED</Reason></FailureInfo>"
         "</FailedList>",
         1, "Unexpected value of <State> : LOCKED", "<FailedList/>"},
        {"bad state", "<State>DONE</State>", 1, "Unexpected value of <State> : DONE", "<FailedList/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        OrvDataMigrationResult result;
        expectRead(result, std::string("<OrvDataMigrationResult>") + row.children + "</OrvDataMigrationResult>",
                   row.result, row.error);
        EXPECT_EQ(result.State, MIGRATION_NOT_REQUIRED);
        const std::string xml = result.toXML();
        EXPECT_NE(xml.find(row.written), std::string::npos) << xml;
    }
}

TEST(ServerStatusMessages, FailureInfoChecksItsRoot) {
    FailureInfo info = failure("kept", DB_BUSY);
    expectRead(info, "<Failure><FileName>x</FileName></Failure>", 1, "Unexpected top node: Failure");
    EXPECT_EQ(info.FileName, "kept");
}

}  // namespace
