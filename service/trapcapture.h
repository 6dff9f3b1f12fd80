// The capture of the datagrams that reached the trap port: the last `limit` of them, traps or
// not, with their senders and times, kept in memory and in a pcap file (pcapformat.h) in the
// service's folder, which tcpdump and Wireshark read. The trap thread only copies each batch
// into a pending buffer under a short lock. A worker takes the buffer over as it is (no copy)
// and keeps the buffers that hold the last `limit` datagrams; once a second it brings the file
// up to date: it appends what came since, or, when that is as much as the file may hold more
// (the file holds the last `limit` and at most twice as many), writes the last `limit` anew.
// So under a flood the disk sees one capture a second, whatever the rate, and a datagram costs
// the receiver a copy. The capture starts with what the file of an earlier run held.
// Thread-safe unless said otherwise.
//
// The file holds v1/v2c communities as they travelled: it is the service user's alone (0600).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filedescriptor.h"
#include "velmarapi.h"

namespace korvane {

class TTrapCapture {
 public:
  // Bytes waiting for the worker at most; datagrams beyond are not captured (and counted).
  static constexpr size_t kMaxPendingBytes = 16 * 1024 * 1024;
  // The kept datagrams take about this much at most: a flood of long datagrams keeps fewer
  // than `limit` of them.
  static constexpr size_t kMaxKeptBytes = 64 * 1024 * 1024;

  // Reads what `path` holds, keeps its last `limit` datagrams and starts the worker.
  TTrapCapture(std::string path, size_t limit);
  // Writes what is pending and stops the worker.
  ~TTrapCapture();
  TTrapCapture(const TTrapCapture&) = delete;
  TTrapCapture& operator=(const TTrapCapture&) = delete;

  // The trap thread's: a batch of datagrams that reached `port`, received at `received`.
  void Take(const velmarapi::TTrapDatagram* datagrams, size_t count,
            std::chrono::system_clock::time_point received, uint16_t port);

  // The capture as a pcap file: the last `limit` datagrams taken before the call. (The file
  // follows within a second.)
  std::string Snapshot();
  // The last `count` datagrams (at most `limit`) taken before the call, oldest first.
  struct TDatagram {
    double Time = 0.0;  // seconds since 1970-01-01 UTC
    uint32_t Address = 0;
    uint16_t Port = 0;
    std::string Bytes;
  };
  std::vector<TDatagram> Recent(size_t count);
  // Datagrams kept now (pending ones aside).
  size_t Size();
  // Datagrams not captured since the last call, because the worker fell behind.
  size_t TakeLost();
  // A line for the log when the file could not be read or written since the last call; empty
  // when there is nothing to tell.
  std::string TakeNews();

  const std::string& Path() const { return path_; }

 private:
  // Datagrams in the order they came, as the trap thread wrote them.
  struct TChunk {
    size_t Count = 0;
    std::string Records;
  };

  void Load();
  void Run();
  // Takes the pending datagrams over into the kept ones. Holds storeMutex_.
  void TakePending();
  void Keep(TChunk chunk);
  // Calls `visit` for each of the last `count` kept datagrams (at most `limit`), oldest first.
  // Holds storeMutex_.
  template <typename Visit>
  void ForLast(size_t count, Visit visit) const;
  // The pcap records of the last `count` kept datagrams. Holds storeMutex_.
  std::string Encoded(size_t count) const;
  // Appends what came since the file was written, or writes it anew. Holds storeMutex_.
  void WriteFile();
  void RewriteFile();
  void Tell(const std::string& line);

  const std::string path_;
  const size_t limit_;

  // Filled by the trap thread, taken over by the worker (and by Snapshot).
  std::mutex pendingMutex_;
  std::condition_variable wake_;
  std::string pending_;
  std::string spare_;  // a kept buffer given back, for the trap thread to fill next
  size_t lost_ = 0;
  bool stop_ = false;

  // The kept datagrams and the file; taken before pendingMutex_ where both are held.
  std::mutex storeMutex_;
  std::deque<TChunk> chunks_;
  size_t kept_ = 0;  // datagrams in chunks_: the last `limit_` and at most one chunk more
  size_t keptBytes_ = 0;
  size_t sinceFile_ = 0;                   // datagrams kept since the file was last written
  std::unique_ptr<TFileDescriptor> file_;  // appended to; null while it cannot be written
  size_t fileRecords_ = 0;                 // datagrams in the file
  bool fileFailed_ = false;

  // Apart, so that the engine's look at it never waits for a write of the file.
  std::mutex newsMutex_;
  std::string news_;

  std::thread worker_;  // last: started once everything else is there
};

}  // namespace korvane
