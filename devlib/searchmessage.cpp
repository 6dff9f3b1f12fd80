/*
 * Builds and parses the text datagrams of the UDP search. Each datagram is a first line naming the
 * message kind and version, then key=value lines. Every decoder runs Split, compares the head with
 * one kind constant and, for device records, fills a TFoundDevice through ReadDevice. Encoders
 * pass text values through Clean so no value can add a line.
 */
#include "searchmessage.h"

#include <charconv>
#include <map>

namespace velmarapi {
namespace {

constexpr std::string_view kProbe = "VELMAR-SEARCH 1";
constexpr std::string_view kFound = "VELMAR-FOUND 1";
constexpr std::string_view kConfig = "VELMAR-CONFIG 1";
constexpr std::string_view kConfigOk = "VELMAR-CONFIG-OK 1";
constexpr std::string_view kConfigErr = "VELMAR-CONFIG-ERR 1";

using TFields = std::map<std::string, std::string, std::less<>>;

std::string_view StripCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

// Splits a datagram into its first line and key=value fields; false when it is too long.
bool Split(std::string_view datagram, std::string_view& head, TFields& fields) {
  if (datagram.size() > kMaxDatagramBytes) {
    return false;
  }
  size_t pos = 0;
  bool first = true;
  // The <= lets a last line without a trailing newline still be read. A datagram ending in '\n'
  // yields one final empty line, which has no '=' and is skipped. For example, "A\nk=v" gives head
  // "A" and field k = "v".
  while (pos <= datagram.size()) {
    size_t end = datagram.find('\n', pos);
    if (end == std::string_view::npos) {
      end = datagram.size();
    }
    std::string_view line = StripCr(datagram.substr(pos, end - pos));
    // After the last line end + 1 exceeds the size, which ends the loop.
    pos = end + 1;
    if (first) {
      head = line;
      first = false;
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      // A repeated key keeps its last value. Only the first '=' splits, so "error=a=b" stores
      // "a=b".
      fields.insert_or_assign(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
  }
  return true;
}

std::string Get(const TFields& fields, std::string_view key) {
  auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

bool GetInt(const TFields& fields, std::string_view key, int& value) {
  std::string text = Get(fields, key);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // False for a missing, empty or non-numeric value. For "80x", from_chars still writes 80 but the
  // trailing text makes this return false.
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Values must not break the line format.
std::string Clean(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return out;
}

std::string Fields(const TFoundDevice& d) {
  return "name=" + Clean(d.Name) + "\nip=" + Clean(d.Address) + "\nmac=" + Clean(d.Mac) +
         "\nmask=" + Clean(d.Mask) + "\ngateway=" + Clean(d.Gateway) + "\ndns=" + Clean(d.Dns) +
         "\nport=" + std::to_string(d.Port) + "\ntype=" + std::to_string(d.TypeCode) +
         "\ndhcp=" + std::to_string(d.Dhcp) + "\nfirmware=" + Clean(d.Firmware) + "\n";
}

bool ReadDevice(const TFields& fields, TFoundDevice& d) {
  // Resetting first gives every field absent from the datagram its default.
  d = TFoundDevice();
  d.Name = Get(fields, "name");
  d.Address = Get(fields, "ip");
  d.Mac = Get(fields, "mac");
  d.Mask = Get(fields, "mask");
  d.Gateway = Get(fields, "gateway");
  d.Dns = Get(fields, "dns");
  d.Firmware = Get(fields, "firmware");
  // type and dhcp are optional. A value that does not parse leaves the default 0.
  GetInt(fields, "type", d.TypeCode);
  GetInt(fields, "dhcp", d.Dhcp);
  // A record needs ip, mac and a port from 1 to 65535. For example, "port=0", "port=80x" or no
  // port line rejects the datagram.
  return !d.Address.empty() && !d.Mac.empty() && GetInt(fields, "port", d.Port) && d.Port > 0 &&
         d.Port <= 65535;
}

}  // namespace

std::string EncodeSearchProbe() {
  return std::string(kProbe) + "\n";
}

bool IsSearchProbe(std::string_view datagram) {
  std::string_view head;
  TFields fields;
  return Split(datagram, head, fields) && head == kProbe;
}

std::string EncodeFound(const TFoundDevice& device) {
  return std::string(kFound) + "\n" + Fields(device);
}

bool DecodeFound(std::string_view datagram, TFoundDevice& device) {
  std::string_view head;
  TFields fields;
  return Split(datagram, head, fields) && head == kFound && ReadDevice(fields, device);
}

std::string EncodeConfig(const TFoundDevice& device) {
  return std::string(kConfig) + "\n" + Fields(device);
}

bool DecodeConfig(std::string_view datagram, TFoundDevice& device) {
  std::string_view head;
  TFields fields;
  return Split(datagram, head, fields) && head == kConfig && ReadDevice(fields, device);
}

std::string EncodeConfigAnswer(const std::string& mac, bool ok, const std::string& error) {
  // The head alone says ok or refused. The error field is written only for a refusal.
  std::string out = std::string(ok ? kConfigOk : kConfigErr) + "\nmac=" + Clean(mac) + "\n";
  if (!ok) {
    out += "error=" + Clean(error) + "\n";
  }
  return out;
}

bool DecodeConfigAnswer(std::string_view datagram, std::string& mac, bool& ok, std::string& error) {
  std::string_view head;
  TFields fields;
  if (!Split(datagram, head, fields) || (head != kConfigOk && head != kConfigErr)) {
    return false;
  }
  // A missing mac or error field reads as empty text. It does not reject the datagram.
  ok = head == kConfigOk;
  mac = Get(fields, "mac");
  error = Get(fields, "error");
  return true;
}

}  // namespace velmarapi
