/*
 * Turns SNMP trap messages into TDecodedTrap records. DecodeTrap parses a v1 or v2c community
 * message with net-snmp while holding NetSnmpMutex. ClassifyTrapPdu decides the trap kind: for v1
 * from the generic and specific type and the enterprise, for v2c and v3 from the snmpTrapOID.0
 * varbind. Collect gathers the device's varbinds by object number under a fixed base OID, and Fill
 * moves them into the record of that kind. SnmpVersionOf reads only the message's version integer.
 */
#include "trapdecoder.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "netsnmp.h"
#include "trappdu.h"

namespace velmarapi {
namespace {

using TOid = std::span<const oid>;

// Device objects are kObjectBase.N with N from TObject. v2c trap identifiers are kTrapBase.N, and
// v1 traps name kV1Enterprise with specific number N, N from TSpecific.
constexpr oid kObjectBase[] = {1, 3, 6, 1, 4, 1, 32473, 1, 1};
constexpr oid kTrapBase[] = {1, 3, 6, 1, 4, 1, 32473, 1, 2, 0};
constexpr oid kV1Enterprise[] = {1, 3, 6, 1, 4, 1, 32473, 1, 2};
constexpr oid kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
constexpr oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
constexpr oid kStandardColdStart[] = {1, 3, 6, 1, 6, 3, 1, 1, 5, 1};

// Numbering starts at 1 so that ObjectOf can return 0 for a varbind that is not a device object.
enum TObject : oid {
  kDeviceName = 1,
  kDeviceMac,
  kInputName,
  kInputValue,
  kInputState,
  kSensorName,
  kSensorValue,
  kSensorState,
  kSensorUnit,
  kSensorId,
};

enum TSpecific : long { kSpecificBinary = 1, kSpecificSensor = 2, kSpecificColdStart = 3 };

bool Equal(TOid a, TOid b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool StartsWith(TOid a, TOid prefix) {
  return a.size() >= prefix.size() && Equal(a.first(prefix.size()), prefix);
}

// Object number of a device object varbind (instance ".0" optional), 0 for others.
oid ObjectOf(TOid name) {
  TOid base(kObjectBase);
  if (!StartsWith(name, base)) {
    return 0;
  }
  TOid rest = name.subspan(base.size());
  // For example, base.7 and base.7.0 both give 7 (kSensorValue). base.7.1 or the base alone give
  // 0.
  if (rest.size() == 1 || (rest.size() == 2 && rest[1] == 0)) {
    return rest[0];
  }
  return 0;
}

// The varbinds that carry the device's fields, whatever the kind.
struct TFields {
  std::string DeviceName, Mac, InputName, InputValue, InputState;
  std::string SensorName, SensorState, SensorUnit, SensorId;
  // Tells a missing sensor value apart from a reported 0.
  bool HasSensorValue = false;
  int32_t SensorValue = 0;
};

std::string Text(const netsnmp_variable_list* v) {
  // A varbind of the wrong type gives empty text instead of rejecting the trap.
  if (v->type != ASN_OCTET_STR || v->val.string == nullptr) {
    return {};
  }
  return std::string(reinterpret_cast<const char*>(v->val.string), v->val_len);
}

// The device objects that carry text, and the field each one fills.
struct TTextObject {
  TObject Object;
  std::string TFields::*Field;
};

constexpr TTextObject kTextObjects[] = {
    {kDeviceName, &TFields::DeviceName},   {kDeviceMac, &TFields::Mac},
    {kInputName, &TFields::InputName},     {kInputValue, &TFields::InputValue},
    {kInputState, &TFields::InputState},   {kSensorName, &TFields::SensorName},
    {kSensorState, &TFields::SensorState}, {kSensorUnit, &TFields::SensorUnit},
    {kSensorId, &TFields::SensorId},
};

void Collect(const netsnmp_variable_list* v, TFields& f) {
  // A later varbind for the same object overwrites an earlier one. Object 0 matches no table entry
  // and is skipped.
  for (; v != nullptr; v = v->next_variable) {
    const oid object = ObjectOf(TOid(v->name, v->name_length));
    if (object == kSensorValue) {
      // Only an INTEGER is taken as the sensor value, kept in tenths as 32 bits.
      if (v->type == ASN_INTEGER && v->val.integer != nullptr) {
        f.HasSensorValue = true;
        f.SensorValue = static_cast<int32_t>(*v->val.integer);
      }
      continue;
    }
    const auto text = std::ranges::find(kTextObjects, object, &TTextObject::Object);
    if (text != std::end(kTextObjects)) {
      f.*(text->Field) = Text(v);
    }
  }
}

// Kind of a Korvane trap from its specific number, the same in v1 and v2c traps.
TTrapKind SpecificKind(long specific) {
  switch (specific) {
    case kSpecificBinary:
      return TTrapKind::Binary;
    case kSpecificSensor:
      return TTrapKind::Sensor;
    case kSpecificColdStart:
      return TTrapKind::ColdStart;
    default:
      return TTrapKind::None;
  }
}

// Kind of a v2c trap from its snmpTrapOID.0 varbind (the second one, RFC 3416).
TTrapKind V2Kind(const netsnmp_pdu& pdu) {
  const netsnmp_variable_list* first = pdu.variables;
  if (first == nullptr || !Equal(TOid(first->name, first->name_length), TOid(kSysUpTime))) {
    return TTrapKind::None;
  }
  const netsnmp_variable_list* second = first->next_variable;
  if (second == nullptr || !Equal(TOid(second->name, second->name_length), TOid(kSnmpTrapOid)) ||
      second->type != ASN_OBJECT_ID || second->val.objid == nullptr) {
    return TTrapKind::None;
  }
  // val_len counts bytes, so it is divided by sizeof(oid) to get the number of subidentifiers.
  TOid trapOid(second->val.objid, second->val_len / sizeof(oid));
  if (Equal(trapOid, TOid(kStandardColdStart))) {
    return TTrapKind::ColdStart;
  }
  TOid base(kTrapBase);
  // Exactly one subidentifier must follow kTrapBase. For example, kTrapBase.2 is a sensor trap,
  // while kTrapBase.2.5 is refused.
  if (trapOid.size() != base.size() + 1 || !StartsWith(trapOid, base)) {
    return TTrapKind::None;
  }
  return SpecificKind(static_cast<long>(trapOid.back()));
}

TTrapKind V1Kind(const netsnmp_pdu& pdu) {
  // A generic coldStart trap is accepted whatever its enterprise.
  if (pdu.trap_type == SNMP_TRAP_COLDSTART) {
    return TTrapKind::ColdStart;
  }
  if (pdu.trap_type != SNMP_TRAP_ENTERPRISESPECIFIC || pdu.enterprise == nullptr ||
      !Equal(TOid(pdu.enterprise, pdu.enterprise_length), TOid(kV1Enterprise))) {
    return TTrapKind::None;
  }
  return SpecificKind(pdu.specific_type);
}

int Fill(TTrapKind kind, const std::string& ip, TFields& f, TDecodedTrap& trap) {
  switch (kind) {
    case TTrapKind::Binary:
      trap.Binary = {ip,
                     std::move(f.Mac),
                     std::move(f.DeviceName),
                     std::move(f.InputName),
                     std::move(f.InputValue),
                     std::move(f.InputState)};
      break;
    case TTrapKind::Sensor:
      // A sensor trap without an integer value is refused. A binary trap with missing text fields
      // is still accepted, with those fields empty.
      if (!f.HasSensorValue) {
        return -1;
      }
      trap.Sensor = {ip,
                     std::move(f.Mac),
                     std::move(f.DeviceName),
                     f.SensorValue,
                     std::move(f.SensorName),
                     std::move(f.SensorState),
                     std::move(f.SensorUnit),
                     std::move(f.SensorId)};
      break;
    case TTrapKind::ColdStart:
      // A cold start record keeps only the sender's address.
      trap.ColdStart.Ip = ip;
      break;
    case TTrapKind::None:
      return -1;
  }
  // Kind is set only on success, so a refused trap stays at its defaults.
  trap.Kind = kind;
  return 0;
}

}  // namespace

int ClassifyTrapPdu(const netsnmp_pdu& pdu, const std::string& source, TDecodedTrap& trap) {
  TTrapKind kind = TTrapKind::None;
  // v1 must be a Trap-PDU, and v2c only an SNMPv2-Trap. v3 also accepts an Inform. Any other
  // pairing leaves None, which Fill refuses.
  if (pdu.version == SNMP_VERSION_1 && pdu.command == SNMP_MSG_TRAP) {
    kind = V1Kind(pdu);
  } else if (pdu.version == SNMP_VERSION_2c && pdu.command == SNMP_MSG_TRAP2) {
    kind = V2Kind(pdu);
  } else if (pdu.version == SNMP_VERSION_3 &&
             (pdu.command == SNMP_MSG_TRAP2 || pdu.command == SNMP_MSG_INFORM)) {
    kind = V2Kind(pdu);
  }
  TFields fields;
  Collect(pdu.variables, fields);
  // The sender is the datagram's source address. A v1 trap also names its agent, but any
  // host can write any address there, and rules would then act (and send a device's
  // credentials) on a device that only was claimed; so that field is never used.
  return Fill(kind, source, fields, trap);
}

int DecodeTrap(const uint8_t* data, size_t size, const std::string& source, TDecodedTrap& trap) {
  trap = TDecodedTrap();
  // Refuses null or empty input and anything over 65535 bytes.
  if (data == nullptr || size == 0 || size > 65535) {
    return -1;
  }
  // net-snmp keeps global state, so the mutex is held through both parse calls.
  std::lock_guard guard(NetSnmpMutex());
  QuietNetSnmp();
  // communityLength goes in as the buffer's size and comes back as the community's length.
  u_char community[256];
  size_t communityLength = sizeof(community);
  long version = 0;
  size_t length = size;
  // net-snmp's parsers take non-const buffers but only read them (values are copied into
  // the PDU); no copy of each datagram is made for them.
  u_char* pduData =
      snmp_comstr_parse(const_cast<u_char*>(data), &length, community, &communityLength, &version);
  // Only version 1 and 2c community messages are decoded here.
  if (pduData == nullptr || (version != SNMP_VERSION_1 && version != SNMP_VERSION_2c)) {
    return -1;
  }
  TPduPtr pdu(snmp_pdu_create(0));
  if (!pdu) {
    return -1;
  }
  // ClassifyTrapPdu checks pdu.version, so it is set from the header before the PDU itself is
  // parsed.
  pdu->version = version;
  if (snmp_pdu_parse(pdu.get(), pduData, &length) != 0) {
    return -1;
  }
  if (ClassifyTrapPdu(*pdu, source, trap) != 0) {
    return -1;
  }
  // Version and Community are filled only after the trap is accepted.
  trap.Version = version;
  trap.Community.assign(reinterpret_cast<const char*>(community), communityLength);
  return 0;
}

long SnmpVersionOf(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0 || size > 65535) {
    return -1;
  }
  // The parse below works on a copy of the datagram.
  std::vector<u_char> packet(data, data + size);
  std::lock_guard guard(NetSnmpMutex());
  QuietNetSnmp();
  size_t length = packet.size();
  u_char type = 0;
  // Reads the outer SEQUENCE header and then its first INTEGER, the version in every SNMP message.
  // The value is the number on the wire, e.g. 1 for v2c and 3 for v3.
  u_char* cursor =
      asn_parse_sequence(packet.data(), &length, &type, ASN_SEQUENCE | ASN_CONSTRUCTOR, "message");
  long version = -1;
  if (cursor == nullptr ||
      asn_parse_int(cursor, &length, &type, &version, sizeof(version)) == nullptr ||
      type != ASN_INTEGER) {
    return -1;
  }
  return version;
}

}  // namespace velmarapi
