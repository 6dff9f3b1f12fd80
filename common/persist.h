// Base of every record that Korvane stores or exchanges, and its two external forms.
//
// Binary item encoding (all numbers little-endian): a record is a sequence of items, each a
// tag byte, a 16-bit payload length and the payload. Tags: 1 header (16-bit record type
// code), 2 string (bytes + one zero byte), 5 integer (32-bit signed), 6 double (IEEE 754).
// A record begins with its header item; every deeper class level that adds fields writes one
// more header item with the same code before them. There is no length, version or field name:
// the order is the format.
//
// XML form: one element per record, one child element per field, no attributes; integers in
// decimal, doubles as "%f", texts in UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace korvane {

class TPersist {
 public:
  // Records are serialised into buffers of this size before they travel.
  static constexpr int kRecordBufferSize = 51200;
  // A string item's 16-bit length holds the text and its terminating zero.
  static constexpr int kMaxTextLength = 65534;

  explicit TPersist(int typeCode) : typeCode_(typeCode) {}
  virtual ~TPersist() = default;

  int TypeCode() const { return typeCode_; }

  // Reads the record from `length` bytes at `data`: the bytes consumed, or -1. Fields read
  // before a failure keep their new values; read into a fresh object to avoid that.
  virtual int ReadBinary(const uint8_t* data, int length);
  // Writes the record into `capacity` bytes at `buffer`: the bytes written, or -1.
  virtual int WriteBinary(uint8_t* buffer, int capacity) const;
  // The record as it travels: written into a buffer of kRecordBufferSize and cut to its
  // length; empty when it does not fit.
  std::vector<uint8_t> Bytes() const;
  // Reads the record's children of `element` (which may be null): 0, or -1.
  virtual int LoadXml(const pugi::xml_node& element);
  // Adds a child `name` to `parent` and writes the record's children into it; with an empty
  // name the children go straight into `parent`. Returns the element written into.
  virtual pugi::xml_node StoreXml(pugi::xml_node parent, const char* name) const;

  // Item helpers: each returns the bytes consumed or written, or -1.
  int ReadHeaderItem(const uint8_t* data, int length) const;
  int WriteHeaderItem(uint8_t* buffer, int capacity) const;
  static int ReadStrItem(const uint8_t* data, int length, std::string& text);
  // Whether the item at `data` is a string item.
  static bool IsStrItem(const uint8_t* data, int length);
  static int WriteStrItem(uint8_t* buffer, int capacity, const std::string& text);
  static int ReadIntItem(const uint8_t* data, int length, int32_t& value);
  static int WriteIntItem(uint8_t* buffer, int capacity, int32_t value);
  // Whether an integer item starts at `data` (its tag; the item may still be damaged).
  static bool IsIntItem(const uint8_t* data, int length);
  static int ReadDoubleItem(const uint8_t* data, int length, double& value);
  static int WriteDoubleItem(uint8_t* buffer, int capacity, double value);

  // XML helpers. Readers take the first child `name` of `element`; when it or the element is
  // absent, `target` gets the default. They always return 0.
  static int XmlReadInt(const pugi::xml_node& element, const char* name, int32_t defaultValue,
                        int32_t& target);
  static int XmlReadText(const pugi::xml_node& element, const char* name,
                         const std::string& defaultValue, std::string& target);
  static int XmlReadDouble(const pugi::xml_node& element, const char* name, double defaultValue,
                           double& target);
  static void XmlWriteInt(pugi::xml_node element, const char* name, int32_t value);
  static void XmlWriteText(pugi::xml_node element, const char* name, const std::string& text);
  static void XmlWriteDouble(pugi::xml_node element, const char* name, double value);

 protected:
  TPersist(const TPersist&) = default;
  TPersist& operator=(const TPersist&) = default;

 private:
  int typeCode_;  // set once by the subclass; only its low 16 bits travel
};

}  // namespace korvane
