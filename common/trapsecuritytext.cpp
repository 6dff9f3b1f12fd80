/*
 * Parses the TrapVersions and TrapUsers settings into a version bit set and a list of SNMP user
 * settings, and describes users back as text. Each parser splits its text on separators and checks
 * each piece. On the first bad piece it writes a message naming the setting into error and returns
 * nullopt, so no partial result is returned. A user entry is broken into whitespace-separated
 * words, and ReadUser reads them.
 */
#include "trapsecuritytext.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>

#include "hextext.h"

namespace korvane {
namespace {

constexpr size_t kMinKeyLength = 8;
constexpr size_t kMinEngineIdBytes = 5;
constexpr size_t kMaxEngineIdBytes = 32;

std::string Upper(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The name is upper-cased first, so the match ignores case when the table holds upper-case text. A
// match on the first entry also gives -1, so index 0 can never be chosen from text.
// DescribeTrapUsers relies on this when it treats Auth or Priv > 0 as set.
template <size_t N>
int IndexOf(const char* const (&names)[N], const std::string& name) {
  const auto found = std::ranges::find(names, Upper(name));
  return found == std::end(names) || found == std::begin(names)
             ? -1
             : static_cast<int>(found - std::begin(names));
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty piece.
// Callers skip empty pieces.
std::vector<std::string> Split(const std::string& text, auto isSeparator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (isSeparator(c)) {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(std::move(part));
  return parts;
}

// One user from its words; an empty text for a good one, else what is wrong.
std::string ReadUser(const std::vector<std::string>& words, TTrapUserSetting& user) {
  // Two words give a name and an engine ID only, four add authentication, and six add privacy.
  // Privacy therefore cannot be given without authentication.
  if (words.size() != 2 && words.size() != 4 && words.size() != 6) {
    return "needs NAME ENGINE-ID [AUTH AUTH-KEY [PRIV PRIV-KEY]]";
  }
  user.Name = words[0];
  // This counts bytes, not characters.
  if (user.Name.size() > 32) {
    return "the name is longer than 32 characters";
  }
  const auto engineId = HexBytes(words[1]);
  // The word must decode as hex, and its byte count must lie between 5 and 32.
  if (!engineId || engineId->size() < kMinEngineIdBytes || engineId->size() > kMaxEngineIdBytes) {
    return "the engine ID is not 5 to 32 bytes in hex";
  }
  user.EngineId = *engineId;
  if (words.size() >= 4) {
    user.Auth = IndexOf(TTrapUserSetting::kAuthNames, words[2]);
    if (user.Auth < 0) {
      return "authentication is SHA, SHA-224, SHA-256, SHA-384 or SHA-512";
    }
    user.AuthKey = words[3];
    if (user.AuthKey.size() < kMinKeyLength) {
      return "the authentication key is shorter than 8 characters";
    }
  }
  if (words.size() == 6) {
    user.Priv = IndexOf(TTrapUserSetting::kPrivNames, words[4]);
    if (user.Priv < 0) {
      return "privacy is AES, AES-192 or AES-256";
    }
    user.PrivKey = words[5];
    if (user.PrivKey.size() < kMinKeyLength) {
      return "the privacy key is shorter than 8 characters";
    }
  }
  return {};
}

}  // namespace

std::optional<unsigned> ParseTrapVersions(const std::string& text, std::string& error) {
  unsigned versions = 0;
  // Splitting on both commas and spaces turns "v1, v3" into "v1", "", "v3". The empty word is
  // ignored, and a repeated version only sets its bit again.
  for (const std::string& word : Split(text, [](char c) { return c == ',' || c == ' '; })) {
    const std::string version = Upper(word);
    if (version == "V1") {
      versions |= kTrapVersionV1;
    } else if (version == "V2C") {
      versions |= kTrapVersionV2c;
    } else if (version == "V3") {
      versions |= kTrapVersionV3;
    } else if (!version.empty()) {
      error = "TrapVersions: '" + word + "' is not v1, v2c or v3";
      return std::nullopt;
    }
  }
  // A text with only separators, or an empty text, names no version and is refused.
  if (versions == 0) {
    error = "TrapVersions: name at least one of v1, v2c, v3";
    return std::nullopt;
  }
  return versions;
}

std::optional<std::vector<TTrapUserSetting>> ParseTrapUsers(const std::string& text,
                                                            std::string& error) {
  std::vector<TTrapUserSetting> users;
  // Entries are separated by ';' or a new line. A blank entry has no words and is skipped.
  for (const std::string& entry : Split(text, [](char c) { return c == ';' || c == '\n'; })) {
    std::istringstream stream(entry);
    const std::vector<std::string> words{std::istream_iterator<std::string>(stream),
                                         std::istream_iterator<std::string>()};
    if (words.empty()) {
      continue;
    }
    TTrapUserSetting user;
    if (const std::string problem = ReadUser(words, user); !problem.empty()) {
      // The number is the user's position among the non-blank entries, because an earlier bad
      // entry would already have returned.
      error =
          "TrapUsers: user " + std::to_string(users.size() + 1) + " (" + words[0] + "): " + problem;
      return std::nullopt;
    }
    // One name may serve several boxes, each under its own engine ID.
    if (std::ranges::any_of(users, [&](const auto& u) {
          return u.Name == user.Name && u.EngineId == user.EngineId;
        })) {
      error = "TrapUsers: user " + user.Name + " is named twice for the same engine ID";
      return std::nullopt;
    }
    users.push_back(std::move(user));
  }
  return users;
}

std::string DescribeTrapUsers(const std::vector<TTrapUserSetting>& users) {
  std::string text;
  for (const TTrapUserSetting& user : users) {
    // Users are joined with ", ". A user with authentication gets its method names in parentheses,
    // and privacy appears only inside them.
    text += text.empty() ? "" : ", ";
    text += user.Name;
    if (user.Auth > 0) {
      text += std::string(" (") + TTrapUserSetting::kAuthNames[user.Auth];
      text += user.Priv > 0 ? std::string(", ") + TTrapUserSetting::kPrivNames[user.Priv] : "";
      text += ")";
    }
  }
  return text;
}

}  // namespace korvane
