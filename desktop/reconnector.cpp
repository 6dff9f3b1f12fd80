#include "reconnector.h"

#include "controlclient.h"

namespace korvane {

TReconnector::TReconnector(TControlClient& client, QObject* parent)
    : QObject(parent), client_(client) {
  timer_.setSingleShot(true);
  timer_.setInterval(kDefaultInterval);
  connect(&timer_, &QTimer::timeout, this, &TReconnector::RetryNow);
  connect(&client_, &TControlClient::ConnectionClosed, this, &TReconnector::Schedule);
  connect(&client_, &TControlClient::ConnectionFailed, this, &TReconnector::Schedule);
  connect(&client_, &TControlClient::Identified, &timer_, &QTimer::stop);
}

void TReconnector::SetInterval(std::chrono::milliseconds interval) {
  timer_.setInterval(interval);
}

std::chrono::milliseconds TReconnector::Interval() const {
  return timer_.intervalAsDuration();
}

void TReconnector::Cancel() {
  timer_.stop();
}

void TReconnector::Schedule() {
  // A failure of a connection that is still up (an error before its close) changes nothing:
  // its close reports again.
  if (!client_.IsConnected()) {
    timer_.start();
  }
}

void TReconnector::RetryNow() {
  timer_.stop();
  if (client_.IsConnected()) {
    return;
  }
  emit Retrying();
  // A socket still closing refuses; its close schedules the next attempt.
  client_.Disconnect();
  client_.Connect();
}

}  // namespace korvane
