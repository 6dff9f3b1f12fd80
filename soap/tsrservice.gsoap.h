// The SMS service of a Tessaro device, as gSOAP declarations. Input of soapcpp2, which
// generates TTsrSoapProxy (the client) and TTsrSoapService (used by tests and the device
// simulator) with their serializers; never included by C++ code.
//
// SOAP 1.1, document style, literal content, no SOAP action; child elements unqualified.

// soapcpp2 reads these directives only without a blank after the slashes.
// clang-format off
//gsoap tsr service name: TTsrSoap
//gsoap tsr service style: document
//gsoap tsr service encoding: literal
//gsoap tsr service namespace: tessaroService.xsd
//gsoap tsr schema namespace: tessaroService.xsd
//gsoap tsr schema form: unqualified
//gsoap tsr service method-action: QueueAdd ""
// clang-format on

// One SMS for the device's GSM modem queue: Cmd "SMS", the number as stored, the text.
class tsr__GsmOutType {
 public:
  std::string Cmd;
  std::string Nmr;
  std::string Text;
};

// The device's answer; both values are only logged.
struct tsr__QueueAddResponse {
  int Rslt;
  int ID;
};

// Queues `Gsm` in the queue named `Queue` ("GsmOut").
int tsr__QueueAdd(std::string Queue, tsr__GsmOutType* Gsm, struct tsr__QueueAddResponse& response);
