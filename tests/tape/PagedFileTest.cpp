// The cached random-access file under the tape streams: what is read is what
// was written, across pages, gaps, truncation, cache evictions and reopening.
#include "platform/Exceptions.h"
#include "tape/TPagedFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <sys/resource.h>

using namespace kv;

namespace {
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 17;
  }
  std::int64_t below(std::int64_t limit) {
    return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(limit));
  }
};
} // namespace

class PagedFileModel : public testing::TestWithParam<std::uint64_t> {};

TEST_P(PagedFileModel, AgreesWithAPlainByteModel) {
  kvtest::TempDir dir;
  const QString path = dir.file("paged.bin");
  QByteArray model;
  Random random{GetParam()};
  TPagedFile file;
  file.open(path, TPagedFile::Mode::Create);
  for (int step = 0; step < 2000; ++step) {
    const std::int64_t choice = random.below(100);
    if (choice < 55) {
      // Writes inside, across the end and past it (leaving a gap that reads as zero).
      const std::int64_t offset = random.below(model.size() + 90000);
      const std::int64_t length = 1 + random.below(random.below(4) == 0 ? 150000 : 900);
      QByteArray bytes(length, Qt::Uninitialized);
      for (char &c : bytes)
        c = static_cast<char>(random.next());
      file.writeAt(offset, bytes.constData(), length);
      if (model.size() < offset + length)
        model.append(QByteArray(offset + length - model.size(), '\0'));
      model.replace(offset, length, bytes);
    } else if (choice < 90) {
      const std::int64_t offset = random.below(model.size() + 1000);
      const std::int64_t length = 1 + random.below(120000);
      QByteArray bytes(length, '\x7F');
      const std::int64_t got = file.readAt(offset, bytes.data(), length);
      const std::int64_t expected = std::clamp<std::int64_t>(model.size() - offset, 0, length);
      ASSERT_EQ(got, expected) << step;
      ASSERT_EQ(bytes.left(got), model.mid(offset, got)) << step;
    } else if (choice < 93) {
      const std::int64_t size = random.below(model.size() + 70000);
      file.truncate(size);
      model = model.left(size);
      if (model.size() < size)
        model.append(QByteArray(size - model.size(), '\0'));
    } else if (choice < 96) {
      file.flush();
      ASSERT_EQ(kvtest::readFile(path), model) << step;
    } else {
      file.close();
      ASSERT_EQ(kvtest::readFile(path), model) << step;
      file.open(path, TPagedFile::Mode::ReadWrite);
    }
    ASSERT_EQ(file.size(), model.size());
  }
  file.close();
  EXPECT_EQ(kvtest::readFile(path), model);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PagedFileModel, testing::Values(42u, 7u, 20261212u));

TEST(PagedFile, ReadOnlyRefusesWritesAndMissingFilesFail) {
  kvtest::TempDir dir;
  const QString path = dir.file("ro.bin");
  kvtest::writeFile(path, "abc");
  TPagedFile file;
  file.open(path, TPagedFile::Mode::ReadOnly);
  EXPECT_FALSE(file.writable());
  EXPECT_THROW(file.writeAt(0, "x", 1), EWriteError);
  char buffer[8] = {};
  EXPECT_EQ(file.readAt(1, buffer, 8), 2);
  EXPECT_EQ(QByteArray(buffer, 2), "bc");
  file.close();
  EXPECT_EQ(kvtest::readFile(path), "abc");

  TPagedFile missing;
  EXPECT_THROW(missing.open(dir.file("none.bin"), TPagedFile::Mode::ReadOnly), EFOpenError);
  EXPECT_THROW(missing.open(dir.file("none.bin"), TPagedFile::Mode::ReadWrite), EFOpenError);
  EXPECT_THROW(missing.open(dir.file("no/such/folder.bin"), TPagedFile::Mode::Create), EFCreateError);
  EXPECT_THROW(missing.open(dir.path(), TPagedFile::Mode::ReadOnly), EFOpenError);
}

TEST(PagedFile, CreateEmptiesAnExistingFileAndMakesANewOne) {
  kvtest::TempDir dir;
  const QString old = dir.file("old.bin");
  kvtest::writeFile(old, QByteArray(100000, 'o'));
  for (const QString &path : {old, dir.file("new.bin")}) {
    TPagedFile file;
    file.open(path, TPagedFile::Mode::Create);
    EXPECT_EQ(file.size(), 0);
    file.writeAt(0, "new", 3);
    file.close();
    EXPECT_EQ(kvtest::readFile(path), "new");
  }
}

// Pages the cache lets go are written by a writer thread: reading one back at
// once, or changing it again, must see the latest bytes, and the file must end
// up with them.
TEST(PagedFile, PagesLetGoReadBackAtOnceAndReachTheFile) {
  kvtest::TempDir dir;
  const QString path = dir.file("stream.bin");
  constexpr std::int64_t kPiece = 812; // a record's size: pieces straddle pages
  constexpr int kPieces = 4000;        // about 50 pages of 64 KiB, several evictions
  QByteArray model;
  TPagedFile file;
  file.open(path, TPagedFile::Mode::Create);
  for (int i = 0; i < kPieces; ++i) {
    const QByteArray piece(kPiece, static_cast<char>('A' + i % 26));
    file.writeAt(i * kPiece, piece.constData(), kPiece);
    model.append(piece);
    if (i % 500 == 499) {
      // The first pieces went out long ago; the latest are in the cache or on their way.
      for (const std::int64_t at : {std::int64_t{0}, (i - 300) * kPiece, (i - 80) * kPiece}) {
        QByteArray back(kPiece, '\0');
        ASSERT_EQ(file.readAt(at, back.data(), kPiece), kPiece);
        ASSERT_EQ(back, model.mid(at, kPiece)) << i << " at " << at;
      }
      // A change to a piece written before the last eviction.
      const std::int64_t at = (i - 200) * kPiece + 5;
      file.writeAt(at, "changed", 7);
      model.replace(at, 7, "changed");
    }
  }
  file.flush();
  EXPECT_EQ(kvtest::readFile(path), model);
  file.writeAt(17, "again", 5);
  model.replace(17, 5, "again");
  file.close();
  EXPECT_EQ(kvtest::readFile(path), model);
}

// A write the writer thread cannot make (here: past the process's file size
// limit) is raised by a later call, and the close raises it too.
TEST(PagedFile, AFailedWriteOfPagesLetGoIsRaised) {
  kvtest::TempDir dir;
  const QString path = dir.file("limited.bin");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 256 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool raised = false;
  QString message;
  {
    TPagedFile file;
    file.open(path, TPagedFile::Mode::Create);
    const QByteArray piece(4096, 'x');
    try {
      for (int i = 0; i < 1000 && !raised; ++i)
        file.writeAt(i * 4096, piece.constData(), 4096);
    } catch (const EWriteError &error) {
      raised = true;
      message = error.message();
    }
    EXPECT_THROW(file.close(), EWriteError);
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(raised);
  // The message names the system's reason under the stream's own text.
  EXPECT_EQ(message, QStringLiteral("Stream write error\n") + QString::fromLocal8Bit(std::strerror(EFBIG)));
}

namespace {
constexpr int kBlock = 864; // a record's size: blocks straddle pages
/// Stores in a block's first four bytes the sum of its other bytes.
void sumFinisher(std::uint8_t *const *blocks, int count) {
  for (int k = 0; k < count; ++k) {
    std::uint32_t sum = 0;
    for (int i = 4; i < kBlock; ++i)
      sum += blocks[k][i];
    std::memcpy(blocks[k], &sum, 4);
  }
}
QByteArray finished(QByteArray block) {
  std::uint8_t *bytes = reinterpret_cast<std::uint8_t *>(block.data());
  sumFinisher(&bytes, 1);
  return block;
}
} // namespace

// Blocks left to the finisher are finished before anything reads them and
// before they reach the file: in cached pages at the read, flush or close, in
// pages let go on the writer thread, and across page ends.
TEST(PagedFile, BlocksLeftToTheFinisherAreFinishedBeforeTheyAreReadOrWritten) {
  kvtest::TempDir dir;
  const QString path = dir.file("finished.bin");
  Random random{99};
  QByteArray model;
  TPagedFile file;
  file.open(path, TPagedFile::Mode::Create);
  file.setFinisher(&sumFinisher);
  constexpr int kBlocks = 6000; // about 5 MB: evictions with blocks on the writer thread
  for (int b = 0; b < kBlocks; ++b) {
    QByteArray block(kBlock, Qt::Uninitialized);
    for (char &c : block)
      c = static_cast<char>(random.next());
    file.writeAt(static_cast<std::int64_t>(b) * kBlock, block.constData(), kBlock);
    file.finishLater(static_cast<std::int64_t>(b) * kBlock, kBlock);
    model.append(finished(block));
    if (b % 700 == 450) {
      for (const int back : {0, 1, 90, 400}) {
        const std::int64_t at = static_cast<std::int64_t>(b - back) * kBlock;
        QByteArray read(kBlock, '\0');
        ASSERT_EQ(file.readAt(at, read.data(), kBlock), kBlock);
        ASSERT_EQ(read, model.mid(at, kBlock)) << b << " back " << back;
      }
    }
    if (b == 3000) {
      file.flush();
      ASSERT_EQ(kvtest::readFile(path), model);
    }
  }
  // Bytes written over a waiting block stay as written: the block is finished first.
  const std::int64_t last = static_cast<std::int64_t>(kBlocks - 1) * kBlock;
  file.writeAt(last + 1, "over", 4);
  model.replace(last + 1, 4, "over");
  QByteArray read(kBlock, '\0');
  ASSERT_EQ(file.readAt(last, read.data(), kBlock), kBlock);
  EXPECT_EQ(read, model.mid(last, kBlock));
  file.close();
  EXPECT_EQ(kvtest::readFile(path), model);
}
