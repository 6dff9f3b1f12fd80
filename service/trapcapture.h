// The capture of the datagrams that reached the trap port: the last `limit` of them, traps or
// not, with their senders and times, kept in memory and in a pcap file (pcapformat.h) in the
// service's folder, which tcpdump and Wireshark read. The trap thread only copies each batch
// into a pending buffer under a short lock; a worker thread turns the datagrams into pcap
// records, appends them to the file and keeps the last `limit` in memory. The file is
// rewritten with the last `limit` whenever it has grown to twice as many, so it always holds
// them (and at most twice as many) and each datagram costs the disk about two records. The
// capture starts with what the file of an earlier run held. Thread-safe unless said otherwise.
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

  // The capture as a pcap file: the last `limit` datagrams taken before the call.
  std::string Snapshot();
  // Datagrams kept now (pending ones aside).
  size_t Size();
  // Datagrams not captured since the last call, because the worker fell behind.
  size_t TakeLost();
  // A line for the log when the file could not be read or written since the last call; empty
  // when there is nothing to tell.
  std::string TakeNews();

  const std::string& Path() const { return path_; }

 private:
  // Pcap records of datagrams in the order they came.
  struct TChunk {
    size_t Count = 0;
    std::string Records;
  };

  void Load();
  void Run();
  // Moves the pending datagrams into the kept ones and the file. Holds storeMutex_.
  void FlushPending();
  void Append(TChunk chunk);
  // The file header and the kept records. Holds storeMutex_.
  std::string Content() const;
  void RewriteFile();
  void Tell(const std::string& line);

  const std::string path_;
  const size_t limit_;

  // Filled by the trap thread, emptied by the worker (and by Snapshot).
  std::mutex pendingMutex_;
  std::condition_variable wake_;
  std::string pending_;
  size_t lost_ = 0;
  bool stop_ = false;

  // The kept datagrams and the file; taken before pendingMutex_ where both are held.
  std::mutex storeMutex_;
  std::deque<TChunk> chunks_;
  size_t kept_ = 0;  // datagrams in chunks_: the last `limit_` and at most one chunk more
  size_t keptBytes_ = 0;
  std::unique_ptr<TFileDescriptor> file_;  // appended to; null while it cannot be written
  size_t fileRecords_ = 0;                 // datagrams in the file
  bool fileFailed_ = false;

  // Apart, so that the engine's look at it never waits for a write of the file.
  std::mutex newsMutex_;
  std::string news_;

  std::thread worker_;  // last: started once everything else is there
};

}  // namespace korvane
