// The cached random-access file under the tape streams: what is read is what
// was written, across pages, gaps, truncation, cache evictions and reopening.
#include "platform/Exceptions.h"
#include "tape/TPagedFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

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
