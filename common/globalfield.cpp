#include "globalfield.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "global.h"

namespace korvane {
namespace {

const std::array<TGlobalField, 15> kFields = {{
    {"LogFileEnable", &TGlobal::LogFileEnable},
    {"SnmpPort", &TGlobal::SnmpPort},
    {"TsrSmsIP", &TGlobal::TsrSmsIP},
    {"TsrSmsPort", &TGlobal::TsrSmsPort},
    {"TsrSmsService", &TGlobal::TsrSmsService},
    {"LocalSmsIP", &TGlobal::LocalSmsIP},
    {"LocalSmsPort", &TGlobal::LocalSmsPort},
    {"SmtpServer", &TGlobal::SmtpServer},
    {"SmtpPort", &TGlobal::SmtpPort},
    {"SmtpFrom", &TGlobal::SmtpFrom},
    {"SmtpAuth", &TGlobal::SmtpAuth},
    {"SmtpStarttls", &TGlobal::SmtpStarttls},
    {"SmtpUser", &TGlobal::SmtpUser},
    {"SmtpPass", &TGlobal::SmtpPass, true},
    {"RefAddr", &TGlobal::RefAddr},
}};

bool SameKey(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::span<const TGlobalField> TGlobalField::All() {
  return kFields;
}

const TGlobalField* TGlobalField::Find(std::string_view key) {
  const auto found = std::ranges::find_if(
      kFields, [&](const TGlobalField& field) { return SameKey(field.Key, key); });
  return found != kFields.end() ? &*found : nullptr;
}

std::string TGlobalField::Text(const TGlobal& global) const {
  if (const auto* number = std::get_if<int32_t TGlobal::*>(&Member)) {
    return std::to_string(global.**number);
  }
  return global.*std::get<std::string TGlobal::*>(Member);
}

bool TGlobalField::Assign(TGlobal& global, const std::string& text) const {
  if (const auto* number = std::get_if<int32_t TGlobal::*>(&Member)) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return false;
    }
    global.** number = value;
    return true;
  }
  global.*std::get<std::string TGlobal::*>(Member) = text;
  return true;
}

}  // namespace korvane
