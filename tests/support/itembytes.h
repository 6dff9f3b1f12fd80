// Builds binary records item by item, independently of the record classes, so that tests
// can state the expected byte layout of every record.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvane::testing {

class ItemBytes {
 public:
  ItemBytes& H(int code) {
    return Item(1, {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)});
  }
  ItemBytes& I(int32_t value) {
    std::vector<uint8_t> payload(4);
    for (int i = 0; i < 4; ++i) {
      payload[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
    return Item(5, payload);
  }
  ItemBytes& D(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    std::vector<uint8_t> payload(8);
    for (int i = 0; i < 8; ++i) {
      payload[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    return Item(6, payload);
  }
  ItemBytes& S(const std::string& text) {
    std::vector<uint8_t> payload(text.begin(), text.end());
    payload.push_back(0);
    return Item(2, payload);
  }
  ItemBytes& Append(const ItemBytes& other) {
    for (const size_t end : other.olderEnds) {
      olderEnds.push_back(bytes.size() + end);
    }
    bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
    return *this;
  }
  // Marks the end of the record as an older program wrote it: the items that follow were
  // appended later and a record that ends here reads with their defaults.
  ItemBytes& OlderEnd() {
    olderEnds.push_back(bytes.size());
    return *this;
  }

  std::vector<uint8_t> bytes;
  std::vector<size_t> olderEnds;

 private:
  ItemBytes& Item(uint8_t tag, const std::vector<uint8_t>& payload) {
    bytes.push_back(tag);
    bytes.push_back(static_cast<uint8_t>(payload.size()));
    bytes.push_back(static_cast<uint8_t>(payload.size() >> 8));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }
};

}  // namespace korvane::testing
