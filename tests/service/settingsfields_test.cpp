// The settings file as the field table writes and reads it: every setting comes back, the
// secret is sealed in the file, and keys of others are left alone.
#include <string>

#include <gtest/gtest.h>

#include "global.h"
#include "globalfield.h"
#include "inifile.h"
#include "scratchfolder.h"
#include "secretbox.h"
#include "settingsfile.h"

namespace korvane::testing {
namespace {

TEST(SettingsFileFields, EverySettingComesBackAndTheSecretIsSealed) {
  ScratchFolder folder;
  const std::string path = folder.File("Korvane2_srv.ini");
  WriteText(path, "[GENERAL]\nControlPort=4321\nSnmpPort=1\n");
  TSecretBox secrets(folder.File("Korvane2_srv.key"));
  const TSettingsFile file(path, secrets);

  TGlobal stored;
  int index = 0;
  for (const TGlobalField& field : TGlobalField::All()) {
    const std::string value = field.IsNumber() ? std::to_string(2000 + index)
                              : field.Secret   ? "mail password " + std::to_string(index)
                                               : "v" + std::to_string(index);
    ASSERT_TRUE(field.Assign(stored, value)) << field.Key;
    ++index;
  }
  ASSERT_TRUE(file.Store(stored));

  TGlobal loaded;
  file.Load(loaded);
  for (const TGlobalField& field : TGlobalField::All()) {
    EXPECT_EQ(field.Text(loaded), field.Text(stored)) << field.Key;
  }
  const TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("GENERAL", "ControlPort", 0), 4321) << "not a field: untouched";
  const std::string sealed = ini.ReadString("GENERAL", "SmtpPass", "");
  EXPECT_TRUE(TSecretBox::IsSealed(sealed)) << sealed;
  EXPECT_EQ(ReadText(path).find(stored.SmtpPass), std::string::npos);

  // A file without the keys gives the defaults.
  WriteText(path, "[GENERAL]\n");
  TGlobal defaults;
  TGlobal fromEmpty;
  fromEmpty.SnmpPort = 5;
  file.Load(fromEmpty);
  for (const TGlobalField& field : TGlobalField::All()) {
    EXPECT_EQ(field.Text(fromEmpty), field.Text(defaults)) << field.Key;
  }
}

}  // namespace
}  // namespace korvane::testing
