// User-interface strings per language and the product-version lookup.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Vell/VellConfig.h"
#include "support/InstallationFixture.h"
#include "support/RunProcess.h"

namespace fs = std::filesystem;
using ravlin_test::InstallationFixture;
using ravlin_test::TempDir;

namespace {

// Each test gets a fresh temporary directory that holds a well-formed strings file in every
// language folder the fixture lists. The configuration is pointed at that directory, so a test
// only needs to overwrite or remove the files it wants to break.
class UiStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration takes paths in Windows form. prefix() converts the same way, so
        // expected messages match the text the loader builds.
        config.webStringsDir = InstallationFixture::windowsPath(dir.path());
        for (const char* folder : InstallationFixture::kLanguageFolders)
            write(std::string(folder) + "/OrvaneUIStrings.xml", InstallationFixture::uiStringsXml(folder));
    }

    // Parent folders are created first, so a test can place a file where SetUp made no folder,
    // such as ProductVersions.xml at the root of the strings directory.
    void write(const std::string& relative, const std::string& text)
    {
        fs::path file = fs::path(dir.path()) / relative;
        fs::create_directories(file.parent_path());
        ravlin_test::writeBytes(file.string(), text);
    }
    // The start of each error line the loader writes for a file. Callers append the reason and the
    // line end.
    std::string prefix(const std::string& relative) const
    {
        return "Error parsing \"" + InstallationFixture::windowsPath(dir.path() + "/" + relative) + "\"";
    }

    TempDir dir;
    VellConfig config;
};

// The ja folder is removed, and de holds a String without id, a non-String element, a padded value
// and a repeated id. Both files are reported in errorText, de's line before ja's, and the other
// languages are still read.
TEST_F(UiStrings, EveryLanguageIsReadEvenAfterAProblem)
{
    fs::remove_all(fs::path(dir.path()) / "ja");
    write("de/OrvaneUIStrings.xml",
          "<UIStrings><String id=\"a\">eins</String><String>ohne</String><Other id=\"x\">y</Other>"
          "<String id=\"b\"> zwei </String><String id=\"a\">drei</String></UIStrings>");
    EXPECT_FALSE(config.loadUiStrings());
    EXPECT_EQ(config.errorText, prefix("de/OrvaneUIStrings.xml") + ": <String> missing id property\n" +
                                    prefix("ja/OrvaneUIStrings.xml") + ": file not found\n");
    // There is one table per language folder, six in all, and the table for JA is empty because
    // its file is missing.
    ASSERT_EQ(config.uiStrings.size(), 6u);
    EXPECT_TRUE(config.uiStrings["JA"].empty());
    EXPECT_EQ(config.getUiString("DE", "a"), "drei");  // a later String replaces the earlier text
    // The value " zwei " is read back as "zwei", so the text is trimmed.
    EXPECT_EQ(config.getUiString("DE", "b"), "zwei");
    // The id x came from an <Other> element, which is ignored.
    EXPECT_EQ(config.getUiString("DE", "x"), "");
    EXPECT_EQ(config.getUiString("ZH-CN", "title"), "Licence server (zh-CN)");
    EXPECT_EQ(config.getUiString("EN", "missing"), "");
    // IT is not one of the language folders, so its lookup gives an empty string, as a missing id
    // does.
    EXPECT_EQ(config.getUiString("IT", "title"), "");
}

TEST_F(UiStrings, AllSixFilesGood)
{
    EXPECT_TRUE(config.loadUiStrings());
    EXPECT_EQ(config.errorText, "");
    EXPECT_EQ(config.getUiString("EN", "title"), "Licence server (en)");
}

// In the second Product, FriendlyVersion appears twice and the later "2.0" is kept, while <Item/>
// is skipped. A second load appends to the list rather than replacing it: 2 entries, then 4.
TEST_F(UiStrings, ProductVersionsAreListedInFileOrderAndAppended)
{
    write("ProductVersions.xml",
          "<ProductVersions>"
          "<Product><Prefix>LS</Prefix><BurninDate>2014.0101</BurninDate><FriendlyVersion>1.0</FriendlyVersion>"
          "</Product>"
          "<Product><FriendlyVersion>x</FriendlyVersion><FriendlyVersion>2.0</FriendlyVersion><Prefix>LS</Prefix>"
          "<BurninDate>2015.0101</BurninDate></Product>"
          "<Item/></ProductVersions>");
    ASSERT_TRUE(config.loadProductVersions());
    ASSERT_EQ(config.productVersions.size(), 2u);
    EXPECT_EQ(config.productVersions[1].FriendlyVersion, "2.0");
    ASSERT_TRUE(config.loadProductVersions());
    EXPECT_EQ(config.productVersions.size(), 4u);
}

// A missing file and a directory with the file's name both give "file not found".
TEST_F(UiStrings, ProductVersionsFileProblems)
{
    EXPECT_FALSE(config.loadProductVersions());
    EXPECT_EQ(config.errorText, prefix("ProductVersions.xml") + ": file not found\n");
    // errorText accumulates across calls, so it is cleared before the second case.
    config.errorText.clear();
    fs::create_directories(fs::path(dir.path()) / "ProductVersions.xml");
    EXPECT_FALSE(config.loadProductVersions());
    EXPECT_EQ(config.errorText, prefix("ProductVersions.xml") + ": file not found\n");
}

// For an exactly equal prefix, the entry with the greatest BurninDate not after the date wins,
// comparing as strings. The result is true only when the dates are equal, and with no candidate
// the version becomes the date itself.
TEST(ProductVersionLookup, LatestBurnInAtOrBeforeTheDate)
{
    VellConfig config;
    config.productVersions = {
        {"LS", "2015.0101", "v2015"},
        {"LS", "2014.0101", "v2014"},
        {"LSX", "2014.0301", "other prefix"},
        {"LS", "2014.06", "prefix of a date"},
    };
    struct Row {
        const char* prefix;
        const char* date;
        bool exact;
        const char* version;
    };
    // For "2014.0601" the candidates are "2014.0101" and "2014.06", and "2014.06" is the greater
    // string. For "2013.0101" nothing qualifies. "L" picks no "LS" entry because the prefix must
    // match in full.
    const Row rows[] = {
        {"LS", "2014.0601", false, "prefix of a date"},  // "2014.06" orders before "2014.0601"
        {"LS", "2014.0501", false, "v2014"},
        {"LS", "2015.0101", true, "v2015"},
        {"LS", "2016.0101", false, "v2015"},
        {"LS", "2013.0101", false, "2013.0101"},
        {"L", "2015.0101", false, "2015.0101"},
        {"LSX", "2014.0301", true, "other prefix"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.prefix) + " " + row.date);
        // Starting from "stale" shows that every row overwrites the output, including rows that
        // return false.
        std::string version = "stale";
        EXPECT_EQ(config.getProductVersion(row.prefix, row.date, version), row.exact);
        EXPECT_EQ(version, row.version);
    }
}

}  // namespace
