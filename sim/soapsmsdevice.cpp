/*
 * Runs the gSOAP QueueAdd service on a thread of its own. Start binds the socket, reads back the
 * port it got and starts Serve, which accepts and serves one request at a time until Stop sets the
 * flag and joins the thread. Each QueueAdd is answered with the device's fixed result and the next
 * ID, then goes to Record, which logs it and keeps it under the mutex for Queued.
 */
#include "soapsmsdevice.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

#include "soapTTsrSoapService.h"

namespace korvane::sim {

// The generated service class with the device's answer to QueueAdd.
class TSoapSmsDevice::TService : public TTsrSoapService {
 public:
  explicit TService(TSoapSmsDevice& device) : TTsrSoapService(SOAP_C_UTFSTRING), device_(device) {}

  int QueueAdd(const std::string& queue, tsr__GsmOutType* gsm,
               tsr__QueueAddResponse& response) override {
    TQueuedSms sms;
    // IDs start at 1 for each service object; Start creates a new one, so numbering begins again
    // at 1 after a restart.
    sms.ID = ++lastId_;
    sms.Queue = queue;
    // A request without a GsmOut element is still queued and answered, with an empty command,
    // number and text.
    if (gsm != nullptr) {
      sms.Cmd = gsm->Cmd;
      sms.Number = gsm->Nmr;
      sms.Text = gsm->Text;
    }
    response.Rslt = device_.rslt_;
    response.ID = sms.ID;
    device_.Record(std::move(sms));
    return SOAP_OK;
  }

 private:
  TSoapSmsDevice& device_;
  int lastId_ = 0;
};

TSoapSmsDevice::TSoapSmsDevice(TSimLog log, int rslt) : log_(std::move(log)), rslt_(rslt) {}

TSoapSmsDevice::~TSoapSmsDevice() {
  Stop();
}

bool TSoapSmsDevice::Start(const std::string& address, int port, std::string& error) {
  if (address.rfind("127.", 0) != 0) {
    error = "the SOAP SMS service must use a loopback address: " + address;
    return false;
  }
  service_ = std::make_unique<TService>(*this);
  // The third argument is the listen backlog. On failure the service is dropped, so Port stays 0
  // and no thread is started.
  if (!soap_valid_socket(service_->bind(address.c_str(), port, 16))) {
    error = "cannot bind the SOAP SMS service to " + address + ":" + std::to_string(port);
    service_.reset();
    return false;
  }
  // With port 0 the system chooses a free port; getsockname on the master socket reads back the
  // actual one for Port.
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(service_->soap->master, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);
  // accept() gives up after 200 ms (negative: microseconds) so that Stop is noticed; a
  // client that stalls cannot hold the service for longer than these.
  service_->soap->accept_timeout = -200000;
  // Positive values are seconds, so a stalled read or write is abandoned after 5 seconds.
  service_->soap->recv_timeout = 5;
  service_->soap->send_timeout = 5;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void TSoapSmsDevice::Stop() {
  // Serve checks the flag only between accepts, so the join waits up to one accept timeout plus
  // any request in progress.
  stopping_ = true;
  if (thread_.joinable()) {
    thread_.join();
  }
  service_.reset();
}

void TSoapSmsDevice::Serve() {
  while (!stopping_) {
    if (soap_valid_socket(service_->accept())) {
      service_->serve();
    }
    // Runs after every pass, whether or not a request was accepted.
    service_->destroy();  // frees what the request allocated
  }
}

void TSoapSmsDevice::Record(TQueuedSms sms) {
  log_("soap sms " + std::to_string(sms.ID) + " queue " + sms.Queue + " cmd " + sms.Cmd +
       " number \"" + sms.Number + "\" text \"" + sms.Text + "\"");
  // The log call stays outside the lock; the lock only guards `queued_` against Queued on other
  // threads.
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(sms));
}

std::vector<TQueuedSms> TSoapSmsDevice::Queued() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

}  // namespace korvane::sim
