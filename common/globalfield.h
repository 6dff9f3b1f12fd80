// The global settings one by one: each setting's key (in the settings file's GENERAL
// section, in korvanectl and in the settings dialog), the TGlobal member it fills, and
// whether it is a secret. A new setting is one more row in the table (globalfield.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace korvane {

class TGlobal;

// The shortest period of the settings that make the service poll boxes (TrapSilence,
// PollConfirmAge) other than 0; the service reads a shorter one as this.
inline constexpr int32_t kMinPollPeriodSeconds = 60;

struct TGlobalField {
  using TMember = std::variant<int32_t TGlobal::*, std::string TGlobal::*>;

  const char* Key;
  TMember Member;
  bool Secret = false;          // never shown; sealed in the settings file
  const char* Label = nullptr;  // what a prompt for a secret calls it
  // Checks a text value beyond its type: false with `error` set when it cannot be used.
  bool (*Validate)(const std::string& text, std::string& error) = nullptr;

  // The settings in the order the service stores them.
  static std::span<const TGlobalField> All();
  // The field of `key`, whatever its letter case; null for none.
  static const TGlobalField* Find(std::string_view key);

  // Empties every secret field (they are all texts): for programs that have not logged in.
  static void ClearSecrets(TGlobal& global);
  static bool HasSecrets(const TGlobal& global);

  bool IsNumber() const { return std::holds_alternative<int32_t TGlobal::*>(Member); }
  // The value of the field in `global`, numbers in decimal.
  std::string Text(const TGlobal& global) const;
  // Sets the field in `global` from `text`; false (and nothing set) when a number field
  // gets text that is not a whole 32-bit number.
  bool Assign(TGlobal& global, const std::string& text) const;
  // Whether `text` can be assigned and used; else `error` says why.
  bool Check(const std::string& text, std::string& error) const;
};

}  // namespace korvane
