/*
 * Stores the global settings as one binary record: a header, then every setting, integers and
 * texts mixed, in the order Items lists them. ReadBinary and WriteBinary share that list, so the
 * field order is the same in both directions.
 */
#include "global.h"

#include "itemreader.h"
#include "itemwriter.h"
#include "recordtypes.h"

namespace korvane {

TGlobal::TGlobal() : TPersist(rtGlobal) {}

template <class Self, class Cursor>
Cursor& TGlobal::Items(Self& self, Cursor& cursor) {
  // This sequence is the binary layout; inserting or moving a field changes where every later
  // field is read. The last three fields go through OptionalStr rather than Str.
  return cursor.Header(self)
      .Int(self.SnmpState)
      .Int(self.RefPingState)
      .Int(self.LogFileEnable)
      .Int(self.SnmpPort)
      .Str(self.TsrSmsIP)
      .Int(self.TsrSmsPort)
      .Str(self.TsrSmsService)
      .Str(self.LocalSmsIP)
      .Int(self.LocalSmsPort)
      .Str(self.SmtpServer)
      .Int(self.SmtpPort)
      .Str(self.SmtpFrom)
      .Int(self.SmtpAuth)
      .Int(self.SmtpStarttls)
      .Str(self.SmtpUser)
      .Str(self.SmtpPass)
      .Str(self.RefAddr)
      .Str(self.TrapVersions)
      .Str(self.TrapCommunity)
      .Str(self.TrapUsers)
      .OptionalStr(self.WebAddress)
      .OptionalStr(self.WebCertFile)
      .OptionalStr(self.WebKeyFile);
}

int TGlobal::ReadBinary(const uint8_t* data, int length) {
  TItemReader in(data, length);
  return Items(*this, in).Result();
}

int TGlobal::WriteBinary(uint8_t* buffer, int capacity) const {
  TItemWriter out(buffer, capacity);
  return Items(*this, out).Result();
}

}  // namespace korvane
