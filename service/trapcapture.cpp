#include "trapcapture.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "atomicfile.h"
#include "pcapformat.h"
#include "pcapreader.h"

namespace korvane {
namespace {

// How a datagram waits for the worker: this header, then its bytes.
struct TPendingHeader {
  int64_t Seconds;
  uint32_t Microseconds;
  uint32_t Address;
  uint32_t Size;
  uint16_t Port;
  uint16_t TrapPort;
};

// The worker is woken early once this much waits; else it writes once a second.
constexpr size_t kWakeBytes = 256 * 1024;
constexpr auto kFlushPeriod = std::chrono::seconds(1);

uint32_t Little32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  }
  return value;
}

std::string Reason() {
  return std::strerror(errno);
}

}  // namespace

TTrapCapture::TTrapCapture(std::string path, size_t limit)
    : path_(std::move(path)), limit_(limit == 0 ? 1 : limit) {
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
    TPcapReader::TDatagram datagram;
    while (reader.Next(datagram)) {
      AppendPcapDatagram(chunk.Records, datagram.Seconds, datagram.Nanoseconds / 1000,
                         datagram.Source, datagram.Destination, datagram.Payload);
      ++chunk.Count;
    }
    if (!reader.Error().empty()) {
      Tell("Trap capture: " + path_ + " is no capture (" + reader.Error() + "); started anew");
    } else if (!reader.Damage().empty()) {
      Tell("Trap capture: " + path_ + " is damaged (" + reader.Damage() + "); " +
           std::to_string(chunk.Count) + " datagrams kept");
    }
    Append(std::move(chunk));
  }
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
    for (size_t i = 0; i < count; ++i) {
      const velmarapi::TTrapDatagram& datagram = datagrams[i];
      if (pending_.size() + sizeof(TPendingHeader) + datagram.Size > kMaxPendingBytes) {
        lost_ += count - i;
        break;
      }
      const TPendingHeader header{seconds.count(),  static_cast<uint32_t>(micro.count()),
                                  datagram.Address, static_cast<uint32_t>(datagram.Size),
                                  datagram.Port,    port};
      const size_t before = pending_.size();
      pending_.resize(before + sizeof header + datagram.Size);
      std::memcpy(pending_.data() + before, &header, sizeof header);
      std::memcpy(pending_.data() + before + sizeof header, datagram.Data, datagram.Size);
      wake = wake || (before < kWakeBytes && pending_.size() >= kWakeBytes);
    }
  }
  if (wake) {
    wake_.notify_one();
  }
}

void TTrapCapture::Run() {
  std::unique_lock lock(pendingMutex_);
  for (;;) {
    wake_.wait_for(lock, kFlushPeriod, [this] { return stop_ || pending_.size() >= kWakeBytes; });
    // What came before the stop is written too, even when the stop came first.
    const bool stopping = stop_;
    lock.unlock();
    {
      std::lock_guard store(storeMutex_);
      FlushPending();
    }
    if (stopping) {
      return;
    }
    lock.lock();
  }
}

void TTrapCapture::FlushPending() {
  std::string pending;
  {
    std::lock_guard lock(pendingMutex_);
    pending.swap(pending_);
  }
  TChunk chunk;
  chunk.Records.reserve(pending.size() + pending.size() / 8);
  for (size_t at = 0; at + sizeof(TPendingHeader) <= pending.size();) {
    TPendingHeader header{};
    std::memcpy(&header, pending.data() + at, sizeof header);
    at += sizeof header;
    AppendPcapDatagram(chunk.Records, header.Seconds, header.Microseconds,
                       {header.Address, header.Port}, {0, header.TrapPort},
                       std::string_view(pending.data() + at, header.Size));
    at += header.Size;
    ++chunk.Count;
  }
  if (chunk.Count == 0) {
    return;
  }
  if (file_ && !file_->WriteAll(chunk.Records)) {
    Tell("Trap capture: " + path_ + " could not be written (" + Reason() +
         "); the capture goes on in memory");
    file_.reset();
    fileFailed_ = true;
  }
  fileRecords_ += chunk.Count;
  Append(std::move(chunk));
  if (fileRecords_ >= 2 * limit_) {
    RewriteFile();
  }
}

void TTrapCapture::Append(TChunk chunk) {
  if (chunk.Count == 0) {
    return;
  }
  kept_ += chunk.Count;
  keptBytes_ += chunk.Records.size();
  chunks_.push_back(std::move(chunk));
  while (chunks_.size() > 1 && (kept_ - chunks_.front().Count >= limit_ ||
                                keptBytes_ - chunks_.front().Records.size() >= kMaxKeptBytes)) {
    kept_ -= chunks_.front().Count;
    keptBytes_ -= chunks_.front().Records.size();
    chunks_.pop_front();
  }
}

std::string TTrapCapture::Content() const {
  std::string content = PcapFileHeader();
  size_t skip = kept_ > limit_ ? kept_ - limit_ : 0;
  for (const TChunk& chunk : chunks_) {
    size_t at = 0;
    // The oldest chunk may hold datagrams beyond the last `limit_`: passed over.
    for (; skip > 0 && at < chunk.Records.size(); --skip) {
      at += kPcapRecordHeaderBytes + Little32(chunk.Records, at + 8);
    }
    content.append(chunk.Records, at, std::string::npos);
  }
  return content;
}

void TTrapCapture::RewriteFile() {
  file_.reset();
  const std::string content = Content();
  if (!WriteFileAtomically(path_, content)) {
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
  fileRecords_ = kept_ < limit_ ? kept_ : limit_;
}

std::string TTrapCapture::Snapshot() {
  std::lock_guard store(storeMutex_);
  FlushPending();
  return Content();
}

size_t TTrapCapture::Size() {
  std::lock_guard store(storeMutex_);
  return kept_ < limit_ ? kept_ : limit_;
}

size_t TTrapCapture::TakeLost() {
  std::lock_guard lock(pendingMutex_);
  const size_t lost = lost_;
  lost_ = 0;
  return lost;
}

void TTrapCapture::Tell(const std::string& line) {
  std::lock_guard lock(newsMutex_);
  news_ += (news_.empty() ? "" : "; ") + line;
}

std::string TTrapCapture::TakeNews() {
  std::lock_guard lock(newsMutex_);
  std::string news;
  news.swap(news_);
  return news;
}

}  // namespace korvane
