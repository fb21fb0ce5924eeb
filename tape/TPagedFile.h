#pragma once
// Random-access file with a small write-back page cache. Tapes are written in
// many small pieces (a record, a 36-byte link update, the index block); the
// cache gathers them so that the disk sees few large writes. Pages the cache
// lets go are written by a writer thread while the caller goes on filling new
// ones; a failure of those writes is raised by a later eviction, or by the
// flush, truncate or close. Reads always see the latest writes. A file opened
// read-only is never written.

#include <QString>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv {

class TPagedFile {
public:
  enum class Mode {
    ReadOnly,  ///< read access; others may read and write
    ReadWrite, ///< existing file; a second writer is refused
    Create,    ///< created or emptied; a second writer is refused
  };

  TPagedFile() = default;
  /// Closes; errors at this point are swallowed (call close() to see them).
  ~TPagedFile();
  TPagedFile(const TPagedFile &) = delete;
  TPagedFile &operator=(const TPagedFile &) = delete;

  /// Raises EFOpenError (ReadOnly, ReadWrite) or EFCreateError (Create).
  void open(const QString &fileName, Mode mode);
  /// Writes the cached changes and closes; a failure raises EWriteError.
  void close();
  /// Closes without writing anything cached (after a failed open of a damaged file).
  void discard();
  bool isOpen() const { return fd_ >= 0; }
  bool writable() const { return writable_; }

  std::int64_t size() const { return size_; }
  /// Reads up to count bytes at offset; answers the number read (short at the end of the file).
  std::int64_t readAt(std::int64_t offset, void *buffer, std::int64_t count);
  /// Writes count bytes at offset, growing the file as needed; raises EWriteError when read-only.
  void writeAt(std::int64_t offset, const void *buffer, std::int64_t count);
  /// Cuts (or zero-extends) the file to the size.
  void truncate(std::int64_t size);
  /// Writes every cached change to the file; raises EWriteError.
  void flush();

  /// Completes blocks of bytes in place, such as the fields of a record that
  /// follow from the rest of it. It gets whole blocks (as written with
  /// finishLater()) and touches nothing but their bytes; it may run on the
  /// writer thread.
  using Finisher = void (*)(std::uint8_t *const *blocks, int count);
  void setFinisher(Finisher finisher) { finisher_ = finisher; }
  /// The count bytes at offset, just written, are completed by the finisher
  /// before anything reads them or they reach the file: on the writer thread
  /// when their pages are let go, otherwise at the next read, flush or close.
  /// Without a finisher this does nothing.
  void finishLater(std::int64_t offset, std::int64_t count);

private:
  static constexpr std::int64_t kPageSize = 65536;
  static constexpr std::size_t kMaxPages = 16;

  struct Page {
    std::unique_ptr<std::uint8_t[]> data;
    /// Changed bytes not yet on disk: [dirtyFrom, dirtyTo) within the page; empty when clean.
    std::int64_t dirtyFrom = 0;
    std::int64_t dirtyTo = 0;
    std::uint64_t used = 0; ///< use stamp, for keeping the recently used pages
    bool dirty() const { return dirtyFrom < dirtyTo; }
    /// Widens the changed range over [from, to).
    void markChanged(std::int64_t from, std::int64_t to) {
      dirtyFrom = dirty() ? std::min(dirtyFrom, from) : from;
      dirtyTo = dirty() ? std::max(dirtyTo, to) : to;
    }
  };

  Page &page(std::int64_t number);
  void dropPages();
  /// Makes room for a page: keeps only the pages used last and hands the changed
  /// ones among the others to the writer thread.
  void evictPages();
  /// Writes the changed bytes of the pages (ascending page numbers), joining
  /// neighbours into one call, and marks them clean; answers the end of the last
  /// byte written (0 when none); raises EWriteError.
  std::int64_t writePages(const std::vector<std::pair<std::int64_t, Page *>> &pages);
  /// Waits for every job handed to the writer thread; raises EWriteError when
  /// a write failed, and then keeps its pages in the cache, still changed.
  void finishWrites();
  /// Waits for every job, raising nothing, and ends the writer thread (closing the file).
  void stopWriter() noexcept;
  void writerLoop();
  /// Copies bytes (or zeros when null) into the cached pages, growing the size.
  void put(std::int64_t offset, const std::uint8_t *bytes, std::int64_t count);
  /// Copies bytes (or zeros when null) into one page and widens its changed range.
  static void putInPage(Page &target, std::int64_t inPage, const std::uint8_t *bytes, std::int64_t count);
  /// Writes count bytes at the file offset, all of them.
  void writeBytes(std::int64_t offset, const std::uint8_t *bytes, std::int64_t count);
  /// "Stream write error" with the system's reason for error (errno at the
  /// call by default; 0 gives none) on a second line.
  [[noreturn]] void raiseWriteError(int error = errno) const;

  QString fileName_;
  int fd_ = -1;
  bool writable_ = false;
  std::int64_t size_ = 0;     ///< size including cached changes
  std::int64_t diskSize_ = 0; ///< size of the file on disk
  std::unordered_map<std::int64_t, Page> pages_;
  std::int64_t lastNumber_ = -1; ///< the page used last, found without a lookup
  Page *lastPage_ = nullptr;
  std::uint64_t useCounter_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> spare_; ///< buffers of dropped pages

  // Blocks waiting for the finisher, by offset and size.
  struct Block {
    std::int64_t offset;
    std::int64_t count;
  };
  // The writer thread, started by the first eviction that lets changed pages go.
  // Jobs are handed over under the mutex, oldest first, and belong to the thread
  // until they are marked done. Two may be under way, so that a job that takes
  // longer than usual does not hold up the caller at once.
  struct Job {
    std::vector<std::pair<std::int64_t, Page>> pages; ///< by page number
    std::vector<Block> blocks;                        ///< to finish before the pages are written
    std::vector<std::int64_t> numbers;                ///< the page numbers, read by the caller's thread only
    std::int64_t end = 0;                             ///< set by the writer thread
    bool failed = false;                              ///< set by the writer thread
    std::exception_ptr failure;                       ///< what failed, set by the writer thread
    bool started = false;                             ///< under the mutex
    bool done = false;                                ///< under the mutex
  };
  static constexpr std::size_t kJobsUnderWay = 2;
  std::thread writer_;
  std::mutex writerMutex_;
  std::condition_variable writerWake_;
  std::deque<Job> jobs_; ///< oldest first; changed by the caller's thread only, under the mutex
  bool writerStop_ = false;
  /// Waits for the oldest job and takes it back; raises EWriteError when its
  /// write failed, and then keeps its pages in the cache, still changed.
  void finishOldestJob();
  /// Finishes the blocks and writes the pages of a job (on the writer thread).
  void runJob(Job &job);

  // Blocks waiting for the finisher in cached pages (those whose pages all go
  // with a job are finished by the writer thread before writing).
  Finisher finisher_ = nullptr;
  std::vector<Block> pending_;
  std::int64_t pendingFrom_ = 0; ///< lowest offset of the pending blocks
  std::int64_t pendingTo_ = 0;   ///< end of the highest
  /// Finishes every pending block here and now.
  void settle();
  /// Finishes blocks that lie in cached pages.
  void finishInCache(const std::vector<Block> &blocks);
  /// Finishes the blocks, whose bytes lie in the given pages (ascending page numbers).
  void finishBlocks(const std::vector<Block> &blocks,
                    const std::vector<std::pair<std::int64_t, Page *>> &pages);
};

} // namespace kv
