// The library's access to net-snmp, which keeps its state (logging, the SNMPv3 engine and
// users) in process globals and is not reentrant: every call into it holds NetSnmpMutex.
#pragma once

// net-snmp's headers must come in this order.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include <net-snmp/library/snmp_impl.h>

#include <memory>
#include <mutex>

namespace velmarapi {

std::mutex& NetSnmpMutex();

// Bad datagrams are not worth a line each: net-snmp's own logging stays off. Call with the
// mutex held.
void QuietNetSnmp();

// The SNMPv3 part (engine clock, security models) set up once, without reading any
// configuration or MIB file. Call with the mutex held.
void StartNetSnmpV3();

struct TPduDeleter {
  void operator()(netsnmp_pdu* pdu) const { snmp_free_pdu(pdu); }
};
using TPduPtr = std::unique_ptr<netsnmp_pdu, TPduDeleter>;

}  // namespace velmarapi
