/*
 * Exercises TIniFile against a real file in a scratch folder. Reads look up a section and key
 * without regard to letter case. A write changes only the named line and keeps every other line,
 * and several keys can be written all or none. Writes that would add lines of their own are
 * refused, integers and hex binary are read strictly, and writes from other instances and threads
 * are kept. Each test sets up the file with WriteText or through TIniFile, then compares the raw
 * file text from ReadText or the values read back.
 */
#include "inifile.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scratchfolder.h"

namespace korvane {
namespace {

using testing::ReadText;
using testing::WriteText;

// Each test gets a fresh scratch folder, and Path always names the same file in it, so several
// TIniFile objects in one test work on one file.
class IniFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return folder_.File("Korvane2_srv.ini"); }
  testing::ScratchFolder folder_;
};

TEST_F(IniFileTest, NamesAreCaseInsensitiveAndFirstOccurrenceWins) {
  WriteText(Path(),
            "[general]\r\n"
            "PASSWORD = abc \r\n"
            "password=second\r\n"
            "; Comment=ignored\r\n"
            "[GENERAL]\r\n"
            "Other=in a later section of the same name\r\n");
  const TIniFile ini(Path());
  // The first "PASSWORD" line wins over the later "password=second", and the blanks around the
  // name and value are trimmed: " abc " reads as "abc".
  EXPECT_EQ(ini.ReadString("GENERAL", "Password", "-"), "abc");
  // A second header of the same name is not merged into the first section, so "Other" is not found
  // under it.
  EXPECT_EQ(ini.ReadString("General", "Other", "-"), "-");
  // A line starting with ';' is a comment, so even its literal text as a key gives the default.
  EXPECT_EQ(ini.ReadString("general", "; Comment", "-"), "-");
  EXPECT_EQ(ini.ReadString("NOSECTION", "Password", "-"), "-");
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsCreatedByAWrite) {
  TIniFile ini(Path());
  // With no file, every read gives its default, and ReadBinary gives no bytes.
  EXPECT_EQ(ini.ReadString("GENERAL", "SmtpServer", "default"), "default");
  EXPECT_EQ(ini.ReadInteger("GENERAL", "SnmpPort", 162), 162);
  EXPECT_TRUE(ini.ReadBinary("GENERAL", "Password").empty());

  ASSERT_TRUE(ini.WriteInteger("GENERAL", "SnmpPort", 1162));
  // The file the write creates uses bare LF line ends, while the next test shows CRLF kept in a
  // file that already has them.
  EXPECT_EQ(ReadText(Path()), "[GENERAL]\nSnmpPort=1162\n");
}

TEST_F(IniFileTest, AWriteChangesOneKeyAndKeepsEveryOtherLine) {
  const std::string original =
      "; Korvane service settings\r\n"
      "[GENERAL]\r\n"
      "snmpport = 162\r\n"
      "# kept as written\r\n"
      "SmtpServer=mail\r\n"
      "\r\n"
      "[OTHER]\r\n"
      "Password=not this one\r\n";
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    std::string expected;
  } cases[] = {
      {"GENERAL", "SnmpPort", "1162",
       "; Korvane service settings\r\n[GENERAL]\r\nsnmpport=1162\r\n# kept as written\r\n"
       "SmtpServer=mail\r\n\r\n[OTHER]\r\nPassword=not this one\r\n"},
      {"general", "Password", "00FF",
       "; Korvane service settings\r\n[GENERAL]\r\nsnmpport = 162\r\n# kept as written\r\n"
       "SmtpServer=mail\r\nPassword=00FF\r\n\r\n[OTHER]\r\nPassword=not this one\r\n"},
      {"NEW", "Key", "value",
       "; Korvane service settings\r\n[GENERAL]\r\nsnmpport = 162\r\n# kept as written\r\n"
       "SmtpServer=mail\r\n\r\n[OTHER]\r\nPassword=not this one\r\n\r\n[NEW]\r\nKey=value\r\n"},
  };
  // Every case starts again from the original text. An existing key is rewritten in place under
  // the name as spelled in the file ("snmpport"), with no blanks around '='. A new key is added
  // after the last line of its section, before the blank separator. A new section is appended
  // after one blank line.
  for (const auto& c : cases) {
    WriteText(Path(), original);
    TIniFile ini(Path());
    ASSERT_TRUE(ini.WriteString(c.section, c.key, c.value)) << c.key;
    EXPECT_EQ(ReadText(Path()), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(IniFileTest, ValuesReadBackAsWritten) {
  TIniFile ini(Path());
  // Unlike the hand-written " abc " above, a value written here keeps its outer blanks, quotes,
  // '=', ';', emptiness and UTF-8 when read back.
  for (const std::string value : {"plain", "  padded  ", "\"quoted\"", "", "a=b;c", "Grüße"}) {
    ASSERT_TRUE(ini.WriteString("GENERAL", "Subject", value)) << value;
    EXPECT_EQ(ini.ReadString("GENERAL", "Subject", "-"), value);
  }
}

TEST_F(IniFileTest, RefusesWhatWouldAddLinesOfItsOwn) {
  TIniFile ini(Path());
  ASSERT_TRUE(ini.WriteString("GENERAL", "Subject", "safe"));
  const std::string before = ReadText(Path());
  struct Case {
    const char* section;
    const char* key;
    std::string value;
  } cases[] = {
      {"GENERAL", "Subject", "x\r\nPassword=00"},
      {"GENERAL", "Subject", "x\nPassword=00"},
      {"GENERAL", "Subject", std::string("x\0y", 3)},
      {"GENERAL", "Pass=word", "x"},
      {"GENERAL", "", "x"},
      {"GEN]ERAL", "Subject", "x"},
  };
  // A CR, LF or NUL in a value, an '=' in a key, an empty key and a ']' in a section are each
  // refused, and the file stays byte for byte as it was.
  for (const auto& c : cases) {
    EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.section << "/" << c.key;
    EXPECT_EQ(ReadText(Path()), before);
  }
}

// Several keys go in one replacement of the file: a key that cannot be written stops them all.
TEST_F(IniFileTest, SeveralKeysAreWrittenAllOrNone) {
  TIniFile ini(Path());
  ASSERT_TRUE(ini.WriteString("GENERAL", "SmtpPort", "25"));
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"SmtpServer", "mail.example.org"}, {"SmtpPort", "2525"}, {"Subject", "x\nPassword=00"}};
  // The third value carries an LF, so the whole call is refused, and even the two valid keys
  // before it are not written.
  EXPECT_FALSE(ini.WriteStrings("GENERAL", broken));
  EXPECT_EQ(ReadText(Path()), "[GENERAL]\nSmtpPort=25\n");

  const std::vector<std::pair<std::string, std::string>> good(broken.begin(), broken.end() - 1);
  EXPECT_TRUE(ini.WriteStrings("GENERAL", good));
  // The existing SmtpPort is updated in its place, and the new SmtpServer is appended after it.
  EXPECT_EQ(ReadText(Path()), "[GENERAL]\nSmtpPort=2525\nSmtpServer=mail.example.org\n");
}

TEST_F(IniFileTest, IntegersThatAreNotNumbersGiveTheDefault) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"42", 42},  {" -7 ", -7}, {"+5", 5},    {"2147483647", 2147483647},
      {"", 99},    {"12a", 99},  {"0x10", 99}, {"2147483648", 99},
      {"1 2", 99}, {"-", 99},    {"one", 99},
  };
  // Blanks around the number and a leading sign are accepted. A hex prefix, an inner blank,
  // trailing letters, a bare sign and 2147483648 (one past the int maximum) all give the default
  // 99.
  for (const auto& c : cases) {
    WriteText(Path(), std::string("[GENERAL]\nValue=") + c.text + "\n");
    EXPECT_EQ(TIniFile(Path()).ReadInteger("GENERAL", "Value", 99), c.expected)
        << "\"" << c.text << "\"";
  }
}

TEST_F(IniFileTest, BinaryIsUpperCaseHexAndReadInEitherCaseAsFarAsItIsHex) {
  TIniFile ini(Path());
  const std::vector<uint8_t> bytes{0x00, 0xAB, 0x7F, 0xff};
  ASSERT_TRUE(ini.WriteBinary("GENERAL", "Password", bytes));
  // WriteBinary writes two upper-case hex digits per byte: 0xff becomes "FF".
  EXPECT_EQ(ini.ReadString("GENERAL", "Password", ""), "00AB7FFF");

  struct Case {
    const char* text;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"00ab7Fff", {0x00, 0xAB, 0x7F, 0xFF}},
      {"00AB7", {0x00, 0xAB}},
      {"00ABZZ7F", {0x00, 0xAB}},
      {"0G", {}},
      {"", {}},
  };
  // ReadBinary takes pairs in either case up to the first pair that is not hex. "00AB7" drops the
  // odd last digit, and "00ABZZ7F" stops at "ZZ", so the "7F" after it is lost.
  for (const auto& c : cases) {
    ASSERT_TRUE(ini.WriteString("GENERAL", "Password", c.text));
    EXPECT_EQ(ini.ReadBinary("GENERAL", "Password"), c.expected) << c.text;
  }
}

// Both instances are constructed before any write. Each write keeps the keys the other instance
// wrote since then, and each read sees them, so neither works from a copy of the file taken when
// it was opened.
TEST_F(IniFileTest, AWriteKeepsWhatOthersWroteSinceTheFileWasOpened) {
  TIniFile service(Path());
  TIniFile utility(Path());
  ASSERT_TRUE(service.WriteInteger("GENERAL", "SnmpPort", 1162));
  ASSERT_TRUE(utility.WriteString("GENERAL", "Password", "ABCD"));
  ASSERT_TRUE(service.WriteString("GENERAL", "SmtpServer", "mail"));
  EXPECT_EQ(utility.ReadInteger("GENERAL", "SnmpPort", 0), 1162);
  EXPECT_EQ(service.ReadString("GENERAL", "Password", ""), "ABCD");
  EXPECT_EQ(utility.ReadString("GENERAL", "SmtpServer", ""), "mail");
}

TEST_F(IniFileTest, ConcurrentWritersOfDifferentKeysLoseNothing) {
  // Each of the 3 threads writes 15 keys of its own, named by w * 100 + k (writer 2, key 7 gives
  // "Key207"). All 45 must survive, so overlapping read-and-replace cycles may not drop one
  // another's keys.
  constexpr int kWriters = 3;
  constexpr int kKeysEach = 15;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([this, w] {
      TIniFile ini(Path());
      for (int k = 0; k < kKeysEach; ++k) {
        EXPECT_TRUE(ini.WriteInteger("GENERAL", "Key" + std::to_string(w * 100 + k), k));
      }
    });
  }
  for (auto& writer : writers) {
    writer.join();
  }
  const TIniFile ini(Path());
  for (int w = 0; w < kWriters; ++w) {
    for (int k = 0; k < kKeysEach; ++k) {
      EXPECT_EQ(ini.ReadInteger("GENERAL", "Key" + std::to_string(w * 100 + k), -1), k);
    }
  }
}

// Opening a link to itself fails for any user. The read gives the default, and the write is
// refused rather than replacing the link with a file holding only the new key.
TEST_F(IniFileTest, AFileThatExistsButCannotBeReadIsNotReplaced) {
  // A name that cannot be opened even by root: a symbolic link to itself.
  ASSERT_EQ(::symlink(Path().c_str(), Path().c_str()), 0);
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("GENERAL", "Password", "-"), "-");
  EXPECT_FALSE(ini.WriteString("GENERAL", "Password", "00"));
  EXPECT_TRUE(std::filesystem::is_symlink(Path()));
}

TEST_F(IniFileTest, AFileThatCannotBeWrittenIsReported) {
  // The parent folder does not exist, so the write fails, and no value appears afterwards.
  TIniFile ini(folder_.File("missing-folder/Korvane2_srv.ini"));
  EXPECT_FALSE(ini.WriteString("GENERAL", "Password", "00"));
  EXPECT_EQ(ini.ReadString("GENERAL", "Password", "-"), "-");
}

}  // namespace
}  // namespace korvane
