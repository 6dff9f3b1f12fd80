/*
 * Maps each global setting's key to a pointer to the TGlobal member it fills, with a secret flag,
 * a prompt label and an optional validator. Key lookup ignores letter case. Text and Assign
 * convert between a member and its text, choosing the number or text case by which member-pointer
 * type the variant holds. The secret helpers require every secret row to point to a text member.
 * Check runs Assign on a scratch TGlobal, so the caller's settings are never touched.
 */
#include "globalfield.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "global.h"
#include "listenaddress.h"
#include "trapsecuritytext.h"

namespace korvane {
namespace {

// Only whether parsing succeeds matters; the parsed value is discarded.
bool ValidTrapVersions(const std::string& text, std::string& error) {
  return ParseTrapVersions(text, error).has_value();
}

bool ValidTrapUsers(const std::string& text, std::string& error) {
  return ParseTrapUsers(text, error).has_value();
}

// The web board's address: empty (off) or address:port.
bool ValidWebAddress(const std::string& text, std::string& error) {
  // An empty text skips parsing, since empty means the board is off.
  return text.empty() || TListenAddress::Parse(text, error).has_value();
}

// The array size must equal the row count. SnmpState and RefPingState have no row, so they cannot
// be read or set by key.
const std::array<TGlobalField, 21> kFields = {{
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
    {"SmtpPass", &TGlobal::SmtpPass, true, "SMTP password"},
    {"RefAddr", &TGlobal::RefAddr},
    {"TrapVersions", &TGlobal::TrapVersions, false, nullptr, &ValidTrapVersions},
    {"TrapCommunity", &TGlobal::TrapCommunity, true, "trap community"},
    {"TrapUsers", &TGlobal::TrapUsers, true, "SNMPv3 trap users", &ValidTrapUsers},
    {"WebAddress", &TGlobal::WebAddress, false, nullptr, &ValidWebAddress},
    {"WebCertFile", &TGlobal::WebCertFile},
    {"WebKeyFile", &TGlobal::WebKeyFile},
}};

bool SameKey(std::string_view a, std::string_view b) {
  // ranges::equal also compares lengths, so "port" does not match "SnmpPort", while "snmpport"
  // does.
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

void TGlobalField::ClearSecrets(TGlobal& global) {
  for (const TGlobalField& field : kFields) {
    if (field.Secret) {
      // std::get throws if a secret row held a number member; all three secret rows shown point to
      // text members.
      global.*std::get<std::string TGlobal::*>(field.Member) = std::string();
    }
  }
}

bool TGlobalField::HasSecrets(const TGlobal& global) {
  return std::ranges::any_of(kFields, [&](const TGlobalField& field) {
    return field.Secret && !(global.*std::get<std::string TGlobal::*>(field.Member)).empty();
  });
}

bool TGlobalField::Check(const std::string& text, std::string& error) const {
  // Only a number field can fail Assign, so the message speaks of numbers; the scratch object
  // keeps a bad value from reaching real settings.
  if (TGlobal scratch; !Assign(scratch, text)) {
    error = std::string(Key) + ": '" + text + "' is not a number";
    return false;
  }
  // The validator runs only after the type check has passed.
  return Validate == nullptr || Validate(text, error);
}

std::string TGlobalField::Text(const TGlobal& global) const {
  // get_if picks the number case; any other member must be a text, so std::get below cannot fail.
  if (const auto* number = std::get_if<int32_t TGlobal::*>(&Member)) {
    return std::to_string(global.**number);
  }
  return global.*std::get<std::string TGlobal::*>(Member);
}

bool TGlobalField::Assign(TGlobal& global, const std::string& text) const {
  if (const auto* number = std::get_if<int32_t TGlobal::*>(&Member)) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no blanks and accepts no '+'. "162" passes; " 162", "16x", "+5" and a value
    // beyond 32 bits all fail.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
      return false;
    }
    // This is reached only when the whole text parsed, so a failed Assign leaves the field
    // unchanged.
    global.** number = value;
    return true;
  }
  global.*std::get<std::string TGlobal::*>(Member) = text;
  return true;
}

}  // namespace korvane
