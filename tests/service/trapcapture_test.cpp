// The capture of the trap port: the last datagrams in memory and in a pcap file, across runs.
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcapformat.h"
#include "pcapreader.h"
#include "scratchfolder.h"
#include "trapcapture.h"

namespace korvane {
namespace {

using testing::ReadText;
using testing::ScratchFolder;
using testing::WriteText;

const auto kTime = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)) +
                   std::chrono::microseconds(250);

// Hands `payloads` to `capture` as one batch from 127.0.0.<n + 1>, port 40000 + n.
void Take(TTrapCapture& capture, const std::vector<std::string>& payloads, int first = 0) {
  std::vector<velmarapi::TTrapDatagram> datagrams;
  for (size_t i = 0; i < payloads.size(); ++i) {
    const auto n = static_cast<uint32_t>(first) + static_cast<uint32_t>(i);
    datagrams.push_back({reinterpret_cast<const uint8_t*>(payloads[i].data()), payloads[i].size(),
                         0x7F000001 + n, static_cast<uint16_t>(40000 + n)});
  }
  capture.Take(datagrams.data(), datagrams.size(), kTime, 1162);
}

// A datagram of a capture, its payload copied out of the file's bytes.
struct Captured : TPcapReader::TDatagram {
  std::string Bytes;
};

std::vector<Captured> Read(const std::string& file) {
  TPcapReader reader(file);
  EXPECT_EQ(reader.Error(), "");
  EXPECT_EQ(reader.Damage(), "");
  std::vector<Captured> datagrams;
  for (TPcapReader::TDatagram datagram; reader.Next(datagram);) {
    datagrams.push_back({datagram, std::string(datagram.Payload)});
  }
  return datagrams;
}

std::vector<std::string> Payloads(const std::vector<Captured>& datagrams) {
  std::vector<std::string> payloads;
  for (const Captured& datagram : datagrams) {
    payloads.push_back(datagram.Bytes);
  }
  return payloads;
}

TEST(TrapCapture, KeepsTheLastDatagramsWithSendersTimesAndPort) {
  ScratchFolder folder;
  TTrapCapture capture(folder.File("Korvane2_srv.pcap"), 3);
  Take(capture, {"a", "b"});
  Take(capture, {"c", "d", "e"}, 2);
  const std::string snapshot = capture.Snapshot();
  const auto datagrams = Read(snapshot);
  EXPECT_EQ(Payloads(datagrams), (std::vector<std::string>{"c", "d", "e"}));
  ASSERT_EQ(datagrams.size(), 3u);
  EXPECT_EQ(datagrams[0].Source.Address, 0x7F000003u);
  EXPECT_EQ(datagrams[0].Source.Port, 40002);
  EXPECT_EQ(datagrams[0].Destination.Port, 1162);
  EXPECT_EQ(datagrams[0].Seconds, 1700000000);
  EXPECT_EQ(datagrams[0].Nanoseconds, 250000u);
  EXPECT_EQ(capture.Size(), 3u);
}

// The file is written once a second, and when the capture goes: these runs are that long.
TEST(TrapCapture, FileHoldsTheLastDatagramsAndTheNextRunStartsWithThem) {
  ScratchFolder folder;
  const std::string path = folder.File("Korvane2_srv.pcap");
  {
    TTrapCapture capture(path, 2);
    Take(capture, {"a", "b", "c"});
  }  // more than the limit came since the file was written: written anew
  EXPECT_EQ(Payloads(Read(ReadText(path))), (std::vector<std::string>{"b", "c"}));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);  // communities travel in the datagrams
  {
    TTrapCapture next(path, 2);
    EXPECT_EQ(next.TakeNews(), "");
    Take(next, {"d"}, 3);
  }  // appended: the file may hold up to twice the limit
  EXPECT_EQ(Payloads(Read(ReadText(path))), (std::vector<std::string>{"b", "c", "d"}));
  {
    TTrapCapture third(path, 2);
    Take(third, {"e"}, 4);
    const auto datagrams = Read(third.Snapshot());
    EXPECT_EQ(Payloads(datagrams), (std::vector<std::string>{"d", "e"}));
    EXPECT_EQ(datagrams[0].Source.Port, 40003);  // as the earlier run took it
    Take(third, {"f", "g"}, 5);
  }  // three since the file was written (c, d), more than the limit: written anew
  EXPECT_EQ(Payloads(Read(ReadText(path))), (std::vector<std::string>{"f", "g"}));
}

TEST(TrapCapture, DamagedOrForeignFileIsToldAndReplaced) {
  ScratchFolder folder;
  const std::string path = folder.File("Korvane2_srv.pcap");
  WriteText(path, "these are no packets");
  {
    TTrapCapture capture(path, 5);
    EXPECT_EQ(capture.TakeNews(), "Trap capture: " + path +
                                      " is no capture (not a capture file (neither pcap nor "
                                      "pcapng)); started anew");
    EXPECT_TRUE(Read(capture.Snapshot()).empty());
    Take(capture, {"a", "b"});
  }
  std::string file = ReadText(path);
  WriteText(path, file.substr(0, file.size() - 1));  // the last record cut short
  TTrapCapture capture(path, 5);
  EXPECT_EQ(
      capture.TakeNews(),
      "Trap capture: " + path + " is damaged (the file ends inside packet 2); 1 datagrams kept");
  EXPECT_EQ(Payloads(Read(capture.Snapshot())), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Payloads(Read(ReadText(path))), (std::vector<std::string>{"a"}));
}

TEST(TrapCapture, WithoutItsFileTheCaptureGoesOnInMemory) {
  ScratchFolder folder;
  const std::string path = folder.File("missing/Korvane2_srv.pcap");
  TTrapCapture capture(path, 5);
  EXPECT_EQ(capture.TakeNews(), "Trap capture: " + path +
                                    " could not be written (No such file or directory); the "
                                    "capture goes on in memory");
  Take(capture, {"a"});
  EXPECT_EQ(Payloads(Read(capture.Snapshot())), (std::vector<std::string>{"a"}));
  EXPECT_EQ(capture.TakeNews(), "");  // told once
}

TEST(TrapCapture, ABatchBeyondWhatMayWaitIsCountedAsLost) {
  ScratchFolder folder;
  TTrapCapture capture(folder.File("Korvane2_srv.pcap"), 5000);
  const std::string big(16000, 'x');
  Take(capture, std::vector<std::string>(1100, big));
  // 16 MiB hold 1047 of them with their headers.
  EXPECT_EQ(capture.TakeLost(), 53u);
  EXPECT_EQ(capture.TakeLost(), 0u);
  EXPECT_EQ(Read(capture.Snapshot()).size(), 1047u);
}

}  // namespace
}  // namespace korvane
