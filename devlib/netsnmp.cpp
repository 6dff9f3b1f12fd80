#include "netsnmp.h"

namespace velmarapi {

std::mutex& NetSnmpMutex() {
  static std::mutex mutex;
  return mutex;
}

void QuietNetSnmp() {
  // Without any handler net-snmp writes to standard error; a handler that drops everything
  // keeps a flood of bad datagrams out of the service's journal.
  static const bool quiet = [] {
    snmp_disable_log();
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    return true;
  }();
  (void)quiet;
}

void StartNetSnmpV3() {
  static const bool started = [] {
    QuietNetSnmp();
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    // The application type names net-snmp's configuration files; none is read, but the
    // security models look it up while they register.
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_APPTYPE, "korvane");
    init_snmpv3("korvane");
    return true;
  }();
  (void)started;
}

}  // namespace velmarapi
