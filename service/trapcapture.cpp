/*
 * Captures trap datagrams in memory and in a pcap file. The trap thread's Take appends
 * header-plus-payload records to pending_ under pendingMutex_. A worker thread moves pending_ into
 * chunks under storeMutex_ and writes the file about once a second, appending when it can and
 * rewriting it otherwise. Chunks are dropped from the front to keep roughly the last limit_
 * datagrams and kMaxKeptBytes bytes. On construction the existing file is read back. Problems are
 * gathered as news for TakeNews.
 */
#include "trapcapture.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "atomicfile.h"
#include "pcapformat.h"
#include "pcapreader.h"

namespace korvane {
namespace {

// How a datagram waits in memory: this header, then its bytes.
struct TRecordHeader {
  // Records are copied in and out with memcpy, so the layout exists only in this process's memory.
  int64_t Seconds;
  uint32_t Microseconds;
  uint32_t Address;
  uint32_t Size;
  uint16_t Port;
  uint16_t TrapPort;
};

// The worker takes the pending datagrams over once this much waits, else once a second.
constexpr size_t kWakeBytes = 1024 * 1024;
constexpr auto kFilePeriod = std::chrono::seconds(1);

std::string Reason() {
  return std::strerror(errno);
}

void AppendRecord(std::string& out, const TRecordHeader& header, std::string_view payload) {
  out.append(reinterpret_cast<const char*>(&header), sizeof header);
  out.append(payload);
}

}  // namespace

TTrapCapture::TTrapCapture(std::string path, size_t limit)
    : path_(std::move(path)), limit_(limit == 0 ? 1 : limit) {
  // Load runs before the worker starts, so it touches the chunks alone.
  Load();
  worker_ = std::thread([this] { Run(); });
}

TTrapCapture::~TTrapCapture() {
  {
    std::lock_guard lock(pendingMutex_);
    stop_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void TTrapCapture::Load() {
  std::string bytes;
  if (ReadWholeFile(path_, bytes)) {
    TPcapReader reader(bytes);
    TChunk chunk;
    for (TPcapReader::TDatagram datagram; reader.Next(datagram);) {
      AppendRecord(chunk.Records,
                   {datagram.Seconds, datagram.Nanoseconds / 1000, datagram.Source.Address,
                    static_cast<uint32_t>(datagram.Payload.size()), datagram.Source.Port,
                    datagram.Destination.Port},
                   datagram.Payload.substr(0, kMaxUdpPayload));
      ++chunk.Count;
    }
    if (!reader.Error().empty()) {
      Tell("Trap capture: " + path_ + " is no capture (" + reader.Error() + "); started anew");
    } else if (!reader.Damage().empty()) {
      Tell("Trap capture: " + path_ + " is damaged (" + reader.Damage() + "); " +
           std::to_string(chunk.Count) + " datagrams kept");
    }
    Keep(std::move(chunk));
  }
  // The file is always rewritten, whether the load succeeded, failed or found nothing, so it holds
  // only what was kept and an open append descriptor.
  RewriteFile();
}

void TTrapCapture::Take(const velmarapi::TTrapDatagram* datagrams, size_t count,
                        std::chrono::system_clock::time_point received, uint16_t port) {
  const auto since = received.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(since - seconds);
  bool wake = false;
  {
    std::lock_guard lock(pendingMutex_);
    const size_t before = pending_.size();
    for (size_t i = 0; i < count; ++i) {
      const velmarapi::TTrapDatagram& datagram = datagrams[i];
      // When a datagram would push pending_ past kMaxPendingBytes, it and the rest of the batch
      // count as lost.
      if (pending_.size() + sizeof(TRecordHeader) + datagram.Size > kMaxPendingBytes) {
        lost_ += count - i;
        break;
      }
      AppendRecord(pending_,
                   {seconds.count(), static_cast<uint32_t>(micro.count()), datagram.Address,
                    static_cast<uint32_t>(datagram.Size), datagram.Port, port},
                   std::string_view(reinterpret_cast<const char*>(datagram.Data), datagram.Size));
    }
    // The worker is woken only when this batch crosses kWakeBytes, not on every batch above it.
    wake = before < kWakeBytes && pending_.size() >= kWakeBytes;
  }
  if (wake) {
    wake_.notify_one();
  }
}

void TTrapCapture::Run() {
  auto fileDue = std::chrono::steady_clock::now() + kFilePeriod;
  std::unique_lock lock(pendingMutex_);
  for (;;) {
    // Returns on a stop, on a full pending buffer, or when the file is due.
    wake_.wait_until(lock, fileDue, [this] { return stop_ || pending_.size() >= kWakeBytes; });
    // What came before the stop is written too, even when the stop came first.
    const bool stopping = stop_;
    // pendingMutex_ is released before the slow file work, so Take is never held up by a write.
    lock.unlock();
    {
      std::lock_guard store(storeMutex_);
      TakePending();
      // After a wake caused by volume, the datagrams only move into memory; the file waits until
      // it is due.
      if (stopping || std::chrono::steady_clock::now() >= fileDue) {
        WriteFile();
        fileDue = std::chrono::steady_clock::now() + kFilePeriod;
      }
    }
    if (stopping) {
      return;
    }
    lock.lock();
  }
}

void TTrapCapture::TakePending() {
  TChunk chunk;
  {
    std::lock_guard lock(pendingMutex_);
    chunk.Records.swap(pending_);
    // pending_ receives the spare buffer, reusing memory that Keep handed back.
    pending_.swap(spare_);
    pending_.clear();
  }
  // Walks the headers to count the records, which TakePending must know before calling Keep.
  for (size_t at = 0; at + sizeof(TRecordHeader) <= chunk.Records.size(); ++chunk.Count) {
    TRecordHeader header{};
    std::memcpy(&header, chunk.Records.data() + at, sizeof header);
    at += sizeof header + header.Size;
  }
  sinceFile_ += chunk.Count;
  Keep(std::move(chunk));
}

void TTrapCapture::Keep(TChunk chunk) {
  if (chunk.Count == 0) {
    return;
  }
  kept_ += chunk.Count;
  keptBytes_ += chunk.Records.size();
  chunks_.push_back(std::move(chunk));
  // At least one chunk always stays. With limit_ 100 and chunks of 60 and 50, kept_ is 110, and
  // dropping the front would leave 50, so both stay; kept_ can therefore exceed limit_.
  while (chunks_.size() > 1 && (kept_ - chunks_.front().Count >= limit_ ||
                                keptBytes_ - chunks_.front().Records.size() >= kMaxKeptBytes)) {
    kept_ -= chunks_.front().Count;
    keptBytes_ -= chunks_.front().Records.size();
    // Its buffer is the trap thread's next, so that it need not grow one again.
    std::string recycled = std::move(chunks_.front().Records);
    chunks_.pop_front();
    recycled.clear();
    std::lock_guard lock(pendingMutex_);
    if (recycled.capacity() > spare_.capacity()) {
      spare_.swap(recycled);
    }
  }
}

template <typename Visit>
void TTrapCapture::ForLast(size_t count, Visit visit) const {
  // With kept_ 110 and a request for 100, the first 10 records are skipped.
  count = std::min({count, kept_, limit_});
  size_t skip = kept_ - count;
  for (const TChunk& chunk : chunks_) {
    if (skip >= chunk.Count) {
      skip -= chunk.Count;
      continue;
    }
    for (size_t at = 0; at + sizeof(TRecordHeader) <= chunk.Records.size();) {
      TRecordHeader header{};
      std::memcpy(&header, chunk.Records.data() + at, sizeof header);
      const std::string_view payload(chunk.Records.data() + at + sizeof header, header.Size);
      at += sizeof header + header.Size;
      if (skip > 0) {
        --skip;
        continue;
      }
      visit(header, payload);
    }
  }
}

std::string TTrapCapture::Encoded(size_t count) const {
  std::string records;
  // The destination address is written as 0; only the trap port is known.
  ForLast(count, [&records](const TRecordHeader& header, std::string_view payload) {
    AppendPcapDatagram(records, header.Seconds, header.Microseconds, {header.Address, header.Port},
                       {0, header.TrapPort}, payload);
  });
  return records;
}

std::vector<TTrapCapture::TDatagram> TTrapCapture::Recent(size_t count) {
  std::lock_guard store(storeMutex_);
  TakePending();
  std::vector<TDatagram> datagrams;
  ForLast(count, [&datagrams](const TRecordHeader& header, std::string_view payload) {
    datagrams.push_back({static_cast<double>(header.Seconds) + header.Microseconds / 1e6,
                         header.Address, header.Port, std::string(payload)});
  });
  return datagrams;
}

void TTrapCapture::WriteFile() {
  if (sinceFile_ == 0) {
    return;
  }
  // Appending more than the file may grow by costs more than writing it anew; and beyond the
  // last `limit_` the new datagrams are not all kept any more.
  if (!file_ || sinceFile_ > limit_ || fileRecords_ + sinceFile_ > 2 * limit_) {
    RewriteFile();
    return;
  }
  if (!file_->WriteAll(Encoded(sinceFile_))) {
    Tell("Trap capture: " + path_ + " could not be written (" + Reason() +
         "); the capture goes on in memory");
    // Dropping the descriptor makes the next WriteFile rewrite the file instead of appending.
    file_.reset();
    fileFailed_ = true;
    return;
  }
  fileRecords_ += sinceFile_;
  sinceFile_ = 0;
}

void TTrapCapture::RewriteFile() {
  file_.reset();
  sinceFile_ = 0;
  if (!WriteFileAtomically(path_, PcapFileHeader() + Encoded(limit_))) {
    // Only the first failure in a row is reported; the recovery message below closes the run.
    if (!fileFailed_) {
      Tell("Trap capture: " + path_ + " could not be written (" + Reason() +
           "); the capture goes on in memory");
    }
    fileFailed_ = true;
    return;
  }
  auto file = std::make_unique<TFileDescriptor>(
      ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
  if (!file->IsOpen()) {
    Tell("Trap capture: " + path_ + " could not be opened (" + Reason() +
         "); the capture goes on in memory");
    fileFailed_ = true;
    return;
  }
  if (fileFailed_) {
    Tell("Trap capture: " + path_ + " is written again");
  }
  fileFailed_ = false;
  file_ = std::move(file);
  // Matches Encoded(limit_), which wrote at most limit_ of the kept records.
  fileRecords_ = std::min(kept_, limit_);
}

std::string TTrapCapture::Snapshot() {
  std::lock_guard store(storeMutex_);
  // Pending datagrams are taken first, so the snapshot includes what arrived since the last wake.
  TakePending();
  return PcapFileHeader() + Encoded(limit_);
}

size_t TTrapCapture::Size() {
  std::lock_guard store(storeMutex_);
  // kept_ can exceed limit_ by part of a chunk.
  return std::min(kept_, limit_);
}

size_t TTrapCapture::TakeLost() {
  // lost_ is written by Take under this mutex.
  std::lock_guard lock(pendingMutex_);
  const size_t lost = lost_;
  lost_ = 0;
  return lost;
}

void TTrapCapture::Tell(const std::string& line) {
  std::lock_guard lock(newsMutex_);
  // Lines that arrive before the next TakeNews are joined with "; ".
  news_ += (news_.empty() ? "" : "; ") + line;
}

std::string TTrapCapture::TakeNews() {
  std::lock_guard lock(newsMutex_);
  std::string news;
  news.swap(news_);
  return news;
}

}  // namespace korvane
