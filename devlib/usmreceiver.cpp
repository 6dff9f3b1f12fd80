#include "usmreceiver.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

#include "netsnmp.h"
#include "trappdu.h"

namespace velmarapi {
namespace {

constexpr size_t kMinKeyBytes = 8;  // RFC 3414's shortest passphrase
constexpr size_t kMinEngineIdBytes = 5;
constexpr size_t kMaxEngineIdBytes = 32;
// More than the longest fields net-snmp copies out of the security parameters together.
constexpr size_t kParserSlack = 4096;

std::span<const oid> AuthOid(TUsmAuth auth) {
  switch (auth) {
    case TUsmAuth::Sha1:
      return usmHMACSHA1AuthProtocol;
    case TUsmAuth::Sha224:
      return usmHMAC128SHA224AuthProtocol;
    case TUsmAuth::Sha256:
      return usmHMAC192SHA256AuthProtocol;
    case TUsmAuth::Sha384:
      return usmHMAC256SHA384AuthProtocol;
    case TUsmAuth::Sha512:
      return usmHMAC384SHA512AuthProtocol;
    case TUsmAuth::None:
      break;
  }
  return usmNoAuthProtocol;
}

std::span<const oid> PrivOid(TUsmPriv priv) {
  switch (priv) {
    case TUsmPriv::Aes128:
      return usmAESPrivProtocol;
    case TUsmPriv::Aes192:
      return usmAES192PrivProtocol;
    case TUsmPriv::Aes256:
      return usmAES256PrivProtocol;
    case TUsmPriv::None:
      break;
  }
  return usmNoPrivProtocol;
}

// net-snmp's key type for extending a localised key to the AES-192/256 length.
int PrivKeyType(TUsmPriv priv) {
  switch (priv) {
    case TUsmPriv::Aes192:
      return USM_CREATE_USER_PRIV_AES192;
    case TUsmPriv::Aes256:
      return USM_CREATE_USER_PRIV_AES256;
    default:
      return USM_CREATE_USER_PRIV_AES;
  }
}

int RequiredLevel(const TTrapUser& user) {
  if (user.Priv != TUsmPriv::None) {
    return SNMP_SEC_LEVEL_AUTHPRIV;
  }
  return user.Auth != TUsmAuth::None ? SNMP_SEC_LEVEL_AUTHNOPRIV : SNMP_SEC_LEVEL_NOAUTH;
}

u_char* CopyBytes(const void* data, size_t size) {
  auto* copy = static_cast<u_char*>(std::malloc(std::max<size_t>(size, 1)));
  if (copy != nullptr && size > 0) {
    std::memcpy(copy, data, size);
  }
  return copy;
}

// The passphrase hashed to a key (RFC 3414 A.2) and localised to `engineId`, extended to
// `length` bytes for the longer AES keys. Empty when net-snmp refuses.
std::vector<u_char> LocalizedKey(std::span<const oid> hash, const std::string& passphrase,
                                 const std::vector<uint8_t>& engineId, size_t length,
                                 int privType) {
  u_char ku[USM_LENGTH_KU_HASHBLOCK];
  size_t kuLength = sizeof(ku);
  std::vector<u_char> passphraseBytes(passphrase.begin(), passphrase.end());
  if (generate_Ku(hash.data(), static_cast<u_int>(hash.size()), passphraseBytes.data(),
                  passphraseBytes.size(), ku, &kuLength) != SNMPERR_SUCCESS) {
    return {};
  }
  std::vector<u_char> key(SNMP_MAXBUF_SMALL);
  size_t keyLength = key.size();
  std::vector<u_char> engine(engineId.begin(), engineId.end());
  if (generate_kul(hash.data(), static_cast<u_int>(hash.size()), engine.data(), engine.size(), ku,
                   kuLength, key.data(), &keyLength) != SNMPERR_SUCCESS) {
    return {};
  }
  if (keyLength < length) {
    u_char* buffer = key.data();
    std::vector<oid> hashOid(hash.begin(), hash.end());
    if (netsnmp_extend_kul(static_cast<u_int>(length), hashOid.data(),
                           static_cast<u_int>(hashOid.size()), privType, engine.data(),
                           static_cast<u_int>(engine.size()), &buffer, &keyLength,
                           key.size()) != SNMPERR_SUCCESS ||
        buffer != key.data() || keyLength < length) {
      return {};
    }
  }
  key.resize(length == 0 ? keyLength : length);
  return key;
}

// A net-snmp user record for `user` with its keys localised to `engineId`.
usmUser* MakeUser(const TTrapUser& user, const std::vector<uint8_t>& engineId) {
  usmUser* made = usm_create_user();
  if (made == nullptr) {
    return nullptr;
  }
  made->name = strdup(user.Name.c_str());
  made->secName = strdup(user.Name.c_str());
  made->engineID = CopyBytes(engineId.data(), engineId.size());
  made->engineIDLen = engineId.size();
  const auto auth = AuthOid(user.Auth);
  std::free(made->authProtocol);
  made->authProtocol = snmp_duplicate_objid(auth.data(), auth.size());
  made->authProtocolLen = auth.size();
  const auto priv = PrivOid(user.Priv);
  std::free(made->privProtocol);
  made->privProtocol = snmp_duplicate_objid(priv.data(), priv.size());
  made->privProtocolLen = priv.size();
  bool ok = made->name != nullptr && made->secName != nullptr && made->engineID != nullptr &&
            made->authProtocol != nullptr && made->privProtocol != nullptr;
  if (ok && user.Auth != TUsmAuth::None) {
    const std::vector<u_char> key = LocalizedKey(auth, user.AuthKey, engineId, 0, 0);
    made->authKey = CopyBytes(key.data(), key.size());
    made->authKeyLen = key.size();
    ok = !key.empty() && made->authKey != nullptr;
  }
  if (ok && user.Priv != TUsmPriv::None) {
    // The privacy key is hashed with the authentication protocol's hash.
    const auto length = static_cast<size_t>(sc_get_proper_priv_length(priv.data(), priv.size()));
    const std::vector<u_char> key =
        LocalizedKey(auth, user.PrivKey, engineId, length, PrivKeyType(user.Priv));
    made->privKey = CopyBytes(key.data(), key.size());
    made->privKeyLen = key.size();
    ok = !key.empty() && made->privKey != nullptr;
  }
  if (!ok) {
    usm_free_user(made);
    return nullptr;
  }
  return made;
}

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)) != nullptr ? text : "";
}

bool SameBytes(const u_char* data, size_t size, const std::vector<uint8_t>& bytes) {
  return data != nullptr && std::equal(data, data + size, bytes.begin(), bytes.end());
}

}  // namespace

// A net-snmp session over a transport that sends through the caller's socket; it never
// receives (datagrams are handed to snmp_parse directly).
struct TUsmReceiver::TSession {
  explicit TSession(TUsmReceiver& owner) {
    netsnmp_transport* transport = SNMP_MALLOC_TYPEDEF(netsnmp_transport);
    if (transport == nullptr) {
      return;
    }
    // net-snmp frees `data` with the transport.
    auto** back = static_cast<TUsmReceiver**>(std::malloc(sizeof(TUsmReceiver*)));
    if (back == nullptr) {
      std::free(transport);
      return;
    }
    *back = &owner;
    transport->data = back;
    transport->data_length = sizeof(*back);
    transport->sock = -1;
    transport->msgMaxSize = 65507;
    transport->domain = netsnmpUDPDomain;
    transport->domain_length = netsnmpUDPDomain_len;
    transport->f_recv = [](netsnmp_transport*, void*, int, void**, int*) { return -1; };
    transport->f_send = &Send;
    transport->f_close = [](netsnmp_transport*) { return 0; };
    transport->f_fmtaddr = [](netsnmp_transport*, const void*, int) { return strdup("UDP"); };
    netsnmp_session settings;
    snmp_sess_init(&settings);
    // Traps are authoritative at their sender, informs at this receiver.
    settings.isAuthoritative = SNMP_SESS_UNKNOWNAUTH;
    Handle = snmp_sess_add(&settings, transport, nullptr, nullptr);
  }
  ~TSession() {
    if (Handle != nullptr) {
      snmp_sess_close(Handle);
    }
  }
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  static int Send(netsnmp_transport* transport, const void* data, int size, void** opaque,
                  int* opaqueLength) {
    if (opaque == nullptr || *opaque == nullptr || opaqueLength == nullptr ||
        *opaqueLength != static_cast<int>(sizeof(sockaddr_in)) || size < 0) {
      return -1;
    }
    TUsmReceiver& owner = **static_cast<TUsmReceiver**>(transport->data);
    owner.reply_(static_cast<const uint8_t*>(data), static_cast<size_t>(size),
                 *static_cast<const sockaddr_in*>(*opaque));
    return size;
  }

  void* Handle = nullptr;
};

TUsmReceiver::TUsmReceiver(TReply reply) : reply_(std::move(reply)) {
  std::lock_guard guard(NetSnmpMutex());
  StartNetSnmpV3();
  session_ = std::make_unique<TSession>(*this);
}

TUsmReceiver::~TUsmReceiver() {
  std::lock_guard guard(NetSnmpMutex());
  RemoveUsers();
  session_.reset();
}

bool TUsmReceiver::Valid(const TTrapSecurity& security) {
  if (!security.EngineId.empty() && (security.EngineId.size() < kMinEngineIdBytes ||
                                     security.EngineId.size() > kMaxEngineIdBytes)) {
    return false;
  }
  return std::ranges::all_of(security.Users, [](const TTrapUser& user) {
    const bool authOk = user.Auth == TUsmAuth::None || user.AuthKey.size() >= kMinKeyBytes;
    const bool privOk = user.Priv == TUsmPriv::None ||
                        (user.Auth != TUsmAuth::None && user.PrivKey.size() >= kMinKeyBytes);
    return !user.Name.empty() && user.Name.size() <= 32 &&
           user.EngineId.size() >= kMinEngineIdBytes && user.EngineId.size() <= kMaxEngineIdBytes &&
           authOk && privOk;
  });
}

int TUsmReceiver::Configure(const TTrapSecurity& security) {
  if (!Valid(security)) {
    return -1;
  }
  std::lock_guard guard(NetSnmpMutex());
  RemoveUsers();
  users_.clear();
  engineId_ = security.EngineId;
  if (engineId_.empty() || session_ == nullptr || session_->Handle == nullptr) {
    return 0;  // every v3 message is refused as coming from an unknown user
  }
  set_exact_engineID(engineId_.data(), engineId_.size());
  // Informs name this engine; net-snmp checks them against its clock.
  set_enginetime(engineId_.data(), static_cast<u_int>(engineId_.size()),
                 static_cast<u_int>(snmpv3_local_snmpEngineBoots()),
                 static_cast<u_int>(snmpv3_local_snmpEngineTime()), TRUE);
  std::vector<std::string> informUsers;
  for (const TTrapUser& user : security.Users) {
    // Under the box's engine ID for its traps, under ours for its informs (the first user
    // of a name only: net-snmp holds one user per engine ID and name).
    const bool informsToo = std::ranges::find(informUsers, user.Name) == informUsers.end() &&
                            user.EngineId != engineId_;
    if (informsToo) {
      informUsers.push_back(user.Name);
    }
    const std::vector<uint8_t>* const engineIds[] = {&user.EngineId, &engineId_};
    for (const std::vector<uint8_t>* engineId : engineIds) {
      if (engineId == &engineId_ && !informsToo) {
        continue;
      }
      usmUser* made = MakeUser(user, *engineId);
      if (made == nullptr) {
        RemoveUsers();
        return -1;
      }
      usm_add_user(made);  // returns the list, not the user
      registered_.push_back(made);
    }
  }
  users_ = security.Users;
  return 0;
}

void TUsmReceiver::RemoveUsers() {
  for (usmUser* user : registered_) {
    usm_remove_user(user);
    usm_free_user(user);
  }
  registered_.clear();
}

const TTrapUser* TUsmReceiver::FindUser(const snmp_pdu& pdu) const {
  const std::string name(pdu.securityName != nullptr ? pdu.securityName : "", pdu.securityNameLen);
  // The user of this name for the engine the message names, else the first of the name.
  const TTrapUser* first = nullptr;
  for (const TTrapUser& user : users_) {
    if (user.Name != name) {
      continue;
    }
    if (SameBytes(pdu.securityEngineID, pdu.securityEngineIDLen, user.EngineId)) {
      return &user;
    }
    first = first != nullptr ? first : &user;
  }
  return first;
}

TUsmReceiver::TOutcome TUsmReceiver::Refuse(TTrapRefusal reason, TTrapRefusal& refusal) const {
  refusal = reason;
  return TOutcome::Refused;
}

TUsmReceiver::TOutcome TUsmReceiver::Process(const uint8_t* data, size_t size,
                                             const sockaddr_in& from, TDecodedTrap& trap,
                                             TTrapRefusal& refusal) {
  trap = TDecodedTrap();
  if (data == nullptr || size == 0 || size > 65535) {
    return TOutcome::Nothing;
  }
  // net-snmp's parser of the security parameters trusts the lengths they declare and reads
  // up to some hundred bytes past a message that claims more than it holds: the copy ends in
  // zeros, so that it reads nothing of the process's memory (and can echo none in a report).
  std::vector<u_char> packet(size + kParserSlack, 0);
  std::copy(data, data + size, packet.begin());
  std::lock_guard guard(NetSnmpMutex());
  if (session_ == nullptr || session_->Handle == nullptr) {
    return TOutcome::Nothing;
  }
  TPduPtr pdu(snmp_pdu_create(0));
  auto* replyTo = static_cast<sockaddr_in*>(std::malloc(sizeof(sockaddr_in)));
  if (!pdu || replyTo == nullptr) {
    std::free(replyTo);
    return TOutcome::Nothing;
  }
  *replyTo = from;
  pdu->transport_data = replyTo;  // freed with the PDU
  pdu->transport_data_length = sizeof(sockaddr_in);
  netsnmp_session* session = snmp_sess_session(session_->Handle);
  // snmp_parse answers a reportable failure (discovery above all) through the transport.
  const int parsed = snmp_parse(static_cast<session_list*>(session_->Handle), session, pdu.get(),
                                packet.data(), size);
  const TTrapUser* user = FindUser(*pdu);
  const bool namesUs = SameBytes(pdu->securityEngineID, pdu->securityEngineIDLen, engineId_);
  switch (parsed) {
    case SNMPERR_SUCCESS:
      break;
    case SNMPERR_USM_UNKNOWNENGINEID:
      // An empty engine ID asks for ours before an inform: answered, not refused.
      if (pdu->securityEngineIDLen == 0) {
        return TOutcome::Nothing;
      }
      return Refuse(TTrapRefusal::UnknownEngineId, refusal);
    case SNMPERR_USM_UNKNOWNSECURITYNAME:
      return Refuse(user != nullptr ? TTrapRefusal::UnknownEngineId : TTrapRefusal::UnknownUser,
                    refusal);
    case SNMPERR_USM_UNSUPPORTEDSECURITYLEVEL:
      return Refuse(TTrapRefusal::SecurityLevel, refusal);
    case SNMPERR_USM_AUTHENTICATIONFAILURE:
      return Refuse(TTrapRefusal::Authentication, refusal);
    case SNMPERR_USM_NOTINTIMEWINDOW:
      return Refuse(TTrapRefusal::TimeWindow, refusal);
    case SNMPERR_USM_DECRYPTIONERROR:
      return Refuse(TTrapRefusal::Decryption, refusal);
    default:
      // A wrong privacy key decrypts to bytes that are no PDU.
      if (user != nullptr && pdu->securityLevel == SNMP_SEC_LEVEL_AUTHPRIV) {
        return Refuse(TTrapRefusal::Decryption, refusal);
      }
      return TOutcome::Nothing;
  }
  if (user == nullptr) {
    return Refuse(TTrapRefusal::UnknownUser, refusal);
  }
  // A trap names its sender's engine, an inform this receiver's; a trap that claims ours
  // would pass for a box the user is not configured for.
  const bool inform = pdu->command == SNMP_MSG_INFORM;
  if (inform ? !namesUs
             : !SameBytes(pdu->securityEngineID, pdu->securityEngineIDLen, user->EngineId)) {
    return Refuse(TTrapRefusal::UnknownEngineId, refusal);
  }
  if (pdu->securityLevel < RequiredLevel(*user)) {
    return Refuse(TTrapRefusal::SecurityLevel, refusal);
  }
  if (inform) {
    // Acknowledged on receipt (RFC 3416 4.2.7), whatever it carries.
    netsnmp_pdu* response = snmp_clone_pdu(pdu.get());
    if (response != nullptr) {
      response->command = SNMP_MSG_RESPONSE;
      response->errstat = 0;
      response->errindex = 0;
      if (snmp_sess_send(session_->Handle, response) == 0) {
        snmp_free_pdu(response);
      }
    }
  }
  if (ClassifyTrapPdu(*pdu, AddressText(from), trap) != 0) {
    return TOutcome::Nothing;
  }
  trap.Version = SNMP_VERSION_3;
  return TOutcome::Trap;
}

}  // namespace velmarapi
