// XmlDocument::SaveFile writes through the platform's trusted walk, not by
// path: the bytes must still be those libxml2's xmlSaveFile writes.
#include <libxml/tree.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "common/XmlDocument.h"
#include "platform/FileSystem.h"
#include "support/Account.h"
#include "support/TempDir.h"

namespace {

using ravlin_test::TempDir;
using xml::XmlDocument;

TEST(XmlSave, SaveFileWritesTheBytesXmlSaveFileWrites) {
    const struct {
        const char* what;
        std::string text;
    } documents[] = {
        {"no declaration", "<r a='1'>caf\xC3\xA9 &amp; <b/><!-- c --></r>"},
        {"no encoding declared", "<?xml version='1.0'?>\n<r>caf\xC3\xA9</r>"},
        {"UTF-8 declared", "<?xml version='1.0' encoding='UTF-8'?><r>caf\xC3\xA9</r>"},
        {"ISO-8859-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xE9 \xA4</r>"},
        {"UTF-16 declared", std::string("\xFF\xFE<\0r\0/\0>\0", 10)},
    };
    for (const auto& document : documents) {
        SCOPED_TRACE(document.what);
        TempDir dir;
        XmlDocument doc;
        doc.ReadMemory(document.text.data(), static_cast<int>(document.text.size()));
        ASSERT_NE(doc.doc, nullptr);
        const int expected = xmlSaveFile(dir.path("libxml2.xml").c_str(), doc.doc);
        ASSERT_GT(expected, 0);
        // An older, longer file at the name is emptied first, as fopen's "wb" does.
        dir.writeFile("saved.xml", std::string(4096, 'x'));
        EXPECT_EQ(doc.SaveFile(WindowsPath(dir.path("saved.xml"))), expected);
        EXPECT_EQ(dir.readFile("saved.xml"), dir.readFile("libxml2.xml"));
    }
}

// The save of a tool run as root where another account owns the directory:
// that account's link at the name is not written through.
TEST(XmlSave, SaveFileDoesNotWriteThroughAnotherAccountsLink) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make links of another account";
    TempDir dir;
    dir.writeFile("roots.xml", "root's");
    ASSERT_TRUE(ravlin_test::makeLinkOf(ravlin_test::kAccount, dir.path("roots.xml"), dir.path("saved.xml")));
    XmlDocument doc;
    doc.ParseMemory("<r/>", 4);
    EXPECT_EQ(doc.SaveFile(WindowsPath(dir.path("saved.xml"))), -1);
    EXPECT_EQ(dir.readFile("roots.xml"), "root's");
}

// A name that is a second hard link of another file (an account can link
// its own file, or root's where hard links of others' files are allowed):
// the other file is neither emptied nor written.
TEST(XmlSave, SaveFileDoesNotWriteIntoAFileWithASecondHardLink) {
    TempDir dir;
    dir.writeFile("other.xml", "other's");
    ASSERT_EQ(::link(dir.path("other.xml").c_str(), dir.path("saved.xml").c_str()), 0);
    XmlDocument doc;
    doc.ParseMemory("<r/>", 4);
    EXPECT_EQ(doc.SaveFile(WindowsPath(dir.path("saved.xml"))), -1);
    EXPECT_EQ(dir.readFile("other.xml"), "other's");
}

}  // namespace
