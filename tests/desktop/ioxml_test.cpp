// TIoXml against simulated boxes: states and results of its operations, the events they
// raise, the documents it sends, and the indexed sensor operations.
#include "ioxml.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "devicesimulator.h"
#include "eventhandler.h"
#include "velmarapi.h"

namespace korvane::testing {
namespace {

using velmarapi::Bind;
using velmarapi::TIoXml;

// Records every event of one TIoXml, bound the way a form binds its handlers.
class TXmlEvents {
 public:
  // Bind ties each event to a member function of this object, so the TXmlEvents must stay alive
  // while the TIoXml can raise events.
  explicit TXmlEvents(TIoXml& xml) {
    xml.OnOpened.Assign(Bind(this, &TXmlEvents::Opened));
    xml.OnClosed.Assign(Bind(this, &TXmlEvents::Closed));
    xml.OnRequestSent.Assign(Bind(this, &TXmlEvents::RequestSent));
    xml.OnStatus.Assign(Bind(this, &TXmlEvents::Status));
    xml.OnValues.Assign(Bind(this, &TXmlEvents::Values));
    xml.OnSetupAnswered.Assign(Bind(this, &TXmlEvents::SetupAnswered));
    xml.OnError.Assign(Bind(this, &TXmlEvents::Error));
  }

  int opened = 0;
  int closed = 0;
  int requestsSent = 0;
  std::vector<int> statusStates;
  std::vector<velmarapi::TIoXmlValuesEventArgs> values;
  std::vector<velmarapi::TIoXmlSetupEventArgs> setupAnswers;
  std::vector<velmarapi::TSdkErrorEventArgs> errors;

  // Values and errors are counted together because each request ends with one or the other; each
  // wait lasts up to 10 seconds.
  bool WaitValuesOrError(size_t count = 1) {
    return QTest::qWaitFor([&] { return values.size() + errors.size() >= count; }, 10000);
  }
  bool WaitSetupOrError(size_t count = 1) {
    return QTest::qWaitFor([&] { return setupAnswers.size() + errors.size() >= count; }, 10000);
  }

 private:
  void Opened(const velmarapi::TSdkSimpleEventArgs&) { ++opened; }
  void Closed(const velmarapi::TSdkSimpleEventArgs&) { ++closed; }
  void RequestSent(const velmarapi::TSdkSimpleEventArgs&) { ++requestsSent; }
  void Status(const velmarapi::TIoXmlStatusEventArgs& args) { statusStates.push_back(args.State); }
  void Values(const velmarapi::TIoXmlValuesEventArgs& args) { values.push_back(args); }
  void SetupAnswered(const velmarapi::TIoXmlSetupEventArgs& args) { setupAnswers.push_back(args); }
  void Error(const velmarapi::TSdkErrorEventArgs& args) { errors.push_back(args); }
};

// A loopback port where nothing listens (bound once, then closed).
int ClosedPort() {
  // The server closes when it goes out of scope, so connecting to the returned port is refused
  // unless something else takes the port in the meantime.
  QTcpServer server;
  server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
  return server.serverPort();
}

class IoXmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Device 0 is the named box and device 1 the locked one; Aim gives each its own loopback
    // address.
    devices_ = std::make_unique<TDeviceSimulator>(std::vector<sim::TSimDeviceConfig>{
        SimBox(24, "Server room", "127.0.0.2"), LockedSimBox("127.0.0.3")});
    ASSERT_TRUE(devices_->Started()) << devices_->Error();
  }

  void Aim(TIoXml& xml, size_t device) {
    xml.SetHost(device == 0 ? "127.0.0.2" : "127.0.0.3");
    xml.SetPort(devices_->WebPort(device));
  }

  // Reads the box's values through a fresh object.
  velmarapi::TValues ReadValues(size_t device) {
    // A separate object is used, so the one under test keeps its state while the values are read.
    TIoXml xml(nullptr);
    TXmlEvents events(xml);
    Aim(xml, device);
    EXPECT_EQ(xml.Open(), 0);
    EXPECT_EQ(xml.RequestValues(), 0);
    EXPECT_TRUE(events.WaitValuesOrError());
    // After an error the result is an empty TValues, so the checks that follow fail instead of
    // reading a missing element.
    return events.values.empty() ? velmarapi::TValues{} : events.values.front().Values;
  }

  std::unique_ptr<TDeviceSimulator> devices_;
};

TEST_F(IoXmlTest, OperationsFollowTheStates) {
  TIoXml xml(nullptr);
  TXmlEvents events(xml);
  Aim(xml, 0);
  // While closed, every operation returns -2 and raises no event.
  EXPECT_EQ(xml.State(), TIoXml::kClosed);
  EXPECT_EQ(xml.Close(), -2);  // closed
  EXPECT_EQ(xml.RequestValues(), -2);
  EXPECT_EQ(xml.SetOutput(151, 1), -2);
  EXPECT_EQ(events.requestsSent + events.closed + static_cast<int>(events.errors.size()), 0);

  devices_->Command("slow 1 200");  // keeps the request under way for the checks below
  ASSERT_EQ(xml.Open(), 0);
  EXPECT_EQ(xml.State(), TIoXml::kIdle);
  EXPECT_EQ(xml.Open(), -2);  // open twice: refused, nothing raised
  EXPECT_EQ(events.opened, 1);
  EXPECT_TRUE(events.errors.empty());

  ASSERT_EQ(xml.RequestValues(), 0);
  EXPECT_EQ(events.requestsSent, 1);
  EXPECT_EQ(xml.State(), TIoXml::kValuesRequested);
  // Only one request may be under way: any other operation is refused with -2 while the state is
  // kValuesRequested.
  EXPECT_EQ(xml.RequestSetup(), -2);  // a request is under way
  ASSERT_TRUE(events.WaitValuesOrError());
  ASSERT_EQ(events.values.size(), 1u);
  const auto& answer = events.values.front();
  // The event names the object that raised it and the address and port the request went to.
  EXPECT_EQ(answer.Sender, &xml);
  EXPECT_EQ(answer.Values.Name, "Server room");
  EXPECT_EQ(answer.Counts.Outputs, 3);
  EXPECT_EQ(answer.Counts.Sensors, 2);
  EXPECT_EQ(answer.Address, "127.0.0.2");
  EXPECT_EQ(answer.Port, devices_->WebPort(0));
  EXPECT_EQ(xml.State(), TIoXml::kIdle);
  // Status events come on their own and may trail the values, so the test waits for the first one,
  // whose state is idle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events.statusStates.empty(); }, 5000));
  EXPECT_EQ(events.statusStates.front(), TIoXml::kIdle);

  EXPECT_EQ(xml.Close(), 0);
  EXPECT_EQ(events.closed, 1);
  EXPECT_EQ(xml.State(), TIoXml::kClosed);
  // A second Close is refused and raises no second closed event.
  EXPECT_EQ(xml.Close(), -2);
  EXPECT_EQ(events.closed, 1);
}

TEST_F(IoXmlTest, ValuesReportWithoutRecordRaisesErrorKindTwo) {
  struct Case {
    const char* what;
    std::string host;
    int port;
    std::string user;
    int error;
  };
  devices_->Command("answer 1 badxml");
  const Case cases[] = {
      {"nothing listens", "127.0.0.2", ClosedPort(), "", 30},
      {"broken document", "127.0.0.2", devices_->WebPort(0), "", 43},
      {"credentials missing", "127.0.0.3", devices_->WebPort(1), "", 48},
      {"credentials wrong", "127.0.0.3", devices_->WebPort(1), "admin", 50},
  };
  for (const Case& c : cases) {
    TIoXml xml(nullptr);
    TXmlEvents events(xml);
    xml.SetHost(c.host);
    xml.SetPort(c.port);
    // The password is wrong in every case; an empty user means no credentials at all, as the
    // credentials-missing case shows.
    xml.SetCredentials(c.user, "not the password");
    ASSERT_EQ(xml.Open(), 0) << c.what;
    ASSERT_EQ(xml.RequestValues(), 0) << c.what;
    ASSERT_TRUE(events.WaitValuesOrError()) << c.what;
    EXPECT_TRUE(events.values.empty()) << c.what;
    ASSERT_EQ(events.errors.size(), 1u) << c.what;
    // However the request fails, the result is one error of kind kValuesFailed with a message, no
    // values, and the object back at kIdle, ready for the next request.
    EXPECT_EQ(events.errors[0].Kind, TIoXml::kValuesFailed) << c.what;
    EXPECT_EQ(events.errors[0].ErrorNumber, c.error) << c.what;
    EXPECT_FALSE(events.errors[0].Message.empty()) << c.what;
    EXPECT_EQ(xml.State(), TIoXml::kIdle) << c.what;
  }
}

TEST_F(IoXmlTest, CredentialsGoToTheDevice) {
  TIoXml xml(nullptr);
  TXmlEvents events(xml);
  Aim(xml, 1);
  xml.SetCredentials("admin", "secret");
  ASSERT_EQ(xml.Open(), 0);
  ASSERT_EQ(xml.RequestValues(), 0);
  ASSERT_TRUE(events.WaitValuesOrError());
  ASSERT_EQ(events.values.size(), 1u);
  EXPECT_EQ(events.values[0].Values.Name, "Locked box");
}

// A device that records the body of the one request it answers with an outputs record.
class TRecordingDevice {
 public:
  // Replies only once the whole request is in, that is the blank line ending the header plus
  // Content-Length bytes after it. With Content-Length 80 and the blank line at offset 120, 204
  // bytes are needed.
  TRecordingDevice() {
    server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        received_ += socket->readAll();
        const int end = received_.indexOf("\r\n\r\n");
        const int length = LengthOf(received_.left(end));
        if (end < 0 || received_.size() < end + 4 + length) {
          return;
        }
        // Only the body is kept; the reply is an outputs record with a single entry, output 153.
        body_ = received_.mid(end + 4, length);
        const QByteArray answer =
            "<Root><BinaryOut><Entry><ID>153</ID><Value>1</Value><Mode>0</Mode>"
            "<Mode2>0</Mode2></Entry></BinaryOut></Root>";
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n"
            "Content-Length: " +
            QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
        // The connection is closed after the reply, as its Connection: close header announces.
        socket->disconnectFromHost();
      });
    });
  }

  int Port() const { return server_.serverPort(); }
  const std::optional<QByteArray>& Body() const { return body_; }

 private:
  static int LengthOf(const QByteArray& head) {
    for (const QByteArray& line : head.split('\n')) {
      // Header names match regardless of case; 15 is the length of "content-length:".
      if (line.toLower().startsWith("content-length:")) {
        return line.mid(15).trimmed().toInt();
      }
    }
    // With no Content-Length header the body is taken as empty.
    return 0;
  }

  QTcpServer server_;
  QByteArray received_;
  std::optional<QByteArray> body_;
};

TEST_F(IoXmlTest, SetOutputSendsTheOutputDocument) {
  struct Case {
    bool indexed;
    const char* body;
  };
  // In indexed mode the document gains an Idx element before the ID; otherwise it carries only the
  // ID and the value.
  const Case cases[] = {
      {false,
       "<Root><BinaryOutSet><Entry><ID>153</ID><Value>1</Value></Entry></BinaryOutSet></Root>"},
      {true,
       "<Root><BinaryOutSet><Entry><Idx>3</Idx><ID>153</ID><Value>1</Value></Entry>"
       "</BinaryOutSet></Root>"},
  };
  for (const Case& c : cases) {
    TRecordingDevice device;
    TIoXml xml(nullptr);
    TXmlEvents events(xml);
    xml.SetHost("127.0.0.1");
    xml.SetPort(device.Port());
    xml.SetIndexed(c.indexed);
    ASSERT_EQ(xml.Open(), 0);
    ASSERT_EQ(xml.SetOutput(153, 1), 0);
    // SetOutput returns at once and the state shows kOutputSent; the device's answer arrives later
    // as a setup event.
    EXPECT_EQ(xml.State(), TIoXml::kOutputSent);
    ASSERT_TRUE(events.WaitSetupOrError()) << c.indexed;
    ASSERT_TRUE(device.Body()) << c.indexed;
    EXPECT_EQ(device.Body()->toStdString(), c.body);
    ASSERT_EQ(events.setupAnswers.size(), 1u);
    // OutputCount counts the entries of the record the device answered, and this device sends one.
    EXPECT_EQ(events.setupAnswers[0].OutputCount, 1);
    EXPECT_EQ(xml.State(), TIoXml::kIdle);
  }
}

TEST_F(IoXmlTest, SwitchedOutputAndRefusedDocumentOnTheSimulator) {
  TIoXml xml(nullptr);
  TXmlEvents events(xml);
  Aim(xml, 0);
  xml.SetIndexed(true);
  ASSERT_EQ(xml.Open(), 0);
  ASSERT_EQ(xml.SetOutput(153, 1), 0);
  ASSERT_TRUE(events.WaitSetupOrError());
  ASSERT_EQ(events.setupAnswers.size(), 1u);
  // Output 153 is the box's third output, and reading through a fresh object shows it switched to
  // 1.
  EXPECT_EQ(ReadValues(0).Outputs.at(2).Value, "1");

  // Output 160 does not exist: the device refuses, the kind is the operation's state.
  ASSERT_EQ(xml.SetOutput(160, 1), 0);
  ASSERT_TRUE(events.WaitSetupOrError(2));
  ASSERT_EQ(events.errors.size(), 1u);
  // The error's kind matches the failed operation, and the object is back at kIdle.
  EXPECT_EQ(events.errors[0].Kind, TIoXml::kOutputFailed);
  EXPECT_EQ(events.errors[0].ErrorNumber, 70);
  EXPECT_EQ(xml.State(), TIoXml::kIdle);
}

TEST_F(IoXmlTest, IndexedSensorOperationsFindTheSensorsPosition) {
  TIoXml xml(nullptr);
  TXmlEvents events(xml);
  Aim(xml, 0);
  xml.SetIndexed(true);
  ASSERT_EQ(xml.Open(), 0);

  // Each indexed sensor operation first reads the values to find the sensor's position and then
  // sends the change; kLimitsSent shows while this is under way.
  ASSERT_EQ(xml.SetSensorLimits(216, 15.0, 85.5), 0);
  EXPECT_EQ(xml.State(), TIoXml::kLimitsSent);
  ASSERT_TRUE(events.WaitSetupOrError(1));
  ASSERT_TRUE(events.errors.empty()) << events.errors[0].Message;
  // The name comes back with its angle brackets intact, so they survive the trip through the XML
  // document.
  ASSERT_EQ(xml.SetName(216, "Air <humidity>"), 0);
  ASSERT_TRUE(events.WaitSetupOrError(2));
  ASSERT_EQ(xml.SetCalibration(215, 1.5), 0);
  ASSERT_TRUE(events.WaitSetupOrError(3));
  ASSERT_TRUE(events.errors.empty()) << events.errors[0].Message;
  EXPECT_EQ(xml.State(), TIoXml::kIdle);

  const velmarapi::TValues values = ReadValues(0);
  ASSERT_EQ(values.Sensors.size(), 2u);
  EXPECT_EQ(values.Sensors[1].Min, "15.0");
  EXPECT_EQ(values.Sensors[1].Max, "85.5");
  EXPECT_EQ(values.Sensors[1].Name, "Air <humidity>");
  EXPECT_EQ(values.Sensors[0].Value, "25.0");  // 23.5 calibrated by +1.5

  // No sensor has ID 999: the device is not asked to change anything.
  ASSERT_EQ(xml.SetSensorLimits(999, 1.0, 2.0), 0);
  ASSERT_TRUE(events.WaitSetupOrError(4));
  ASSERT_EQ(events.errors.size(), 1u);
  EXPECT_EQ(events.errors[0].Kind, TIoXml::kLimitsFailed);
  // SetSensorLimits still returned 0: the unknown ID is only found once the values have been read,
  // and it arrives as an error event.
  EXPECT_EQ(events.errors[0].Message, "Invalid sensor ID");
  EXPECT_EQ(xml.State(), TIoXml::kIdle);
}

TEST_F(IoXmlTest, IndexedSensorOperationThatCannotReadValuesFailsAtOnce) {
  TIoXml xml(nullptr);
  TXmlEvents events(xml);
  xml.SetHost("127.0.0.2");
  xml.SetPort(devices_->WebPort(0));
  xml.SetIndexed(true);
  ASSERT_EQ(xml.Open(), 0);
  // Every one of the library's 100 threads in use: the second thread cannot open.
  std::vector<int> threads;
  // XmlOpenMulti returns -1 once no thread is free, so this loop takes every thread there is.
  for (int thread; (thread = velmarapi::XmlOpenMulti(0)) != -1;) {
    threads.push_back(thread);
  }
  // This failure is immediate: the call returns -2 and has already raised its error, since the
  // events are checked below without any wait; a calibration also reports kLimitsFailed.
  EXPECT_EQ(xml.SetCalibration(215, 1.0), -2);
  for (int thread : threads) {
    // Every taken thread is released, so the following tests find the library free.
    velmarapi::XmlClose(thread);
  }
  ASSERT_EQ(events.errors.size(), 1u);
  EXPECT_EQ(events.errors[0].Kind, TIoXml::kLimitsFailed);
  EXPECT_EQ(xml.State(), TIoXml::kIdle);
  EXPECT_EQ(events.requestsSent, 0);
}

TEST_F(IoXmlTest, FirstObjectStartsTheLibraryAndTheLastStopsIt) {
  // -1 here shows that the library is not running while no TIoXml exists.
  EXPECT_EQ(velmarapi::XmlOpenMulti(0), -1);  // not started
  {
    auto first = std::make_unique<TIoXml>(nullptr);
    TIoXml second(nullptr);
    // With first gone and second still alive the library keeps running; it stops only when the
    // last object is destroyed.
    first.reset();
    const int thread = velmarapi::XmlOpenMulti(0);
    EXPECT_NE(thread, -1);
    velmarapi::XmlClose(thread);
  }
  EXPECT_EQ(velmarapi::XmlOpenMulti(0), -1);
}

TEST_F(IoXmlTest, ObjectDestroyedWithRequestUnderWayRaisesNothingLater) {
  devices_->Command("slow 1 200");
  auto xml = std::make_unique<TIoXml>(nullptr);
  TXmlEvents events(*xml);
  Aim(*xml, 0);
  ASSERT_EQ(xml->Open(), 0);
  ASSERT_EQ(xml->RequestValues(), 0);
  // Destroying the object while its request is pending has to drop the answer; events lives on, so
  // any late callback would be recorded.
  xml.reset();
  // A request sent afterwards is answered after the first one would have been.
  EXPECT_EQ(ReadValues(0).Name, "Server room");
  // Runs any queued events, so a late value or error meant for the destroyed object would show up
  // in the checks below.
  QCoreApplication::processEvents();
  EXPECT_TRUE(events.values.empty());
  EXPECT_TRUE(events.errors.empty());
}

}  // namespace
}  // namespace korvane::testing
