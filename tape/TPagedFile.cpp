#include "tape/TPagedFile.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace kv {

namespace {
QString systemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

TPagedFile::~TPagedFile() {
  try {
    close();
  } catch (...) {
    // Nothing can be reported from a destructor; close() is there for callers who care.
  }
}

void TPagedFile::open(const QString &fileName, Mode mode) {
  close();
  const QByteArray path = QFile::encodeName(fileName);
  const bool create = mode == Mode::Create;
  auto fail = [&](int error) -> void {
    const QString text = QString(create ? "Cannot create file \"%1\". %2" : "Cannot open file \"%1\". %2")
                             .arg(fileName, systemError(error));
    if (create)
      throw EFCreateError(text);
    throw EFOpenError(text);
  };

  int flags = O_CLOEXEC | (mode == Mode::ReadOnly ? O_RDONLY : O_RDWR);
  if (create)
    flags |= O_CREAT;
  int fd = ::open(path.constData(), flags, 0666);
  if (fd < 0)
    fail(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int error = S_ISDIR(info.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    ::close(fd);
    fail(error);
  }
  if (mode != Mode::ReadOnly) {
    // One writer at a time: two streams updating the same tape would corrupt its chains.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) {
        const QString text =
            QString("Cannot open file \"%1\". The file is being used by another process.").arg(fileName);
        if (create)
          throw EFCreateError(text);
        throw EFOpenError(text);
      }
      fail(error);
    }
    // An existing file is emptied; a new one is left alone: on some file systems
    // emptying a file, even an empty one, makes its close write everything to disk
    // at once (meant for files rewritten in place).
    struct stat locked {};
    if (create && (::fstat(fd, &locked) != 0 || locked.st_size != 0) && ::ftruncate(fd, 0) != 0) {
      int error = errno;
      ::close(fd);
      fail(error);
    }
  }
  fileName_ = fileName;
  fd_ = fd;
  writable_ = mode != Mode::ReadOnly;
  size_ = diskSize_ = create ? 0 : static_cast<std::int64_t>(info.st_size);
  dropPages();
}

void TPagedFile::close() {
  if (fd_ < 0)
    return;
  std::exception_ptr failure;
  try {
    flush();
  } catch (...) {
    failure = std::current_exception();
  }
  stopWriter();
  dropPages();
  int fd = fd_;
  fd_ = -1;
  writable_ = false;
  int result = ::close(fd);
  if (failure)
    std::rethrow_exception(failure);
  if (result != 0)
    raiseWriteError();
}

void TPagedFile::discard() {
  if (fd_ < 0)
    return;
  stopWriter();
  dropPages();
  ::close(fd_);
  fd_ = -1;
  writable_ = false;
}

void TPagedFile::raiseWriteError(int error) const {
  if (error == 0)
    throw EWriteError("Stream write error");
  throw EWriteError(QStringLiteral("Stream write error\n%1").arg(systemError(error)));
}

void TPagedFile::dropPages() {
  pending_.clear(); // their bytes go with the pages
  lastNumber_ = -1;
  lastPage_ = nullptr;
  for (auto &[number, page] : pages_)
    if (spare_.size() < kMaxPages)
      spare_.push_back(std::move(page.data));
  pages_.clear();
}

TPagedFile::Page &TPagedFile::page(std::int64_t number) {
  if (number == lastNumber_)
    return *lastPage_;
  auto found = pages_.find(number);
  if (found != pages_.end()) {
    lastNumber_ = number;
    lastPage_ = &found->second;
    lastPage_->used = ++useCounter_;
    return found->second;
  }
  // A page let go and not yet written is read back only after its write.
  for (const Job &job : jobs_)
    if (std::find(job.numbers.begin(), job.numbers.end(), number) != job.numbers.end()) {
      finishWrites();
      break;
    }
  if (pages_.size() >= kMaxPages)
    evictPages();
  // Only bytes below the file size must be defined: those on disk are read, and the
  // rest of the page is written before the size grows over it (see writeAt()).
  Page fresh;
  if (spare_.empty()) {
    fresh.data = std::make_unique_for_overwrite<std::uint8_t[]>(kPageSize);
  } else {
    fresh.data = std::move(spare_.back());
    spare_.pop_back();
  }
  const std::int64_t start = number * kPageSize;
  std::int64_t wanted = std::min(kPageSize, diskSize_ - start);
  std::int64_t done = 0;
  while (done < wanted) {
    ssize_t got =
        ::pread(fd_, fresh.data.get() + done, static_cast<std::size_t>(wanted - done), start + done);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      throw EReadError("Stream read error");
    }
    if (got == 0)
      break; // the file shrank under us
    done += got;
  }
  const std::int64_t defined = std::min(kPageSize, size_ - start);
  if (done < defined)
    std::memset(fresh.data.get() + done, 0, static_cast<std::size_t>(defined - done));
  Page &added = pages_.emplace(number, std::move(fresh)).first->second;
  added.used = ++useCounter_;
  lastNumber_ = number;
  lastPage_ = &added;
  return added;
}

std::int64_t TPagedFile::readAt(std::int64_t offset, void *buffer, std::int64_t count) {
  if (fd_ < 0 || offset < 0 || count <= 0 || offset >= size_)
    return 0;
  settle();
  count = std::min(count, size_ - offset);
  auto *out = static_cast<std::uint8_t *>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t position = offset + done;
    const std::int64_t inPage = position % kPageSize;
    const std::int64_t chunk = std::min(count - done, kPageSize - inPage);
    std::memcpy(out + done, page(position / kPageSize).data.get() + inPage, static_cast<std::size_t>(chunk));
    done += chunk;
  }
  return count;
}

void TPagedFile::writeAt(std::int64_t offset, const void *buffer, std::int64_t count) {
  if (fd_ < 0 || !writable_ || offset < 0)
    raiseWriteError(0);
  if (count <= 0)
    return;
  // A block waiting for the finisher is finished before other bytes go over it.
  if (!pending_.empty() && std::min(offset, size_) < pendingTo_ && offset + count > pendingFrom_)
    settle();
  if (offset > size_)
    put(size_, nullptr, offset - size_); // the gap reads as zero
  put(offset, static_cast<const std::uint8_t *>(buffer), count);
}

void TPagedFile::putInPage(Page &target, std::int64_t inPage, const std::uint8_t *bytes, std::int64_t count) {
  if (bytes)
    std::memcpy(target.data.get() + inPage, bytes, static_cast<std::size_t>(count));
  else
    std::memset(target.data.get() + inPage, 0, static_cast<std::size_t>(count));
  target.markChanged(inPage, inPage + count);
}

void TPagedFile::put(std::int64_t offset, const std::uint8_t *bytes, std::int64_t count) {
  // Most pieces lie in the page used last: no lookup, one copy.
  const std::int64_t inLast = offset - lastNumber_ * kPageSize;
  if (lastPage_ && inLast >= 0 && inLast + count <= kPageSize) {
    putInPage(*lastPage_, inLast, bytes, count);
    size_ = std::max(size_, offset + count);
    return;
  }
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t position = offset + done;
    const std::int64_t inPage = position % kPageSize;
    const std::int64_t chunk = std::min(count - done, kPageSize - inPage);
    putInPage(page(position / kPageSize), inPage, bytes ? bytes + done : nullptr, chunk);
    // Grown chunk by chunk, so that a page flushed by the next chunk's eviction is
    // written out to its end, while pages loaded meanwhile need no zeroing.
    size_ = std::max(size_, position + chunk);
    done += chunk;
  }
}

void TPagedFile::writeBytes(std::int64_t offset, const std::uint8_t *bytes, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    ssize_t put = ::pwrite(fd_, bytes + done, static_cast<std::size_t>(count - done), offset + done);
    if (put < 0) {
      if (errno == EINTR)
        continue;
      raiseWriteError();
    }
    done += put;
  }
}

void TPagedFile::evictPages() {
  // At most two jobs under way: the oldest is taken back first.
  while (jobs_.size() >= kJobsUnderWay)
    finishOldestJob();
  Job job;
  // The pages used last stay: while a tape is written these hold the log
  // header and index block at the start of the file, which every new record
  // touches, and the record being filled. They keep their changes until a
  // later eviction, a flush or the close.
  constexpr std::size_t kKeep = kMaxPages / 4;
  std::vector<std::pair<std::uint64_t, std::int64_t>> byUse;
  byUse.reserve(pages_.size());
  for (const auto &[number, page] : pages_)
    byUse.emplace_back(page.used, number);
  std::sort(byUse.begin(), byUse.end(), std::greater<>());
  if (!pending_.empty()) {
    // A block in pages that all go to the writer is finished there; one that
    // shares a page with those that stay is finished now.
    // What becomes of each page the pending blocks lie in: it stays, goes with
    // the job (changed), or is dropped.
    enum : std::uint8_t { kStays, kGoes, kDropped };
    const std::int64_t low = pendingFrom_ / kPageSize;
    std::vector<std::uint8_t> fate(static_cast<std::size_t>((pendingTo_ - 1) / kPageSize - low + 1), kStays);
    for (std::size_t i = kKeep; i < byUse.size(); ++i) {
      const std::int64_t number = byUse[i].second;
      if (number >= low && number - low < static_cast<std::int64_t>(fate.size()))
        fate[static_cast<std::size_t>(number - low)] =
            writable_ && pages_.at(number).dirty() ? kGoes : kDropped;
    }
    std::vector<Block> now;
    std::vector<Block> staying;
    std::int64_t from = 0;
    std::int64_t to = 0;
    for (const Block &block : pending_) {
      const std::int64_t first = block.offset / kPageSize;
      const std::int64_t last = (block.offset + block.count - 1) / kPageSize;
      bool all = true;
      bool any = false;
      for (std::int64_t number = first; number <= last; ++number) {
        const std::uint8_t f = fate[static_cast<std::size_t>(number - low)];
        any = any || f != kStays;
        all = all && f == kGoes;
      }
      if (!any) {
        from = staying.empty() ? block.offset : std::min(from, block.offset);
        to = std::max(to, block.offset + block.count);
        staying.push_back(block);
      } else if (all) {
        job.blocks.push_back(block);
      } else {
        now.push_back(block);
      }
    }
    pending_ = std::move(staying);
    pendingFrom_ = from;
    pendingTo_ = to;
    if (!now.empty())
      finishInCache(now);
  }
  for (std::size_t i = kKeep; i < byUse.size(); ++i) {
    auto found = pages_.find(byUse[i].second);
    if (writable_ && found->second.dirty())
      job.pages.emplace_back(found->first, std::move(found->second));
    else if (spare_.size() < kMaxPages)
      spare_.push_back(std::move(found->second.data));
    pages_.erase(found);
  }
  lastNumber_ = -1;
  lastPage_ = nullptr;
  if (job.pages.empty())
    return;
  std::sort(job.pages.begin(), job.pages.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  for (const auto &[number, page] : job.pages)
    job.numbers.push_back(number);
  {
    std::lock_guard lock(writerMutex_);
    jobs_.push_back(std::move(job));
  }
  if (writer_.joinable()) {
    writerWake_.notify_all();
    return;
  }
  try {
    writer_ = std::thread([this] { writerLoop(); });
  } catch (const std::system_error &) {
    // No thread to be had: the pages are written here and now.
    Job &mine = jobs_.back();
    mine.started = true;
    runJob(mine);
    finishWrites();
  }
}

void TPagedFile::runJob(Job &job) {
  std::vector<std::pair<std::int64_t, Page *>> pages;
  pages.reserve(job.pages.size());
  for (auto &[number, page] : job.pages)
    pages.emplace_back(number, &page);
  std::int64_t end = 0;
  bool failed = false;
  std::exception_ptr failure;
  try {
    if (!job.blocks.empty())
      finishBlocks(job.blocks, pages);
    end = writePages(pages);
  } catch (...) {
    failed = true;
    failure = std::current_exception();
  }
  std::lock_guard lock(writerMutex_);
  job.end = end;
  job.failed = failed;
  job.failure = failure;
  job.done = true;
  writerWake_.notify_all();
}

void TPagedFile::writerLoop() {
  std::unique_lock lock(writerMutex_);
  for (;;) {
    Job *next = nullptr;
    writerWake_.wait(lock, [this, &next] {
      for (Job &job : jobs_)
        if (!job.started) {
          next = &job;
          return true;
        }
      return writerStop_;
    });
    if (!next)
      return; // stopped with nothing to write
    next->started = true;
    lock.unlock();
    runJob(*next); // the job stays where it is: the caller takes back only jobs that are done
    lock.lock();
  }
}

void TPagedFile::finishOldestJob() {
  Job job;
  {
    std::unique_lock lock(writerMutex_);
    writerWake_.wait(lock, [this] { return jobs_.front().done; });
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  if (job.failed) {
    // Kept, still changed, so that a later flush or close can try again.
    for (auto &[number, page] : job.pages)
      pages_.emplace(number, std::move(page));
    if (job.failure)
      std::rethrow_exception(job.failure);
    raiseWriteError(0);
  }
  diskSize_ = std::max(diskSize_, job.end);
  for (auto &[number, page] : job.pages)
    if (spare_.size() < kMaxPages)
      spare_.push_back(std::move(page.data));
}

void TPagedFile::finishWrites() {
  while (!jobs_.empty())
    finishOldestJob();
}

void TPagedFile::stopWriter() noexcept {
  while (!jobs_.empty()) {
    try {
      finishOldestJob();
    } catch (...) {
      // The file is being closed or discarded: its caller has heard of the failure or does not care.
    }
  }
  if (!writer_.joinable())
    return;
  {
    std::lock_guard lock(writerMutex_);
    writerStop_ = true;
  }
  writerWake_.notify_all();
  writer_.join();
  writerStop_ = false;
  // Pages a failed write left in the cache are dropped by the caller.
}

std::int64_t TPagedFile::writePages(const std::vector<std::pair<std::int64_t, Page *>> &pages) {
  // Only the changed bytes of each page are written; changes that run on from
  // one page into the next go out in one call.
  std::int64_t end = 0;
  std::vector<iovec> pieces;
  std::size_t first = 0;
  while (first < pages.size()) {
    const auto &[headNumber, head] = pages[first];
    const std::int64_t offset = headNumber * kPageSize + head->dirtyFrom;
    pieces.clear();
    pieces.push_back(
        {head->data.get() + head->dirtyFrom, static_cast<std::size_t>(head->dirtyTo - head->dirtyFrom)});
    std::int64_t total = head->dirtyTo - head->dirtyFrom;
    std::size_t last = first;
    while (last + 1 < pages.size() && pages[last + 1].first == pages[last].first + 1 &&
           pages[last].second->dirtyTo == kPageSize && pages[last + 1].second->dirtyFrom == 0) {
      ++last;
      Page &next = *pages[last].second;
      pieces.push_back({next.data.get(), static_cast<std::size_t>(next.dirtyTo)});
      total += next.dirtyTo;
    }
    ssize_t put = -1;
    if (pieces.size() > 1) {
      do
        put = ::pwritev(fd_, pieces.data(), static_cast<int>(pieces.size()), offset);
      while (put < 0 && errno == EINTR);
      if (put < 0)
        raiseWriteError();
    }
    if (put != total) {
      // One page, or a short vectored write: the rest page by page.
      std::int64_t skip = put > 0 ? put : 0;
      std::int64_t at = offset;
      for (const iovec &piece : pieces) {
        const auto length = static_cast<std::int64_t>(piece.iov_len);
        if (skip < length)
          writeBytes(at + skip, static_cast<const std::uint8_t *>(piece.iov_base) + skip, length - skip);
        skip = std::max<std::int64_t>(0, skip - length);
        at += length;
      }
    }
    end = std::max(end, offset + total);
    for (std::size_t i = first; i <= last; ++i)
      pages[i].second->dirtyFrom = pages[i].second->dirtyTo = 0;
    first = last + 1;
  }
  return end;
}

void TPagedFile::flush() {
  if (fd_ < 0 || !writable_)
    return;
  // The cached pages are written while the writer thread finishes its jobs:
  // they hold other pages.
  settle();
  std::vector<std::pair<std::int64_t, Page *>> dirty;
  for (auto &[number, page] : pages_)
    if (page.dirty())
      dirty.emplace_back(number, &page);
  std::sort(dirty.begin(), dirty.end());
  diskSize_ = std::max(diskSize_, writePages(dirty));
  finishWrites();
  if (diskSize_ < size_) {
    // Grown by a write that left a gap the pages never covered.
    if (::ftruncate(fd_, size_) != 0)
      raiseWriteError();
    diskSize_ = size_;
  }
}

void TPagedFile::finishLater(std::int64_t offset, std::int64_t count) {
  if (!finisher_ || count <= 0)
    return;
  if (offset < 0 || offset + count > size_)
    throw std::logic_error("block to finish outside the file");
  const Block block{offset, count};
  const std::int64_t first = offset / kPageSize;
  const std::int64_t last = (offset + count - 1) / kPageSize;
  for (std::int64_t number = first; number <= last; ++number) {
    // The page written last is cached; the others are looked up.
    if (number != lastNumber_ && pages_.count(number) == 0) {
      // A page of the block went out while the block was written: finished here,
      // from the file, and written again.
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
      readAt(offset, bytes.data(), count);
      std::uint8_t *const at = bytes.data();
      finisher_(&at, 1);
      writeAt(offset, bytes.data(), count);
      return;
    }
  }
  if (pending_.empty()) {
    pendingFrom_ = offset;
    pendingTo_ = offset + count;
  } else {
    pendingFrom_ = std::min(pendingFrom_, offset);
    pendingTo_ = std::max(pendingTo_, offset + count);
  }
  pending_.push_back(block);
}

void TPagedFile::settle() {
  if (pending_.empty())
    return;
  std::vector<Block> blocks;
  blocks.swap(pending_);
  // Every pending block lies in cached pages (eviction finishes or hands over
  // those whose pages go).
  finishInCache(blocks);
}

void TPagedFile::finishInCache(const std::vector<Block> &blocks) {
  std::vector<std::pair<std::int64_t, Page *>> cached;
  for (auto &[number, page] : pages_)
    cached.emplace_back(number, &page);
  std::sort(cached.begin(), cached.end());
  finishBlocks(blocks, cached);
}

void TPagedFile::finishBlocks(const std::vector<Block> &blocks,
                              const std::vector<std::pair<std::int64_t, Page *>> &pages) {
  const auto pageOf = [&pages](std::int64_t number) -> Page & {
    const auto found = std::lower_bound(pages.begin(), pages.end(), number,
                                        [](const auto &entry, std::int64_t n) { return entry.first < n; });
    if (found == pages.end() || found->first != number)
      throw std::logic_error("block to finish outside its pages");
    return *found->second;
  };
  // Blocks within one page are finished where they are; a block across pages
  // in a copy that goes back afterwards.
  std::vector<std::uint8_t *> at;
  std::vector<std::vector<std::uint8_t>> copies;
  std::vector<const Block *> copied;
  at.reserve(blocks.size());
  for (const Block &block : blocks) {
    const std::int64_t inPage = block.offset % kPageSize;
    if (inPage + block.count <= kPageSize) {
      Page &page = pageOf(block.offset / kPageSize);
      at.push_back(page.data.get() + inPage);
      page.markChanged(inPage, inPage + block.count);
      continue;
    }
    std::vector<std::uint8_t> &copy = copies.emplace_back(static_cast<std::size_t>(block.count));
    for (std::int64_t done = 0; done < block.count;) {
      const std::int64_t position = block.offset + done;
      const std::int64_t from = position % kPageSize;
      const std::int64_t chunk = std::min(block.count - done, kPageSize - from);
      std::memcpy(copy.data() + done, pageOf(position / kPageSize).data.get() + from,
                  static_cast<std::size_t>(chunk));
      done += chunk;
    }
    copied.push_back(&block);
  }
  for (std::vector<std::uint8_t> &copy : copies)
    at.push_back(copy.data());
  if (!at.empty())
    finisher_(at.data(), static_cast<int>(at.size()));
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const Block &block = *copied[i];
    for (std::int64_t done = 0; done < block.count;) {
      const std::int64_t position = block.offset + done;
      const std::int64_t from = position % kPageSize;
      const std::int64_t chunk = std::min(block.count - done, kPageSize - from);
      Page &page = pageOf(position / kPageSize);
      std::memcpy(page.data.get() + from, copies[i].data() + done, static_cast<std::size_t>(chunk));
      page.markChanged(from, from + chunk);
      done += chunk;
    }
  }
}

void TPagedFile::truncate(std::int64_t size) {
  if (fd_ < 0 || !writable_ || size < 0)
    raiseWriteError(0);
  flush();
  dropPages();
  if (::ftruncate(fd_, size) != 0)
    raiseWriteError();
  size_ = diskSize_ = size;
}

} // namespace kv
