// Values filed under text keys, found by the keys that begin a given text: for the text
// "temperature", the values under "t", "te", ... and "temperature" itself. A lookup costs
// one hash probe per distinct key length, however many keys there are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane {

template <typename Value>
class TPrefixTable {
 public:
  void Insert(const std::string& key, Value value) {
    auto [slot, added] = values_.try_emplace(key);
    slot->second.push_back(std::move(value));
    if (added) {
      ++keyLengths_[key.size()];
    }
  }

  // Removes the first value under `key` that equals `value`; false when there is none.
  bool Erase(std::string_view key, const Value& value) {
    const auto slot = values_.find(key);
    if (slot == values_.end()) {
      return false;
    }
    auto& filed = slot->second;
    const auto found = std::find(filed.begin(), filed.end(), value);
    if (found == filed.end()) {
      return false;
    }
    filed.erase(found);
    if (filed.empty()) {
      values_.erase(slot);
      if (--keyLengths_[key.size()] == 0) {
        keyLengths_.erase(key.size());
      }
    }
    return true;
  }

  // Number of values filed under exactly `key`.
  size_t CountUnder(std::string_view key) const {
    const auto slot = values_.find(key);
    return slot != values_.end() ? slot->second.size() : 0;
  }

  // Calls `visit` for every value filed under a key that `text` begins with.
  template <typename Visit>
  void ForEachPrefixOf(std::string_view text, Visit&& visit) const {
    for (const auto& [length, keys] : keyLengths_) {
      if (length > text.size()) {
        break;
      }
      const auto slot = values_.find(text.substr(0, length));
      if (slot != values_.end()) {
        for (const Value& value : slot->second) {
          visit(value);
        }
      }
    }
  }

 private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::unordered_map<std::string, std::vector<Value>, THash, std::equal_to<>> values_;
  // Key length -> number of keys of that length, so a lookup tries only lengths in use.
  std::map<size_t, size_t> keyLengths_;
};

}  // namespace korvane
