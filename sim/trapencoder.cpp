#include "trapencoder.h"

namespace korvane::sim {
namespace {

using TBytes = std::vector<uint8_t>;

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kObjectId = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kIpAddress = 0x40;
constexpr uint8_t kTimeTicks = 0x43;
constexpr uint8_t kTrapV1 = 0xA4;
constexpr uint8_t kTrapV2 = 0xA7;

TBytes Tlv(uint8_t tag, const TBytes& content) {
  TBytes out{tag};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    TBytes length;
    for (; n > 0; n >>= 8) {
      length.insert(length.begin(), static_cast<uint8_t>(n & 0xFF));
    }
    out.push_back(static_cast<uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Two's complement, shortest form.
TBytes Integer(int64_t value, uint8_t tag = kInteger) {
  TBytes content;
  for (int i = 7; i >= 0; --i) {
    content.push_back(static_cast<uint8_t>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF));
  }
  while (content.size() > 1 && ((content[0] == 0x00 && (content[1] & 0x80) == 0) ||
                                (content[0] == 0xFF && (content[1] & 0x80) != 0))) {
    content.erase(content.begin());
  }
  return Tlv(tag, content);
}

TBytes Oid(const std::vector<uint32_t>& oid) {
  TBytes content;
  if (oid.size() >= 2) {
    std::vector<uint32_t> arcs{oid[0] * 40 + oid[1]};
    arcs.insert(arcs.end(), oid.begin() + 2, oid.end());
    for (uint32_t arc : arcs) {
      TBytes base128{static_cast<uint8_t>(arc & 0x7F)};
      for (arc >>= 7; arc > 0; arc >>= 7) {
        base128.insert(base128.begin(), static_cast<uint8_t>(0x80 | (arc & 0x7F)));
      }
      content.insert(content.end(), base128.begin(), base128.end());
    }
  }
  return Tlv(kObjectId, content);
}

TBytes Text(const std::string& text) {
  return Tlv(kOctetString, TBytes(text.begin(), text.end()));
}

void Append(TBytes& out, const TBytes& part) {
  out.insert(out.end(), part.begin(), part.end());
}

TBytes Varbind(const std::vector<uint32_t>& oid, const TBytes& value) {
  TBytes content = Oid(oid);
  Append(content, value);
  return Tlv(kSequence, content);
}

}  // namespace

std::vector<uint8_t> EncodeTrap(const TTrapPdu& pdu) {
  TBytes varbinds;
  if (!pdu.V1) {
    Append(varbinds, Varbind({1, 3, 6, 1, 2, 1, 1, 3, 0}, Integer(pdu.UpTime, kTimeTicks)));
    Append(varbinds, Varbind({1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0}, Oid(pdu.TrapOid)));
  }
  for (const TVarbind& v : pdu.Varbinds) {
    Append(varbinds, Varbind(v.Oid, v.IsInteger ? Integer(v.Integer) : Text(v.Text)));
  }
  TBytes body;
  if (pdu.V1) {
    Append(body, Oid(pdu.Enterprise));
    Append(body, Tlv(kIpAddress, TBytes(pdu.AgentAddress, pdu.AgentAddress + 4)));
    Append(body, Integer(pdu.Generic));
    Append(body, Integer(pdu.Specific));
    Append(body, Integer(pdu.UpTime, kTimeTicks));
  } else {
    Append(body, Integer(pdu.RequestId));
    Append(body, Integer(0));
    Append(body, Integer(0));
  }
  Append(body, Tlv(kSequence, varbinds));
  TBytes message = Integer(pdu.V1 ? 0 : 1);
  Append(message, Text(pdu.Community));
  Append(message, Tlv(pdu.V1 ? kTrapV1 : kTrapV2, body));
  return Tlv(kSequence, message);
}

}  // namespace korvane::sim
