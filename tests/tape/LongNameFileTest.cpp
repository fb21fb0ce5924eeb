#include "tape/LongNameFile.h"

#include "platform/Exceptions.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>

using kv::TLongNameReader;
using kv::TLongNameWriter;
using testing::HasSubstr;

namespace {

constexpr int kHeaderSize = kv::TFileHeader::kSize;

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values)
    out.append(static_cast<char>(v));
  return out;
}

QByteArray int32Bytes(std::int32_t value) {
  QByteArray out;
  for (int i = 0; i < 4; ++i)
    out.append(static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i)));
  return out;
}

QByteArray doubleBytes(double value) {
  QByteArray out;
  const auto raw = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i)
    out.append(static_cast<char>(raw >> (8 * i)));
  return out;
}

double storedDouble(const QByteArray &file, int offset) {
  std::uint64_t raw = 0;
  for (int i = 7; i >= 0; --i)
    raw = raw << 8 | static_cast<std::uint8_t>(file[offset + i]);
  return std::bit_cast<double>(raw);
}

/// A well-formed header by hand (so reader tests do not depend on the writer).
QByteArray handHeader(const QByteArray &name = "x") {
  QByteArray header(kHeaderSize, '\0');
  std::memcpy(header.data(), "VRDA", 4);
  std::memcpy(header.data() + 4, "CNST", 4);
  header[20] = static_cast<char>(name.size());
  std::memcpy(header.data() + 21, name.constData(), static_cast<size_t>(name.size()));
  std::memcpy(header.data() + 252, "ZUNT", 4);
  return header;
}

/// Writes a long-name file with the given values and answers its bytes.
QByteArray writtenFile(const QString &path, const std::function<void(TLongNameWriter &)> &values) {
  TLongNameWriter writer(path);
  writer.setHeaderValue(kv::hfFileType, kv::fileTypeId("CNST"));
  writer.writeHeader();
  values(writer);
  writer.close();
  return kvtest::readFile(path);
}

/// The value stream of a file written with the given values.
QByteArray writtenStream(const std::function<void(TLongNameWriter &)> &values) {
  kvtest::TempDir dir;
  return writtenFile(dir.file("values.sys"), values).mid(kHeaderSize);
}

/// Runs f and answers the message of the exception E it must raise.
template <class E> QString messageOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const E &error) {
    return error.message();
  } catch (const std::exception &other) {
    ADD_FAILURE() << "other exception: " << other.what();
    return {};
  }
  ADD_FAILURE() << "no exception";
  return {};
}

QStringList folderEntries(const QString &path) {
  return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// ---------------------------------------------------------------------------
// Header

TEST(LongNameHeader, DateFollowsTheVersionRule) {
  struct Case {
    int major;
    double storedOffset;
  };
  const Case cases[] = {{1, kv::kDateDelta}, {3, kv::kDateDelta}, {4, 0.0}, {5, 0.0}};
  const double date = 46003.625; // 2025-12-12 15:00
  for (const auto &c : cases) {
    kvtest::TempDir dir;
    const QString path = dir.file("kvdb.dat");
    {
      TLongNameWriter writer(path);
      writer.setHeaderValue(kv::hfMajor, c.major);
      writer.setHeaderDate(date);
      writer.writeHeader();
      writer.close();
    }
    EXPECT_EQ(storedDouble(kvtest::readFile(path), 8), date + c.storedOffset) << c.major;
    TLongNameReader reader(path);
    EXPECT_EQ(reader.headerDate(), date) << c.major;
  }
}

TEST(LongNameHeader, ZeroDateBecomesNowOnWrite) {
  for (int major : {1, 4}) {
    kvtest::TempDir dir;
    const QString path = dir.file("a.sys");
    const double before = kv::nowLocal();
    {
      TLongNameWriter writer(path);
      writer.setHeaderValue(kv::hfMajor, major);
      writer.writeHeader();
    }
    const double after = kv::nowLocal();
    TLongNameReader reader(path);
    EXPECT_GE(reader.headerDate(), before - 1e-6) << major;
    EXPECT_LE(reader.headerDate(), after + 1e-6) << major;
    const double stored = storedDouble(kvtest::readFile(path), 8);
    EXPECT_NEAR(stored - reader.headerDate(), major < 4 ? kv::kDateDelta : 0.0, 1e-6) << major;
  }
}

TEST(LongNameHeader, LayoutOfWrittenHeader) {
  kvtest::TempDir dir;
  const QString path = dir.file("intervals.sys");
  {
    TLongNameWriter writer(path);
    writer.setHeaderValue(kv::hfFileType, kv::fileTypeId("KVDB"));
    writer.setHeaderValue(kv::hfMajor, 1);
    writer.setHeaderValue(kv::hfMinor, 0);
    writer.setHeaderValue(kv::hfBuild, -2);
    writer.setHeaderDate(40000.5);
    writer.writeHeader();
    writer.writeInteger(7);
  }
  const QByteArray file = kvtest::readFile(path);
  ASSERT_EQ(file.size(), kHeaderSize + 2);
  EXPECT_EQ(file.left(4), "VRDA");
  EXPECT_EQ(file.mid(4, 4), "KVDB");
  EXPECT_EQ(file.mid(16, 4), QByteArray(4, '\0'));
  // The name defaults to the file name without folder and extension.
  EXPECT_EQ(file[20], 9);
  EXPECT_EQ(file.mid(21, 9), "intervals");
  EXPECT_EQ(file.mid(30, 191), QByteArray(191, '\0'));
  EXPECT_EQ(file.mid(221, 6), bytes({1, 0, 0, 0, 0xFE, 0xFF}));
  EXPECT_EQ(file.mid(227, 25), QByteArray(25, '\0'));
  EXPECT_EQ(file.mid(252, 4), "ZUNT");
  EXPECT_EQ(file.mid(256), bytes({2, 7}));

  TLongNameReader reader(path);
  EXPECT_EQ(reader.headerValue(kv::hfFileType), kv::fileTypeId("KVDB"));
  EXPECT_EQ(reader.headerValue(kv::hfReserved), 0);
  EXPECT_EQ(reader.headerValue(kv::hfMajor), 1);
  EXPECT_EQ(reader.headerValue(kv::hfBuild), -2);
  EXPECT_EQ(reader.headerValue(static_cast<kv::THeaderField>(99)), 0);
  EXPECT_EQ(reader.headerName(), "intervals");
  EXPECT_EQ(reader.position(), kHeaderSize);
  EXPECT_EQ(reader.readInteger(), 7);
}

TEST(LongNameHeader, NameIsCutTo200Bytes) {
  kv::TFileHeader header;
  header.setName(QString(250, QLatin1Char('n')));
  EXPECT_EQ(header.bytes()[20], 200);
  EXPECT_EQ(header.name(), QString(200, QLatin1Char('n')));
  EXPECT_EQ(header.bytes()[221], 0); // nothing spills into the version

  // A shorter name clears what a longer one left; Windows-1252 on disk.
  header.setName(QStringLiteral("Kühlraum €"));
  EXPECT_EQ(header.bytes()[20], 10);
  EXPECT_EQ(header.bytes()[21 + 1], 0xFC);
  EXPECT_EQ(header.bytes()[21 + 9], 0x80);
  EXPECT_EQ(header.bytes()[21 + 10], 0);
  EXPECT_EQ(header.bytes()[21 + 199], 0);
  EXPECT_EQ(header.name(), QStringLiteral("Kühlraum €"));

  kvtest::TempDir dir;
  const QString path = dir.file("p.kvp");
  {
    TLongNameWriter writer(path);
    writer.setHeaderName(QString(201, QLatin1Char('a')) + QStringLiteral("tail"));
    writer.writeHeader();
  }
  EXPECT_EQ(TLongNameReader(path).headerName(), QString(200, QLatin1Char('a')));
}

// ---------------------------------------------------------------------------
// Value encodings

TEST(LongNameValues, IntegersTakeTheSmallestTag) {
  struct Case {
    std::int64_t value;
    QByteArray encoded;
  };
  const Case cases[] = {
      {0, bytes({2, 0})},
      {127, bytes({2, 127})},
      {-128, bytes({2, 0x80})},
      {128, bytes({3, 128, 0})},
      {-129, bytes({3, 0x7F, 0xFF})},
      {32767, bytes({3, 0xFF, 0x7F})},
      {32768, bytes({4, 0x00, 0x80, 0, 0})},
      {40000, bytes({4, 0x40, 0x9C, 0, 0})},
      {-40000, bytes({4, 0xC0, 0x63, 0xFF, 0xFF})},
      {std::numeric_limits<std::int32_t>::max(), bytes({4, 0xFF, 0xFF, 0xFF, 0x7F})},
      {std::numeric_limits<std::int32_t>::min(), bytes({4, 0, 0, 0, 0x80})},
      {2147483648LL, bytes({19, 0, 0, 0, 0x80, 0, 0, 0, 0})},
      {-2147483649LL, bytes({19, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF})},
      {std::numeric_limits<std::int64_t>::max(), bytes({19, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
      {std::numeric_limits<std::int64_t>::min(), bytes({19, 0, 0, 0, 0, 0, 0, 0, 0x80})},
  };
  for (const auto &c : cases) {
    kvtest::TempDir dir;
    const QString path = dir.file("i.sys");
    const QByteArray file = writtenFile(path, [&](TLongNameWriter &w) { w.writeInteger(c.value); });
    EXPECT_EQ(file.mid(kHeaderSize), c.encoded) << c.value;
    TLongNameReader reader(path);
    EXPECT_EQ(reader.readInt64(), c.value);
    if (c.encoded[0] != 19) {
      TLongNameReader again(path);
      EXPECT_EQ(again.readInteger(), c.value);
    }
  }
}

TEST(LongNameValues, AsciiTextsTakeShortOrLongTag) {
  struct Case {
    int length;
    QByteArray prefix;
  };
  const Case cases[] = {{0, bytes({6, 0})},
                        {1, bytes({6, 1})},
                        {255, bytes({6, 255})},
                        {256, bytes({12, 0, 1, 0, 0})},
                        {70000, bytes({12, 0x70, 0x11, 0x01, 0})}};
  for (const auto &c : cases) {
    const QString text(c.length, QLatin1Char('t'));
    kvtest::TempDir dir;
    const QString path = dir.file("t.sys");
    const QByteArray stream =
        writtenFile(path, [&](TLongNameWriter &w) { w.writeString(text); }).mid(kHeaderSize);
    EXPECT_EQ(stream.left(c.prefix.size()), c.prefix) << c.length;
    EXPECT_EQ(stream.size(), c.prefix.size() + c.length) << c.length;
    TLongNameReader reader(path);
    EXPECT_EQ(reader.readString(), text) << c.length;
    EXPECT_EQ(reader.position(), reader.size());
  }
}

TEST(LongNameValues, NonAsciiTextIsUtf8AndReadsBackUnchanged) {
  const QString texts[] = {QStringLiteral("Temperatur °C"), QStringLiteral("Δt 温度 €"),
                           QStringLiteral("\U0001F321 sensor")};
  for (const QString &text : texts) {
    kvtest::TempDir dir;
    const QString path = dir.file("u.sys");
    const QByteArray stream =
        writtenFile(path, [&](TLongNameWriter &w) { w.writeString(text); }).mid(kHeaderSize);
    const QByteArray utf8 = text.toUtf8();
    EXPECT_EQ(stream, bytes({20}) + int32Bytes(static_cast<std::int32_t>(utf8.size())) + utf8);
    TLongNameReader reader(path);
    EXPECT_EQ(reader.readString(), text);
  }
}

TEST(LongNameValues, ByteTextsReadAsWindows1252AndWideTextsAsUtf16) {
  kvtest::TempDir dir;
  const QString path = dir.file("r.sys");
  QByteArray stream = bytes({6, 4, 'K', 0xFC, 'h', 0x80});                         // "Küh€"
  stream += bytes({12}) + int32Bytes(3) + bytes({0xB0, 'C', 0x9D});                // "°C" + U+009D
  stream += bytes({18}) + int32Bytes(3) + bytes({0xA9, 0x03, 'x', 0, 0xAC, 0x20}); // "Ωx€"
  stream += bytes({18}) + int32Bytes(0);
  stream += bytes({20}) + int32Bytes(0);
  kvtest::writeFile(path, handHeader() + stream);
  TLongNameReader reader(path);
  EXPECT_EQ(reader.readString(), QStringLiteral("Küh€"));
  EXPECT_EQ(reader.readString(), QStringLiteral("°C\u009D"));
  EXPECT_EQ(reader.readString(), QStringLiteral("Ωx€"));
  EXPECT_EQ(reader.readString(), QString());
  EXPECT_EQ(reader.readString(), QString());
  EXPECT_EQ(reader.position(), reader.size());
}

TEST(LongNameValues, FloatsAreAlwaysExtended) {
  const QByteArray onePointFive = bytes({5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F});
  const float fromFloat32 = 1.5f;
  EXPECT_EQ(writtenStream([&](TLongNameWriter &w) { w.writeFloat(fromFloat32); }), onePointFive);
  EXPECT_EQ(writtenStream([](TLongNameWriter &w) { w.writeFloat(1.5); }), onePointFive);
  // 0.1f widens to its exact double value, which survives the round trip.
  kvtest::TempDir dir;
  const QString path = dir.file("f.sys");
  writtenFile(path, [](TLongNameWriter &w) {
    w.writeFloat(0.1f);
    w.writeFloat(-273.15);
    w.writeFloat(0.0);
  });
  TLongNameReader reader(path);
  EXPECT_EQ(reader.readFloat(), static_cast<double>(0.1f));
  EXPECT_EQ(reader.readFloat(), -273.15);
  EXPECT_EQ(reader.readFloat(), 0.0);
}

TEST(LongNameValues, FloatAndDateAcceptIntegers) {
  kvtest::TempDir dir;
  const QString path = dir.file("n.sys");
  writtenFile(path, [](TLongNameWriter &w) {
    w.writeInteger(-5);
    w.writeInteger(40000);
    w.writeInteger(45000);
    w.writeInteger(5000000000LL);
    w.writeDate(45000.25);
  });
  TLongNameReader reader(path);
  EXPECT_EQ(reader.readFloat(), -5.0);
  EXPECT_EQ(reader.readFloat(), 40000.0);
  EXPECT_EQ(reader.readDate(), 45000.0);
  EXPECT_EQ(reader.readDate(), 5000000000.0);
  EXPECT_EQ(reader.readDate(), 45000.25);
  EXPECT_EQ(kvtest::readFile(path).right(9), bytes({17}) + doubleBytes(45000.25));
}

TEST(LongNameValues, BooleanIsTrueOnlyForTag9AndConsumesOneByte) {
  kvtest::TempDir dir;
  const QString path = dir.file("b.sys");
  kvtest::writeFile(path, handHeader() + bytes({9, 8, 2, 5, 6, 0}));
  TLongNameReader reader(path);
  EXPECT_TRUE(reader.readBoolean());
  EXPECT_FALSE(reader.readBoolean());
  EXPECT_FALSE(reader.readBoolean()); // tag 2: only the tag is consumed
  EXPECT_EQ(reader.position(), kHeaderSize + 3);
  EXPECT_EQ(static_cast<int>(reader.nextValue()), 5);
  EXPECT_FALSE(reader.readBoolean());
  EXPECT_FALSE(reader.readBoolean());
  EXPECT_FALSE(reader.readBoolean());
  EXPECT_THROW(reader.readBoolean(), kv::EReadError);

  EXPECT_EQ(writtenStream([](TLongNameWriter &w) {
              w.writeBoolean(true);
              w.writeBoolean(false);
            }),
            bytes({9, 8}));
}

TEST(LongNameValues, EveryKindRoundTripsThroughAFile) {
  kvtest::TempDir dir;
  const QString path = dir.file("sub/all.kvp"); // the missing folder is created
  const std::uint8_t block[] = {0, 1, 2, 0xFF, 10};
  writtenFile(path, [&](TLongNameWriter &w) {
    w.writeListBegin();
    w.writeInteger(-1);
    w.writeInteger(300);
    w.writeInteger(-70000);
    w.writeInteger(1LL << 40);
    w.writeFloat(3.141592653589793);
    w.writeFloat(-1e-300);
    w.writeDate(45291.999988426);
    w.writeString(QStringLiteral("Kanal 1"));
    w.writeString(QString(300, QLatin1Char('x')));
    w.writeString(QStringLiteral("Feuchte % rF, µ"));
    w.writeBoolean(true);
    w.writeBoolean(false);
    WriteBinaryBlock(w, block, sizeof block);
    WriteBinaryBlock(w, nullptr, 0);
    w.writeListBegin();
    w.writeListEnd();
    w.writeListEnd();
  });
  TLongNameReader reader(path);
  EXPECT_EQ(reader.headerValue(kv::hfFileType), kv::fileTypeId("CNST"));
  EXPECT_EQ(reader.nextValue(), kv::TValueType::vaList);
  reader.readListBegin();
  EXPECT_FALSE(reader.endOfList());
  EXPECT_EQ(reader.readInteger(), -1);
  EXPECT_EQ(reader.readInteger(), 300);
  EXPECT_EQ(reader.readInteger(), -70000);
  EXPECT_EQ(reader.readInt64(), 1LL << 40);
  EXPECT_EQ(reader.readFloat(), 3.141592653589793);
  EXPECT_EQ(reader.readFloat(), -1e-300);
  EXPECT_EQ(reader.readDate(), 45291.999988426);
  EXPECT_EQ(reader.readString(), QStringLiteral("Kanal 1"));
  EXPECT_EQ(reader.readString(), QString(300, QLatin1Char('x')));
  EXPECT_EQ(reader.readString(), QStringLiteral("Feuchte % rF, µ"));
  EXPECT_TRUE(reader.readBoolean());
  EXPECT_FALSE(reader.readBoolean());
  std::uint8_t buffer[8] = {};
  ASSERT_EQ(kv::ReadBinaryBlock(reader, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::memcmp(buffer, block, 5), 0);
  EXPECT_EQ(kv::ReadBinaryBlock(reader, buffer, 0), 0);
  reader.readListBegin();
  EXPECT_TRUE(reader.endOfList());
  reader.readListEnd();
  EXPECT_TRUE(reader.endOfList());
  reader.readListEnd();
  EXPECT_EQ(reader.position(), reader.size());

  // The same bytes read from memory give the same values.
  TLongNameReader inMemory(kvtest::readFile(path), path);
  inMemory.readListBegin();
  EXPECT_EQ(inMemory.readInteger(), -1);
  EXPECT_EQ(inMemory.readInteger(), 300);
  EXPECT_EQ(inMemory.headerValue(kv::hfFileType), kv::fileTypeId("CNST"));
}

TEST(LongNameValues, BinaryBlockLayout) {
  const std::uint8_t block[] = {0xAA, 0xBB, 0xCC};
  EXPECT_EQ(writtenStream([&](TLongNameWriter &w) { WriteBinaryBlock(w, block, 3); }),
            bytes({2, 10, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC}));
}

// ---------------------------------------------------------------------------
// Creating over an existing file

TEST(LongNameCreate, OldFileBecomesTheOnlyBackup) {
  kvtest::TempDir dir;
  const QString path = dir.file("constant.sys");
  writtenFile(path, [](TLongNameWriter &w) { w.writeInteger(1); });
  const QByteArray first = kvtest::readFile(path);
  writtenFile(path, [](TLongNameWriter &w) { w.writeInteger(2); });
  const QByteArray second = kvtest::readFile(path);
  EXPECT_EQ(folderEntries(dir.path()), (QStringList{"constant.BAK", "constant.sys"}));
  EXPECT_EQ(kvtest::readFile(dir.file("constant.BAK")), first);

  // A third write replaces the older backup.
  writtenFile(path, [](TLongNameWriter &w) { w.writeInteger(3); });
  EXPECT_EQ(folderEntries(dir.path()), (QStringList{"constant.BAK", "constant.sys"}));
  EXPECT_EQ(kvtest::readFile(dir.file("constant.BAK")), second);
  EXPECT_EQ(TLongNameReader(path).readInteger(), 3);
}

TEST(LongNameCreate, BackupNames) {
  EXPECT_EQ(TLongNameWriter::backupFileName("/a/b/kvdb.dat"), "/a/b/kvdb.BAK");
  EXPECT_EQ(TLongNameWriter::backupFileName("/a/b.c/kvdb"), "/a/b.c/kvdb.BAK");
  EXPECT_EQ(TLongNameWriter::backupFileName("p.v1.kvp"), "p.v1.BAK");

  kvtest::TempDir dir;
  const QString path = dir.file("noext");
  kvtest::writeFile(path, "old");
  writtenFile(path, [](TLongNameWriter &) {});
  EXPECT_EQ(kvtest::readFile(dir.file("noext.BAK")), "old");
}

TEST(LongNameCreate, UnrenamableOldFileStopsAndStaysIntact) {
  kvtest::TempDir dir;
  const QString path = dir.file("intervals.sys");
  kvtest::writeFile(path, "precious old content");
  // A folder of the backup name cannot be replaced by a file.
  ASSERT_TRUE(QDir(dir.path()).mkdir("intervals.BAK"));
  const QString message = messageOf<kv::EFCreateError>([&] { TLongNameWriter writer(path); });
  EXPECT_THAT(message.toStdString(), HasSubstr("Cannot create file"));
  EXPECT_THAT(message.toStdString(), HasSubstr(path.toStdString()));
  EXPECT_THAT(message.toStdString(), HasSubstr("intervals.BAK"));
  EXPECT_EQ(kvtest::readFile(path), "precious old content");
  EXPECT_TRUE(QFileInfo(dir.file("intervals.BAK")).isDir());
}

TEST(LongNameCreate, UncreatableFileFails) {
  kvtest::TempDir dir;
  // Only one missing folder level is created.
  EXPECT_THAT(
      messageOf<kv::EFCreateError>([&] { TLongNameWriter writer(dir.file("a/b/c.sys")); }).toStdString(),
      HasSubstr("Cannot create file"));
  // A folder of the file's own name is not backed up and cannot be opened.
  ASSERT_TRUE(QDir(dir.path()).mkdir("x.sys"));
  EXPECT_THROW(TLongNameWriter writer(dir.file("x.sys")), kv::EFCreateError);
  EXPECT_FALSE(QFileInfo::exists(dir.file("x.BAK")));
}

// ---------------------------------------------------------------------------
// Bad input

TEST(LongNameBadInput, MissingOrShortFile) {
  kvtest::TempDir dir;
  EXPECT_THAT(messageOf<kv::EFOpenError>([&] { TLongNameReader r(dir.file("none.sys")); }).toStdString(),
              HasSubstr("Cannot open file"));
  for (int size : {0, 4, 255}) {
    const QString path = dir.file("short.sys");
    kvtest::writeFile(path, handHeader().left(size));
    EXPECT_THAT(messageOf<kv::EReadError>([&] { TLongNameReader r(path); }).toStdString(),
                HasSubstr("Stream read error"))
        << size;
    // The same bytes already in memory fail the same way.
    EXPECT_THAT(
        messageOf<kv::EReadError>([&] { TLongNameReader r(handHeader().left(size), path); }).toStdString(),
        HasSubstr("Stream read error"))
        << size;
  }
}

TEST(LongNameBadInput, WrongMagics) {
  struct Case {
    int offset;
    char byte;
  };
  const Case cases[] = {{0, 'W'}, {3, 'a'}, {252, 'z'}, {255, 'S'}};
  for (const auto &c : cases) {
    kvtest::TempDir dir;
    const QString path = dir.file("m.sys");
    QByteArray file = handHeader() + bytes({2, 1});
    file[c.offset] = c.byte;
    kvtest::writeFile(path, file);
    EXPECT_EQ(messageOf<kv::EFileFormatError>([&] { TLongNameReader r(path); }), "Bad file format")
        << c.offset;
    EXPECT_EQ(messageOf<kv::EFileFormatError>([&] { TLongNameReader r(file, path); }), "Bad file format")
        << c.offset;
  }
}

TEST(LongNameBadInput, NameLengthAbove200FailsAtOpen) {
  for (int length : {201, 255}) {
    kvtest::TempDir dir;
    const QString path = dir.file("n.sys");
    QByteArray file = handHeader();
    file[20] = static_cast<char>(length);
    kvtest::writeFile(path, file);
    EXPECT_THAT(messageOf<kv::EReadError>([&] { TLongNameReader r(path); }).toStdString(),
                HasSubstr("name length"))
        << length;
  }
  kv::TFileHeader header;
  header.bytes()[20] = 230;
  EXPECT_THROW(header.name(), kv::EReadError);
}

TEST(LongNameBadInput, WrongTagForEachRead) {
  using Read = std::function<void(TLongNameReader &)>;
  struct Case {
    const char *what;
    QByteArray stream;
    Read read;
  };
  const Case cases[] = {
      {"integer from float", bytes({5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}),
       [](auto &r) { r.readInteger(); }},
      {"integer from int64", bytes({19, 1, 0, 0, 0, 0, 0, 0, 0}), [](auto &r) { r.readInteger(); }},
      {"integer from text", bytes({6, 0}), [](auto &r) { r.readInteger(); }},
      {"int64 from Boolean", bytes({9}), [](auto &r) { r.readInt64(); }},
      {"float from text", bytes({6, 0}), [](auto &r) { r.readFloat(); }},
      {"float from date", bytes({17, 0, 0, 0, 0, 0, 0, 0, 0}), [](auto &r) { r.readFloat(); }},
      {"date from float", bytes({5, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}), [](auto &r) { r.readDate(); }},
      {"date from list", bytes({1}), [](auto &r) { r.readDate(); }},
      {"text from integer", bytes({2, 1}), [](auto &r) { r.readString(); }},
      {"text from unknown tag", bytes({7, 0}), [](auto &r) { r.readString(); }},
      {"list begin from end", bytes({0}), [](auto &r) { r.readListBegin(); }},
      {"list end from begin", bytes({1}), [](auto &r) { r.readListEnd(); }},
      {"list end from integer", bytes({2, 0}), [](auto &r) { r.readListEnd(); }},
  };
  for (const auto &c : cases) {
    kvtest::TempDir dir;
    const QString path = dir.file("w.sys");
    kvtest::writeFile(path, handHeader() + c.stream);
    TLongNameReader reader(path);
    const QString message = messageOf<kv::EReadError>([&] { c.read(reader); });
    EXPECT_THAT(message.toStdString(), HasSubstr("Invalid value")) << c.what;
    EXPECT_THAT(message.toStdString(), HasSubstr("offset 256")) << c.what;
  }
}

TEST(LongNameBadInput, StreamEndingEarlyOrLyingLengths) {
  using Read = std::function<void(TLongNameReader &)>;
  const Read readString = [](TLongNameReader &r) { r.readString(); };
  struct Case {
    const char *what;
    QByteArray stream;
    Read read;
  };
  const Case cases[] = {
      {"integer at end", {}, [](auto &r) { r.readInteger(); }},
      {"next tag at end", {}, [](auto &r) { r.nextValue(); }},
      {"end-of-list test at end", {}, [](auto &r) { r.endOfList(); }},
      {"list begin at end", {}, [](auto &r) { r.readListBegin(); }},
      {"int16 cut", bytes({3, 1}), [](auto &r) { r.readInteger(); }},
      {"int32 cut", bytes({4, 1, 2}), [](auto &r) { r.readInteger(); }},
      {"int64 cut", bytes({19, 1, 2, 3, 4, 5, 6, 7}), [](auto &r) { r.readInt64(); }},
      {"float cut", bytes({5, 0, 0, 0}), [](auto &r) { r.readFloat(); }},
      {"date cut", bytes({17, 0, 0}), [](auto &r) { r.readDate(); }},
      {"short text without length", bytes({6}), readString},
      {"short text longer than file", bytes({6, 10, 'a', 'b'}), readString},
      {"long text length cut", bytes({12, 1, 0}), readString},
      {"long text of 2 GiB", bytes({12}) + int32Bytes(0x7FFFFFFF) + "abc", readString},
      {"long text of negative length", bytes({12}) + int32Bytes(-1) + "abc", readString},
      {"wide text past end", bytes({18}) + int32Bytes(3) + "abcde", readString},
      {"wide text huge", bytes({18}) + int32Bytes(0x40000000) + "ab", readString},
      {"wide text negative", bytes({18}) + int32Bytes(std::numeric_limits<std::int32_t>::min()), readString},
      {"UTF-8 text past end", bytes({20}) + int32Bytes(9) + "12345678", readString},
      {"UTF-8 text negative", bytes({20}) + int32Bytes(-9) + "12345678", readString},
      {"raw bytes past end", bytes({1, 2}),
       [](auto &r) {
         char buffer[3];
         r.readBytes(buffer, 3);
       }},
  };
  for (const auto &c : cases) {
    kvtest::TempDir dir;
    const QString path = dir.file("s.sys");
    kvtest::writeFile(path, handHeader() + c.stream);
    TLongNameReader reader(path);
    EXPECT_FALSE(messageOf<kv::EReadError>([&] { c.read(reader); }).isEmpty()) << c.what;
  }
}

TEST(LongNameBadInput, BinaryBlocks) {
  struct Case {
    const char *what;
    QByteArray stream;
    qint64 capacity;
    QString message; ///< empty: any stream read error
    bool sizeError;
  };
  const Case cases[] = {
      {"integer 11", bytes({2, 11}) + int32Bytes(1) + "x", 8, "Binary data expected.", false},
      {"10 as a float", bytes({5, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x02, 0x40}) + int32Bytes(1) + "x", 8,
       "Binary data expected.", false},
      {"text", bytes({6, 1, 'x'}), 8, "Binary data expected.", false},
      {"larger than buffer", bytes({2, 10}) + int32Bytes(9) + "123456789", 8, "Binary data size mismatch.",
       true},
      {"negative count", bytes({2, 10}) + int32Bytes(-1) + "x", 8, "Binary data size mismatch.", true},
      {"count past end", bytes({2, 10}) + int32Bytes(8) + "1234", 8, {}, false},
      {"count cut", bytes({2, 10, 1, 0}), 8, {}, false},
  };
  for (const auto &c : cases) {
    kvtest::TempDir dir;
    const QString path = dir.file("bb.sys");
    kvtest::writeFile(path, handHeader() + c.stream);
    TLongNameReader reader(path);
    std::uint8_t buffer[8];
    if (c.sizeError) {
      EXPECT_EQ(messageOf<kv::EReadSizeError>([&] { kv::ReadBinaryBlock(reader, buffer, c.capacity); }),
                c.message)
          << c.what;
      continue;
    }
    const QString message =
        messageOf<kv::EReadError>([&] { kv::ReadBinaryBlock(reader, buffer, c.capacity); });
    if (c.message.isEmpty())
      EXPECT_THAT(message.toStdString(), HasSubstr("Stream read error")) << c.what;
    else
      EXPECT_EQ(message, c.message) << c.what;
  }
}

} // namespace
