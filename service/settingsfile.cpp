#include "settingsfile.h"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "global.h"
#include "globalfield.h"
#include "inifile.h"
#include "secretbox.h"

namespace korvane {
namespace {

constexpr char kSection[] = "GENERAL";

}  // namespace

TSettingsFile::TSettingsFile(std::string path, TSecretBox& secrets)
    : path_(std::move(path)), secrets_(secrets) {}

void TSettingsFile::Load(TGlobal& global) const {
  const TIniFile ini(path_);
  const TGlobal defaults;
  for (const TGlobalField& field : TGlobalField::All()) {
    if (const auto* number = std::get_if<int32_t TGlobal::*>(&field.Member)) {
      global.** number = ini.ReadInteger(kSection, field.Key, defaults.**number);
      continue;
    }
    const auto member = std::get<std::string TGlobal::*>(field.Member);
    std::string text = ini.ReadString(kSection, field.Key, defaults.*member);
    if (field.Secret) {
      // A sealed secret whose key is lost cannot be used; it reads as empty.
      text = secrets_.Open(text).value_or("");
    }
    global.*member = std::move(text);
  }
}

bool TSettingsFile::Store(const TGlobal& global) const {
  // Every value is ready before the first key is written: a secret that cannot be sealed
  // stops the store before anything changes, and is never stored in clear.
  std::vector<std::pair<std::string, std::string>> values;
  for (const TGlobalField& field : TGlobalField::All()) {
    std::string text = field.Text(global);
    if (field.Secret && !text.empty()) {
      std::optional<std::string> sealed = secrets_.Seal(text);
      if (!sealed) {
        return false;
      }
      text = std::move(*sealed);
    }
    values.emplace_back(field.Key, std::move(text));
  }
  // One write: a failure leaves every key as it was.
  return TIniFile(path_).WriteStrings(kSection, values);
}

}  // namespace korvane
