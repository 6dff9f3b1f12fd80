#include "settingsfile.h"

#include <utility>

#include "global.h"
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
  auto number = [&](const char* key, int32_t fallback) {
    return ini.ReadInteger(kSection, key, fallback);
  };
  auto text = [&](const char* key, const std::string& fallback) {
    return ini.ReadString(kSection, key, fallback);
  };
  global.LogFileEnable = number("LogFileEnable", defaults.LogFileEnable);
  global.SnmpPort = number("SnmpPort", defaults.SnmpPort);
  global.TsrSmsIP = text("TsrSmsIP", defaults.TsrSmsIP);
  global.TsrSmsPort = number("TsrSmsPort", defaults.TsrSmsPort);
  global.TsrSmsService = text("TsrSmsService", defaults.TsrSmsService);
  global.LocalSmsIP = text("LocalSmsIP", defaults.LocalSmsIP);
  global.LocalSmsPort = number("LocalSmsPort", defaults.LocalSmsPort);
  global.SmtpServer = text("SmtpServer", defaults.SmtpServer);
  global.SmtpPort = number("SmtpPort", defaults.SmtpPort);
  global.SmtpFrom = text("SmtpFrom", defaults.SmtpFrom);
  global.SmtpAuth = number("SmtpAuth", defaults.SmtpAuth);
  global.SmtpStarttls = number("SmtpStarttls", defaults.SmtpStarttls);
  global.SmtpUser = text("SmtpUser", defaults.SmtpUser);
  // A sealed password whose key is lost cannot be used; it reads as no password.
  global.SmtpPass = secrets_.Open(text("SmtpPass", defaults.SmtpPass)).value_or("");
  global.RefAddr = text("RefAddr", defaults.RefAddr);
}

bool TSettingsFile::Store(const TGlobal& global) const {
  TIniFile ini(path_);
  std::string sealedPass;
  if (!global.SmtpPass.empty()) {
    const auto sealed = secrets_.Seal(global.SmtpPass);
    if (!sealed) {
      return false;  // never store the password in clear
    }
    sealedPass = *sealed;
  }
  return ini.WriteInteger(kSection, "LogFileEnable", global.LogFileEnable) &&
         ini.WriteInteger(kSection, "SnmpPort", global.SnmpPort) &&
         ini.WriteString(kSection, "TsrSmsIP", global.TsrSmsIP) &&
         ini.WriteInteger(kSection, "TsrSmsPort", global.TsrSmsPort) &&
         ini.WriteString(kSection, "TsrSmsService", global.TsrSmsService) &&
         ini.WriteString(kSection, "LocalSmsIP", global.LocalSmsIP) &&
         ini.WriteInteger(kSection, "LocalSmsPort", global.LocalSmsPort) &&
         ini.WriteString(kSection, "SmtpServer", global.SmtpServer) &&
         ini.WriteInteger(kSection, "SmtpPort", global.SmtpPort) &&
         ini.WriteString(kSection, "SmtpFrom", global.SmtpFrom) &&
         ini.WriteInteger(kSection, "SmtpAuth", global.SmtpAuth) &&
         ini.WriteInteger(kSection, "SmtpStarttls", global.SmtpStarttls) &&
         ini.WriteString(kSection, "SmtpUser", global.SmtpUser) &&
         ini.WriteString(kSection, "SmtpPass", sealedPass) &&
         ini.WriteString(kSection, "RefAddr", global.RefAddr);
}

}  // namespace korvane
