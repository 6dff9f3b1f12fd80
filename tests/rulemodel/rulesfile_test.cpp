/*
 * Tests of the rules file: a list of rules is written as one compact XML document and read back
 * into a pugi document whose Rule elements are walked one by one. Relay passwords are sealed on
 * disk by a TSecretBox that keeps its key in a file. A later TSecretBox on the same key path
 * unseals them, while one without that key reads them as empty. Each test works in the fixture's
 * scratch folder, writing with one TRulesFile and reading with a fresh one, the way a restarted
 * process would.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "atomicfile.h"
#include "outaction.h"
#include "recordtypes.h"
#include "rule.h"
#include "rulesfile.h"
#include "scratchfolder.h"
#include "secretbox.h"

namespace korvane {
namespace {

class RulesFileTest : public ::testing::Test {
 protected:
  // Builds the one-rule list that TRulesFile::Write takes, with a relay-output action logging in
  // as "admin" with `password`; the returned vector owns the rule.
  std::vector<std::unique_ptr<TRule>> RelayRule(const std::string& password) {
    std::vector<std::unique_ptr<TRule>> rules;
    rules.push_back(std::make_unique<TRule>(nullptr));
    TRule& rule = *rules.back();
    rule.ID = 1;
    rule.Name = "Relay";
    rule.SetActionType(atOut);
    auto& out = static_cast<TOutAction&>(rule.Action());
    out.User = "admin";
    out.Pass = password;
    return rules;
  }

  // The relay password of the first rule in the rules file, read with `secrets`.
  std::string FirstRelayPassword(TSecretBox& secrets) {
    pugi::xml_document document;
    // A missing or malformed file makes Read return false; the failure is recorded and a marker is
    // returned, so the caller's comparison fails too instead of taking the first element of an
    // empty range.
    if (!TRulesFile(dir_ + "/rules.xml", secrets).Read(document)) {
      ADD_FAILURE() << "the rules file was not read";
      return "(not read)";
    }
    int result = -1;
    // Only the first Rule element is parsed, and its result code is not checked; only the password
    // is compared.
    TRule rule(nullptr, *TRulesFile::RuleElements(document).begin(), result);
    return static_cast<TOutAction&>(rule.Action()).Pass;
  }

  std::string FileText(const std::string& name) {
    std::string text;
    ReadWholeFile(dir_ + "/" + name, text);
    return text;
  }

  // folder_ is declared before dir_, so it is constructed first and dir_ can take its path.
  const testing::ScratchFolder folder_;
  const std::string dir_ = folder_.Path();
};

TEST_F(RulesFileTest, FileIsTheDeclarationAndOneLineOfRules) {
  TSecretBox secrets(dir_ + "/key");
  TRulesFile file(dir_ + "/rules.xml", secrets);
  std::vector<std::unique_ptr<TRule>> rules;
  rules.push_back(std::make_unique<TRule>(nullptr));
  rules.back()->ID = 2;
  rules.back()->Name = "Zażółć";
  rules.back()->SetConditionType(ctSystem);
  ASSERT_TRUE(file.Write(rules));
  // The exact text proves the file is the declaration followed by one unbroken line with no
  // indentation. The non-ASCII name is stored as raw UTF-8 text, and the default action and the
  // Enabled flag are written even though only the ID, name and condition type were set.
  EXPECT_EQ(FileText("rules.xml"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules><Rule><ID>2</ID>"
            "<ConditionType>4</ConditionType><ActionType>0</ActionType><Name>Zażółć</Name>"
            "<Condition/><Action><PopupEnable>1</PopupEnable>"
            "<AlarmPopupMsg></AlarmPopupMsg><NormalPopupMsg></NormalPopupMsg></Action>"
            "<Enabled>1</Enabled></Rule></Rules>");

  pugi::xml_document document;
  ASSERT_TRUE(file.Read(document));
  // Counting the loop's passes proves the document holds exactly one Rule element.
  int count = 0;
  for (const pugi::xml_node element : TRulesFile::RuleElements(document)) {
    int result = -1;
    TRule rule(nullptr, element, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rule.Name, "Zażółć");
    EXPECT_EQ(rule.ConditionType, ctSystem);
    ++count;
  }
  EXPECT_EQ(count, 1);
}

TEST_F(RulesFileTest, DevicePasswordIsSealedOnDiskAndPlainInMemory) {
  TSecretBox secrets(dir_ + "/key");
  TRulesFile file(dir_ + "/rules.xml", secrets);
  // The password holds '&', '<' and '>', so the check also covers XML special characters surviving
  // the seal and unseal.
  ASSERT_TRUE(file.Write(RelayRule("s3cret&<pw>")));

  const std::string text = FileText("rules.xml");
  // Not even part of the password may appear in clear; the sealed form is marked by a "{sealed}"
  // prefix inside the Pass element.
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_NE(text.find("<Pass>{sealed}"), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/key").c_str(), &st), 0);
  // The key file is created by the first write, and only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second process (a restart) opens it with the same key file.
  TSecretBox restarted(dir_ + "/key");
  // The password comes back with its special characters intact.
  EXPECT_EQ(FirstRelayPassword(restarted), "s3cret&<pw>");
}

TEST_F(RulesFileTest, PlainPasswordOfAnOlderFileIsReadAsItStands) {
  // An older file has a Pass without the sealed marker; it is returned unchanged, so such files
  // keep working.
  ASSERT_TRUE(WriteFileAtomically(
      dir_ + "/rules.xml",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><Rules><Rule><ActionType>1</ActionType>"
      "<Action><Pass>plain</Pass></Action></Rule></Rules>"));
  TSecretBox secrets(dir_ + "/key");
  EXPECT_EQ(FirstRelayPassword(secrets), "plain");
}

TEST_F(RulesFileTest, SealedPasswordWithoutItsKeyReadsAsEmpty) {
  TSecretBox secrets(dir_ + "/key");
  ASSERT_TRUE(TRulesFile(dir_ + "/rules.xml", secrets).Write(RelayRule("pw")));
  // With the key file gone, the new box cannot open the sealed value. Read still succeeds, but the
  // password is empty rather than the sealed text.
  std::filesystem::remove(dir_ + "/key");
  TSecretBox withoutKey(dir_ + "/key");
  pugi::xml_document document;
  ASSERT_TRUE(TRulesFile(dir_ + "/rules.xml", withoutKey).Read(document));
  EXPECT_STREQ(document.child("Rules").child("Rule").child("Action").child_value("Pass"), "");
}

TEST_F(RulesFileTest, FileThatIsNotXmlOrMissingGivesNoRules) {
  TSecretBox secrets(dir_ + "/key");
  // Text that is not XML, an unclosed element and an empty file each make Read fail, and they
  // leave RuleElements as an empty range, so callers iterate over no rules.
  for (const char* content : {"not xml at all", "<Rules><Rule>", ""}) {
    ASSERT_TRUE(WriteFileAtomically(dir_ + "/rules.xml", content));
    pugi::xml_document document;
    EXPECT_FALSE(TRulesFile(dir_ + "/rules.xml", secrets).Read(document)) << content;
    EXPECT_TRUE(TRulesFile::RuleElements(document).begin() ==
                TRulesFile::RuleElements(document).end());
  }
  pugi::xml_document document;
  // A file that does not exist is a failed read as well.
  EXPECT_FALSE(TRulesFile(dir_ + "/missing.xml", secrets).Read(document));
}

TEST_F(RulesFileTest, PasswordThatCannotBeSealedIsNeverWrittenInClear) {
  // The key cannot be created: its folder does not exist.
  TSecretBox secrets(dir_ + "/no-such-folder/key");
  TRulesFile file(dir_ + "/rules.xml", secrets);
  // The rules file holds "old" before the write. A write that cannot seal the password must fail
  // and leave the existing file exactly as it was.
  ASSERT_TRUE(WriteFileAtomically(file.Path(), "old"));
  EXPECT_FALSE(file.Write(RelayRule("pw")));
  EXPECT_EQ(FileText("rules.xml"), "old");
}

}  // namespace
}  // namespace korvane
