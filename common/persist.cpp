/*
 * Encodes and decodes the tagged binary items and the XML child elements that record classes build
 * their two forms from. Each binary reader checks the tag, the declared payload length and the
 * bytes left before copying, and returns the whole item's size so the caller can step on. Each
 * writer checks capacity first and returns the bytes written, with -1 for any failure. The base
 * record's binary form is only its header item, and its XML form an element without children;
 * subclasses add their fields after these.
 */
#include "persist.h"

#include <memory>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace korvane {
namespace {

enum ItemTag : uint8_t { kHeaderTag = 1, kStringTag = 2, kIntegerTag = 5, kDoubleTag = 6 };
constexpr int kItemPrefix = 3;  // tag byte and 16-bit payload length

int PayloadLength(const uint8_t* item) {
  // Low byte first: bytes 0x2C 0x01 give 300.
  return item[1] | (item[2] << 8);
}

void WritePrefix(uint8_t* buffer, ItemTag tag, int payloadLength) {
  buffer[0] = tag;
  // Only 16 bits are stored, so callers keep payloadLength within 0..65535; WriteStrItem's
  // kMaxTextLength check caps a string payload at 65535.
  buffer[1] = static_cast<uint8_t>(payloadLength & 0xFF);
  buffer[2] = static_cast<uint8_t>(payloadLength >> 8);
}

// Reads a fixed-size item of `tag` whose payload is `size` bytes; null on any defect.
const uint8_t* FixedPayload(const uint8_t* data, int length, ItemTag tag, int size) {
  // The null test comes first. Because size is never negative, the length test also proves the
  // three prefix bytes are readable before data[0] and the length field are touched.
  if (data == nullptr || length < kItemPrefix + size || data[0] != tag ||
      PayloadLength(data) != size) {
    return nullptr;
  }
  return data + kItemPrefix;
}

uint32_t LoadLittleEndian32(const uint8_t* p) {
  // Each byte is widened before shifting, so p[3] << 24 is done in unsigned arithmetic and not in
  // int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLittleEndian32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

const char* SkipBlanks(const char* text) {
  // The terminating zero is not a blank, so the scan stops at the end of the text.
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') {
    ++text;
  }
  return text;
}

}  // namespace

int TPersist::ReadBinary(const uint8_t* data, int length) {
  // The base record consists only of its header item.
  return ReadHeaderItem(data, length);
}

int TPersist::WriteBinary(uint8_t* buffer, int capacity) const {
  return WriteHeaderItem(buffer, capacity);
}

std::vector<uint8_t> TPersist::Bytes() const {
  // Not zero-filled: the writer fills what it reports, and the rule list transfer encodes
  // every rule for every connection.
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kRecordBufferSize);
  const int length = WriteBinary(buffer.get(), kRecordBufferSize);
  // A failed write (-1) gives an empty vector, not a partial record.
  return length > 0 ? std::vector<uint8_t>(buffer.get(), buffer.get() + length)
                    : std::vector<uint8_t>();
}

int TPersist::LoadXml(const pugi::xml_node& /*element*/) {
  // The base record has no fields, so there is nothing to read.
  return 0;
}

pugi::xml_node TPersist::StoreXml(pugi::xml_node parent, const char* name) const {
  if (name == nullptr || *name == '\0') {
    return parent;
  }
  return parent.append_child(name);
}

int TPersist::ReadHeaderItem(const uint8_t* data, int length) const {
  const uint8_t* payload = FixedPayload(data, length, kHeaderTag, 2);
  // Only the low 16 bits of the type code are compared. For rtRuleData (18) the item is 01 02 00
  // 12 00, and 5 bytes are consumed.
  if (payload == nullptr || (payload[0] | (payload[1] << 8)) != (typeCode_ & 0xFFFF)) {
    return -1;
  }
  return kItemPrefix + 2;
}

int TPersist::WriteHeaderItem(uint8_t* buffer, int capacity) const {
  if (buffer == nullptr || capacity < kItemPrefix + 2) {
    return -1;
  }
  WritePrefix(buffer, kHeaderTag, 2);
  buffer[3] = static_cast<uint8_t>(typeCode_ & 0xFF);
  buffer[4] = static_cast<uint8_t>((typeCode_ >> 8) & 0xFF);
  return kItemPrefix + 2;
}

int TPersist::ReadStrItem(const uint8_t* data, int length, std::string& text) {
  if (data == nullptr || length < kItemPrefix || data[0] != kStringTag) {
    return -1;
  }
  const int payloadLength = PayloadLength(data);
  // This is checked before the payload is touched, so a length field larger than the bytes left is
  // refused.
  if (length < kItemPrefix + payloadLength) {
    return -1;
  }
  const auto* payload = reinterpret_cast<const char*>(data + kItemPrefix);
  if (payloadLength == 0) {  // never written, but a valid empty text
    text.clear();
    return kItemPrefix;
  }
  // Requiring the zero as the last payload byte keeps strnlen within the payload.
  if (payload[payloadLength - 1] != '\0') {
    return -1;
  }
  // strnlen stops at the first zero. A payload "ab\0cd\0" yields "ab" but still consumes all 6
  // bytes, so the next item is found correctly.
  text.assign(payload, ::strnlen(payload, static_cast<size_t>(payloadLength)));
  return kItemPrefix + payloadLength;
}

bool TPersist::IsStrItem(const uint8_t* data, int length) {
  // Only the tag is tested; ReadStrItem does the length checks.
  return data != nullptr && length > 0 && data[0] == kStringTag;
}

int TPersist::WriteStrItem(uint8_t* buffer, int capacity, const std::string& text) {
  if (text.size() > static_cast<size_t>(kMaxTextLength)) {
    return -1;
  }
  const int textLength = static_cast<int>(text.size());
  if (buffer == nullptr || capacity < textLength + kItemPrefix + 1) {
    return -1;
  }
  // The payload counts the added zero. "abc" becomes 02 04 00 61 62 63 00, and 7 is returned.
  WritePrefix(buffer, kStringTag, textLength + 1);
  std::memcpy(buffer + kItemPrefix, text.data(), text.size());
  buffer[kItemPrefix + textLength] = 0;
  return kItemPrefix + textLength + 1;
}

int TPersist::ReadIntItem(const uint8_t* data, int length, int32_t& value) {
  const uint8_t* payload = FixedPayload(data, length, kIntegerTag, 4);
  if (payload == nullptr) {
    return -1;
  }
  // The bits are reinterpreted as signed, so payload FF FF FF FF reads as -1.
  value = static_cast<int32_t>(LoadLittleEndian32(payload));
  return kItemPrefix + 4;
}

bool TPersist::IsIntItem(const uint8_t* data, int length) {
  return data != nullptr && length > 0 && data[0] == kIntegerTag;
}

int TPersist::WriteIntItem(uint8_t* buffer, int capacity, int32_t value) {
  if (buffer == nullptr || capacity < kItemPrefix + 4) {
    return -1;
  }
  WritePrefix(buffer, kIntegerTag, 4);
  StoreLittleEndian32(buffer + kItemPrefix, static_cast<uint32_t>(value));
  return kItemPrefix + 4;
}

int TPersist::ReadDoubleItem(const uint8_t* data, int length, double& value) {
  const uint8_t* payload = FixedPayload(data, length, kDoubleTag, 8);
  if (payload == nullptr) {
    return -1;
  }
  const uint64_t bits =
      LoadLittleEndian32(payload) | static_cast<uint64_t>(LoadLittleEndian32(payload + 4)) << 32;
  std::memcpy(&value, &bits, sizeof value);
  return kItemPrefix + 8;
}

int TPersist::WriteDoubleItem(uint8_t* buffer, int capacity, double value) {
  if (buffer == nullptr || capacity < kItemPrefix + 8) {
    return -1;
  }
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  WritePrefix(buffer, kDoubleTag, 8);
  // Same word order as ReadDoubleItem: low half, then high half.
  StoreLittleEndian32(buffer + kItemPrefix, static_cast<uint32_t>(bits));
  StoreLittleEndian32(buffer + kItemPrefix + 4, static_cast<uint32_t>(bits >> 32));
  return kItemPrefix + 8;
}

int TPersist::XmlReadInt(const pugi::xml_node& element, const char* name, int32_t defaultValue,
                         int32_t& target) {
  const pugi::xml_node child = element ? element.child(name) : pugi::xml_node();
  if (!child) {
    target = defaultValue;
    return 0;
  }
  // Leading blanks and a sign, then digits up to the first non-digit; no digits reads as 0.
  const char* p = SkipBlanks(child.text().get());
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') {
    ++p;
  }
  int64_t magnitude = 0;
  // One past int32 max, so that -2147483648 can still be reached after negation.
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Capping at every step keeps the value from overflowing int64 on long digit runs:
    // "99999999999" stops at 2147483648.
    magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), kLimit);
  }
  // A positive value is clipped once more, so "99999999999" reads as 2147483647, while "-5x" reads
  // as -5.
  const int64_t value = negative ? -magnitude : std::min(magnitude, kLimit - 1);
  target = static_cast<int32_t>(value);
  return 0;
}

int TPersist::XmlReadText(const pugi::xml_node& element, const char* name,
                          const std::string& defaultValue, std::string& target) {
  const pugi::xml_node child = element ? element.child(name) : pugi::xml_node();
  // An element that is present but empty gives an empty text, not the default.
  target = child ? std::string(child.text().get()) : defaultValue;
  return 0;
}

int TPersist::XmlReadDouble(const pugi::xml_node& element, const char* name, double defaultValue,
                            double& target) {
  const pugi::xml_node child = element ? element.child(name) : pugi::xml_node();
  if (!child) {
    target = defaultValue;
    return 0;
  }
  // Always "." as decimal point, whatever the process locale says.
  const char* p = SkipBlanks(child.text().get());
  // std::from_chars does not accept a leading '+', so it is skipped here.
  if (*p == '+') {
    ++p;
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(p, p + std::strlen(p), value);
  // Text that is not a number, or is out of range, gives 0.0, not the default.
  target = error == std::errc() ? value : 0.0;
  return 0;
}

void TPersist::XmlWriteInt(pugi::xml_node element, const char* name, int32_t value) {
  element.append_child(name).text().set(static_cast<int>(value));
}

void TPersist::XmlWriteText(pugi::xml_node element, const char* name, const std::string& text) {
  element.append_child(name).text().set(text.c_str());
}

void TPersist::XmlWriteDouble(pugi::xml_node element, const char* name, double value) {
  char buffer[400];  // "%f" of the largest double has 309 digits before the point
  // Six decimals in fixed notation match "%f". One byte is held back for the terminator, and a
  // failed conversion writes an empty text.
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, 6);
  *(error == std::errc() ? end : buffer) = '\0';
  element.append_child(name).text().set(buffer);
}

}  // namespace korvane
