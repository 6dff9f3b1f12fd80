/*
 * Keeps one asynchronous accept pending on the listening socket and gives each accepted socket its
 * own connection object, all sharing the server's one SMS callback.
 */
#include "smsgwserver.h"

#include <memory>

namespace korvane {

TSmsGwServer::TSmsGwServer(boost::asio::io_context& io, const std::string& address, uint16_t port,
                           TSmsGwConnection::TReceived onSms)
    : acceptor_(io, {boost::asio::ip::make_address(address), port}), onSms_(std::move(onSms)) {
  Accept();
}

void TSmsGwServer::Accept() {
  acceptor_.async_accept(
      [this](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
        // A cancelled accept ends the loop; any other accept error is skipped and the server goes
        // on accepting.
        if (error == boost::asio::error::operation_aborted) {
          return;
        }
        if (!error) {
          std::make_shared<TSmsGwConnection>(std::move(socket), onSms_)->Start();
        }
        Accept();
      });
}

}  // namespace korvane
