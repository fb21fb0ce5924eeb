// The logger object on the wire: against the logger simulator kvsim on a
// pseudo-terminal (every generation, every injected fault), and against a
// scripted device for answers kvsim does not give.
#include "plugin/KvLoggerCom.h"
#include "plugin/TCiaComPort.h"

#include "KvsimProcess.h"
#include "LoggerTestImage.h"
#include "PseudoTerminal.h"
#include "platform/DateTime.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using kv::TKalvorLogger;
using namespace kvtest;

constexpr int kSimPort = 240;

/// kvsim running on a pseudo-terminal registered as COM240.
class Kvsim : public KvsimProcess {
public:
  explicit Kvsim(const QStringList &args) : KvsimProcess(args, kSimPort) {}
};

/// A logger object on an open port to COM240.
struct Connection {
  kv::TCiaComPort port;
  TKalvorLogger logger;
  std::vector<kv::TKVResult> reports;

  Connection() {
    logger.SetComPort(&port);
    logger.SetComPortNumber(kSimPort);
    logger.OnConnectError = [this](TKalvorLogger *, kv::TKVResult code) { reports.push_back(code); };
  }
  ~Connection() {
    if (logger.Connected())
      logger.Open(false);
    logger.SetComPort(nullptr);
  }
  kv::TKVResult readAll() {
    kv::TKVResult result = logger.ReadMemory();
    if (result != kv::kvOK)
      return result;
    kv::TKVResult error = kv::kvOK;
    while (logger.ReadProgress(error) != 100 && error == kv::kvOK) {
    }
    return error;
  }
};

// ---------------------------------------------------------------------------
// Every generation against kvsim

struct GenerationCase {
  int generation;
  int major;
  int loggerArticle;
  int wavePeriod; // values are the sample index modulo this
};

class LoggerOnKvsim : public ::testing::TestWithParam<GenerationCase> {};

QStringList simArgs(const GenerationCase &c) {
  QStringList args{QStringLiteral("--generation"),
                   QString::number(c.generation),
                   QStringLiteral("--memory"),
                   QStringLiteral("4"),
                   QStringLiteral("--article"),
                   QString::number(c.loggerArticle),
                   QStringLiteral("--serial"),
                   QStringLiteral("4242"),
                   QStringLiteral("--calibrated-by"),
                   QStringLiteral("Lab 7"),
                   QStringLiteral("--cal-months"),
                   QStringLiteral("6"),
                   QStringLiteral("--title"),
                   QStringLiteral("Cold room"),
                   QStringLiteral("--samples"),
                   QStringLiteral("1001"),
                   QStringLiteral("--interval"),
                   QStringLiteral("60"),
                   QStringLiteral("--start"),
                   QStringLiteral("2026-10-24T20:00:00Z"),
                   QStringLiteral("--wave"),
                   QStringLiteral("ramp:0,%1,%2").arg(c.wavePeriod - 1).arg(c.wavePeriod),
                   QStringLiteral("--freeze")};
  if (c.generation >= 2)
    args << QStringLiteral("--unit") << QStringLiteral("mV") << QStringLiteral("--range")
         << QStringLiteral("0,4095") << QStringLiteral("--lin") << QStringLiteral("none");
  if (c.generation == 2)
    args << QStringLiteral("--sensor-article") << QStringLiteral("18540") << QStringLiteral("--sensor-serial")
         << QStringLiteral("777");
  return args;
}

TEST_P(LoggerOnKvsim, IdentifyReadBlocksAndConvertAFullMemory) {
  const GenerationCase c = GetParam();
  ScopedTimeZone zone("Europe/Berlin");
  TempDir dir;
  const QStringList args = simArgs(c);
  const QByteArray memory = Kvsim::builtImage(args, dir.file(QStringLiteral("memory.bin")));
  ASSERT_EQ(memory.size(), 4096);

  Kvsim sim(args);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  Connection connection;
  TKalvorLogger &logger = connection.logger;
  ASSERT_NO_THROW(logger.Open(true));

  ASSERT_EQ(logger.Identify(), kv::kvOK);
  EXPECT_EQ(logger.Generation(), c.generation);
  EXPECT_EQ(logger.VersionMajor(), c.major);
  EXPECT_EQ(logger.MemorySize(), 4096);

  ASSERT_EQ(logger.ReadCalibration(), kv::kvOK);
  EXPECT_EQ(logger.Article(kv::kbLogger), c.loggerArticle);
  EXPECT_EQ(logger.SerialNumber(kv::kbLogger), 4242u);
  EXPECT_EQ(logger.Offset(kv::kbLogger), 0.0f);
  EXPECT_EQ(logger.Gain(kv::kbLogger), 1.0f);
  if (c.generation < 2) {
    EXPECT_EQ(logger.CalibratedBy(), QStringLiteral("Lab 7"));
    EXPECT_EQ(logger.CalibrationMonths(), 6);
  }

  ASSERT_EQ(logger.ReadSensorHead(), kv::kvOK);
  EXPECT_TRUE(logger.SensorHeadValid());
  ASSERT_EQ(logger.ReadSensorId(), kv::kvOK);
  if (c.generation >= 2) {
    EXPECT_EQ(logger.UnitText(), QStringLiteral("mV"));
    EXPECT_EQ(logger.RangeLimit(0), 0.0f);
    EXPECT_EQ(logger.RangeLimit(1), 4095.0f);
    EXPECT_EQ(logger.CalibratedBy(), QStringLiteral("Lab 7"));
    EXPECT_EQ(logger.CalibrationMonths(), 6);
    EXPECT_EQ(logger.Article(kv::kbSensor), c.generation == 2 ? 18540 : c.loggerArticle);
    EXPECT_EQ(logger.SerialNumber(kv::kbSensor), c.generation == 2 ? 777u : 4242u);
  }
  EXPECT_EQ(logger.ChannelName(), QStringLiteral("Current/Voltage (DC)"));

  logger.DumpContentFile = dir.file(QStringLiteral("received.bin"));
  ASSERT_EQ(connection.readAll(), kv::kvOK);
  EXPECT_TRUE(connection.reports.empty());
  EXPECT_EQ(readFile(logger.DumpContentFile), memory) << "the raw bytes received are kept on request";
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(logger.Image().data()), 4096), memory)
      << "the image is kvsim's memory byte for byte";
  EXPECT_EQ(logger.Title(), QStringLiteral("Cold room"));

  logger.Convert();
  const auto &values = logger.LoggedValues();
  ASSERT_EQ(values.Count(), 1001);
  const std::int32_t first = clockOf(2026, 10, 24, 20, 0, 0); // summer time ends inside
  for (int i = 0; i < values.Count(); ++i) {
    ASSERT_EQ(values.Value(i), static_cast<float>(i % c.wavePeriod)) << i;
    ASSERT_EQ(std::llround(values.Time(i) * 86400000.0),
              std::llround(utcDateTimeOfClock(first + 60.0 * i) * 86400000.0))
        << i;
  }
  logger.Open(false);
  EXPECT_FALSE(logger.Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Generations, LoggerOnKvsim,
    ::testing::Values(GenerationCase{0, 2, 18540, 100}, GenerationCase{1, 20, 18540, 100},
                      GenerationCase{2, 55, 18501, 4000}, GenerationCase{3, 85, 18540, 4000}),
    [](const auto &info) { return "Generation" + std::to_string(info.param.generation); });

// ---------------------------------------------------------------------------
// Writing blocks

TEST(LoggerWrites, StartHeaderAndCalibrationAreReadBackFromKvsim) {
  ScopedTimeZone zone("Europe/Berlin");
  for (int generation : {1, 2}) {
    for (int month : {7, 12}) { // summer and winter time
      Kvsim sim({QStringLiteral("--generation"), QString::number(generation), QStringLiteral("--memory"),
                 QStringLiteral("2"), QStringLiteral("--freeze")});
      ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
      Connection connection;
      TKalvorLogger &logger = connection.logger;
      logger.Open(true);
      ASSERT_EQ(logger.Identify(), kv::kvOK);
      ASSERT_EQ(logger.ReadCalibration(), kv::kvOK);
      ASSERT_EQ(logger.ReadSensorHead(), kv::kvOK);

      const kv::TDateTime start = kv::encodeDate(2035, month, 14) + kv::encodeTime(10, 15, 30, 0);
      logger.SetTitle(QStringLiteral("Start from the test"));
      logger.SetStartMode(1);
      logger.SetWrap(true);
      logger.SetStopButton(true);
      logger.SetTime(kv::ktInterval, 300 / 86400.0);
      logger.SetTime(kv::ktStart, start);
      const std::int32_t before = kv::systemTimeToLoggerClock(kv::dateTimeToSystemTime(kv::nowUtc()));
      ASSERT_EQ(logger.StartLogging(), kv::kvOK) << sim.errors().toStdString();
      EXPECT_NEAR(logger.Time(kv::ktStart), start, 1e-9)
          << "the start time the object shows is the one chosen";

      logger.SetCalibratedBy(QStringLiteral("Written"));
      logger.SetCalibrationMonths(9);
      logger.SetOffset(kv::kbLogger, 0.25f);
      ASSERT_EQ(logger.WriteCalibration(), kv::kvOK);

      // Read back into a fresh object.
      Connection second;
      logger.Open(false);
      second.logger.Open(true);
      ASSERT_EQ(second.readAll(), kv::kvOK);
      const TKalvorLogger &back = second.logger;
      EXPECT_EQ(back.Title(), QStringLiteral("Start from the test"));
      EXPECT_EQ(back.IntervalSeconds(), 300);
      EXPECT_EQ(back.Flags() & 0x72, 0x62) << "waiting, wrap and stop button";
      EXPECT_EQ(back.LogPointer(), 0);
      const int early = generation == 2 ? 3 : 0; // sensor-head loggers are started 3 s early
      const std::int32_t expectedClock =
          (month == 7 ? clockOf(2035, 7, 14, 8, 15, 30) : clockOf(2035, 12, 14, 9, 15, 30)) - early;
      EXPECT_EQ(back.ClockValue(kv::ktStart), expectedClock) << month;
      EXPECT_NEAR(back.Time(kv::ktStart), start - early / 86400.0, 1e-9);
      EXPECT_GE(back.ClockValue(kv::ktLoggerClock), before);
      EXPECT_LE(back.ClockValue(kv::ktLoggerClock), before + 5);
      EXPECT_EQ(back.Offset(kv::kbLogger), 0.25f);
      if (generation == 1) {
        EXPECT_EQ(back.CalibratedBy(), QStringLiteral("Written"));
        EXPECT_EQ(back.CalibrationMonths(), 9);
      }
      EXPECT_TRUE(connection.reports.empty());
      EXPECT_TRUE(second.reports.empty());
    }
  }
}

TEST(LoggerWrites, SensorHeadTableIsWrittenAndReadBack) {
  Kvsim sim({QStringLiteral("--generation"), QStringLiteral("2"), QStringLiteral("--memory"),
             QStringLiteral("2"), QStringLiteral("--freeze")});
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  Connection connection;
  TKalvorLogger &logger = connection.logger;
  logger.Open(true);
  ASSERT_EQ(logger.Identify(), kv::kvOK);
  ASSERT_EQ(logger.ReadSensorHead(), kv::kvOK);
  logger.SetUnitText(QStringLiteral("bar"));
  logger.LinTable().Clear();
  logger.LinTable().Add(100.4f, 1.0f);
  logger.LinTable().Add(2000.6f, 5.0f);
  logger.LinTable().Add(4000, 9.5f);
  ASSERT_EQ(logger.WriteSensorHead(), kv::kvOK) << sim.errors().toStdString();

  logger.Image()[110] = 0; // forget, then read the block again
  ASSERT_EQ(logger.ReadSensorHead(), kv::kvOK);
  EXPECT_EQ(logger.UnitText(), QStringLiteral("bar"));
  ASSERT_EQ(logger.LinTable().Count(), 3);
  EXPECT_EQ(logger.LinTable().AD(0), 100);
  EXPECT_EQ(logger.LinTable().AD(1), 2001);
  EXPECT_EQ(logger.LinTable().Value(2), 9.5f);
  EXPECT_TRUE(connection.reports.empty());
}

TEST(LoggerWrites, RawValueFromKvsim) {
  Kvsim sim({QStringLiteral("--generation"), QStringLiteral("1"), QStringLiteral("--raw"),
             QStringLiteral("3892"), QStringLiteral("--article"), QStringLiteral("18540")});
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  Connection connection;
  connection.logger.Open(true);
  ASSERT_EQ(connection.logger.Identify(), kv::kvOK);
  int raw = 0;
  ASSERT_EQ(connection.logger.ReadRawValue(raw), kv::kvOK);
  EXPECT_EQ(raw, 3892);
  connection.logger.BuildLinTable();
  float value = 0;
  ASSERT_EQ(connection.logger.ReadValue(value), kv::kvOK);
  EXPECT_EQ(value, 100.0f) << "clamped to the article's range";
}

// ---------------------------------------------------------------------------
// Faults

enum class Operation { Identify, ReadCalibration, ReadMemory, WriteCalibration, ReadRawValue };

struct FaultCase {
  const char *fault;
  Operation operation;
  kv::TKVResult result;
  int maxMilliseconds;
  /// A hang-up may take the acknowledgement's last bytes with it: then the
  /// command itself had no answer.
  kv::TKVResult alsoFine = kv::kvOK;
};

class LoggerFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LoggerFaults, GiveOneReportAndTheirResultInTime) {
  const FaultCase &c = GetParam();
  Kvsim sim({QStringLiteral("--generation"), QStringLiteral("2"), QStringLiteral("--memory"),
             QStringLiteral("2"), QStringLiteral("--freeze"), QStringLiteral("--fault"),
             QString::fromLatin1(c.fault)});
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  Connection connection;
  TKalvorLogger &logger = connection.logger;
  // The handler closes the port, as the plug-in's does, and tries another
  // command meanwhile, which is turned away.
  std::vector<kv::TKVResult> during;
  logger.OnConnectError = [&](TKalvorLogger *sender, kv::TKVResult code) {
    connection.reports.push_back(code);
    int raw = 0;
    during.push_back(sender->ReadRawValue(raw));
    sender->Open(false);
  };
  logger.Open(true);
  if (c.operation != Operation::Identify) {
    ASSERT_EQ(logger.Identify(), kv::kvOK);
  }
  QElapsedTimer timer;
  timer.start();
  kv::TKVResult result = kv::kvOK;
  int raw = 0;
  switch (c.operation) {
  case Operation::Identify:
    result = logger.Identify();
    break;
  case Operation::ReadCalibration:
    result = logger.ReadCalibration();
    break;
  case Operation::ReadMemory:
    result = connection.readAll();
    break;
  case Operation::WriteCalibration:
    result = logger.WriteCalibration();
    break;
  case Operation::ReadRawValue:
    result = logger.ReadRawValue(raw);
    break;
  }
  const qint64 elapsed = timer.elapsed();
  const kv::TKVResult expected = (c.alsoFine != kv::kvOK && result == c.alsoFine) ? c.alsoFine : c.result;
  EXPECT_EQ(result, expected) << c.fault;
  ASSERT_EQ(connection.reports.size(), 1u) << c.fault;
  EXPECT_EQ(connection.reports[0], expected);
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0], kv::kvPendingError) << "no command runs while a failure is reported";
  EXPECT_LT(elapsed, c.maxMilliseconds) << c.fault;
  EXPECT_FALSE(logger.Connected());
  EXPECT_EQ(logger.Command(4), kv::kvNoPort);
  EXPECT_EQ(connection.reports.size(), 1u) << "a closed port is not reported";
}

INSTANTIATE_TEST_SUITE_P(
    Kvsim, LoggerFaults,
    ::testing::Values(FaultCase{"no-answer@2", Operation::ReadCalibration, kv::kvNoConnect, 3000},
                      FaultCase{"nak@2", Operation::ReadCalibration, kv::kvUnknown, 1000},
                      FaultCase{"short-identify", Operation::Identify, kv::kvBadTransfer, 2500},
                      FaultCase{"extra-bytes:c", Operation::ReadCalibration, kv::kvBadTransfer, 3500},
                      FaultCase{"stop-block:s", Operation::ReadMemory, kv::kvBadTransfer, 3500},
                      FaultCase{"bad-echo:K", Operation::WriteCalibration, kv::kvBadTransfer, 3000},
                      FaultCase{"no-terminator:K", Operation::WriteCalibration, kv::kvBadTransfer, 3000},
                      FaultCase{"hangup:c", Operation::ReadCalibration, kv::kvBadTransfer, 3500,
                                kv::kvNoConnect},
                      FaultCase{"nak@2", Operation::ReadRawValue, kv::kvUnknown, 1000}),
    [](const auto &info) {
      std::string name = std::string(info.param.fault) + "_" + std::to_string(info.index);
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
          ch = '_';
      return name;
    });

TEST(LoggerIdentifyFrame, WithoutAnswerIsNotReportedAndStopsTheMemoryRead) {
  Kvsim sim({QStringLiteral("--generation"), QStringLiteral("1"), QStringLiteral("--fault"),
             QStringLiteral("no-answer")});
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  Connection connection;
  connection.logger.Open(true);
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(connection.logger.Identify(), kv::kvNoConnect);
  EXPECT_LT(timer.elapsed(), 3000);
  EXPECT_TRUE(connection.reports.empty());
  EXPECT_EQ(connection.logger.MemorySize(), 2048);
  // ReadMemory stops there instead of reading 2048 bytes.
  timer.restart();
  EXPECT_EQ(connection.logger.ReadMemory(), kv::kvNoConnect);
  EXPECT_LT(timer.elapsed(), 3000);
}

// ---------------------------------------------------------------------------
// A scripted device on a pseudo-terminal, for answers kvsim never gives

/// Answers command frames with the acknowledgement and identify polls with
/// the three bytes given.
class ScriptedLogger {
public:
  explicit ScriptedLogger(QByteArray identifyAnswer, QByteArray valueAnswer = {})
      : answer_(std::move(identifyAnswer)), value_(std::move(valueAnswer)) {
    registerComPort(kSimPort, pty_.slavePath());
    QObject::connect(&timer_, &QTimer::timeout, [this] { serve(); });
    timer_.start(1);
  }
  ~ScriptedLogger() { clearComPorts(); }
  QByteArray received;
  /// Generation 0: after the 'S' command each poll brings the next burst of this memory.
  QByteArray memory;
  int burst = 512;
  QElapsedTimer sinceReadCommand;
  qint64 firstPollAfter = -1; ///< milliseconds from the 'S' acknowledgement to the first poll
  int readPolls = 0;

private:
  void serve() {
    const QByteArray bytes = pty_.receiveAvailable();
    for (char ch : bytes) {
      received.append(ch);
      const auto byte = static_cast<std::uint8_t>(ch);
      if (byte == 0x37 && reading_) {
        if (readPolls++ == 0)
          firstPollAfter = sinceReadCommand.elapsed();
        pty_.send(memory.mid(sent_, burst));
        sent_ += burst;
      } else if (byte == 0x37) {
        if (polls_ < answer_.size())
          pty_.send(answer_.mid(polls_, 1));
        ++polls_;
      } else if (byte == 0x01) {
        pty_.send(QByteArray(1, 0x06));
      } else {
        pty_.send(QByteArray(1, ch)); // 0x85 and the letter
        if (ch == 'A')
          pty_.send(value_);
        if (ch == 'S' && !memory.isEmpty()) {
          reading_ = true;
          sinceReadCommand.start();
        }
      }
    }
  }

  PseudoTerminal pty_;
  QTimer timer_;
  QByteArray answer_;
  QByteArray value_;
  int polls_ = 0;
  bool reading_ = false;
  int sent_ = 0;
};

TEST(LoggerIdentifyAnswers, MemoryBeyondTheImageIsRefused) {
  const struct {
    std::uint8_t size;
    kv::TKVResult result;
    int memory;
  } cases[] = {{200, kv::kvBadTransfer, 2048},
               {129, kv::kvBadTransfer, 2048},
               {0, kv::kvBadTransfer, 2048},
               {128, kv::kvOK, 131072},
               {8, kv::kvOK, 8192}};
  for (const auto &c : cases) {
    ScriptedLogger device(QByteArray("\x02\x37", 2) + QByteArray(1, static_cast<char>(c.size)));
    Connection connection;
    connection.logger.Open(true);
    EXPECT_EQ(connection.logger.Identify(), c.result) << int(c.size);
    EXPECT_EQ(connection.logger.MemorySize(), c.memory);
    if (c.result != kv::kvOK) {
      EXPECT_EQ(connection.reports, std::vector<kv::TKVResult>{c.result});
      EXPECT_EQ(connection.logger.Generation(), 0);
    } else {
      EXPECT_EQ(connection.logger.Generation(), 2); // major 0x37 = 55
      EXPECT_EQ(connection.logger.FirmwareVersion(), 55 * 256 + 2);
    }
  }
}

TEST(LoggerIdentifyAnswers, CommandFrameIsSentAndTwoByteAnswerIsBadTransfer) {
  ScriptedLogger device(QByteArray("\x01\x14", 2));
  Connection connection;
  connection.logger.Open(true);
  EXPECT_EQ(connection.logger.Identify(), kv::kvBadTransfer);
  EXPECT_EQ(connection.reports, std::vector<kv::TKVResult>{kv::kvBadTransfer});
  EXPECT_EQ(device.received, QByteArray("\x01\x85P\x37\x37\x37", 6));
}

TEST(LoggerIdentifyAnswers, ValueAnswerKeepsTwelveBits) {
  ScriptedLogger device(QByteArray("\x00\x14\x08", 3), QByteArray("\x34\x1F", 2));
  Connection connection;
  connection.logger.Open(true);
  ASSERT_EQ(connection.logger.Identify(), kv::kvOK);
  int raw = 0;
  ASSERT_EQ(connection.logger.ReadRawValue(raw), kv::kvOK);
  EXPECT_EQ(raw, 3892);
  EXPECT_TRUE(connection.reports.empty());
}

TEST(LoggerPort, OpenFailureIsReportedAndRaised) {
  clearComPorts();
  kv::TCiaComPort port;
  TKalvorLogger logger;
  EXPECT_THROW(logger.Open(true), kv::Exception) << "no port assigned";
  logger.SetComPort(&port);
  EXPECT_EQ(port.RxBuffer(), 8500u);
  EXPECT_EQ(port.TxBuffer(), 4000u);
  EXPECT_EQ(port.Baudrate(), 9600);
  logger.SetComPortNumber(99999);
  EXPECT_EQ(port.Port(), 99999);
  std::vector<QString> opened;
  logger.OnOpenError = [&](TKalvorLogger *, std::int32_t code, const QString &text) {
    EXPECT_EQ(code, 1);
    opened.push_back(text);
  };
  try {
    logger.Open(true);
    ADD_FAILURE() << "opened a port that does not exist";
  } catch (const kv::Exception &e) {
    EXPECT_EQ(e.message(), QStringLiteral("ComPort not assigned"));
  }
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].startsWith(QStringLiteral("Cannot open port '"))) << opened[0].toStdString();
  EXPECT_FALSE(logger.Connected());
  EXPECT_EQ(logger.Identify(), kv::kvNoPort);
  logger.UsbTexts.Description = QStringLiteral("USB logger");
  logger.Open(false);
  EXPECT_TRUE(logger.UsbTexts.Description.isEmpty()) << "closing clears the USB texts";
  logger.SetComPort(nullptr);
}

TEST(LoggerIdentifyAnswers, GenerationZeroReadIsPolledBurstByBurst) {
  ScriptedLogger device(QByteArray("\x00\x02\x02", 3)); // generation 0, 2 KiB
  for (int i = 0; i < 2048; ++i)
    device.memory.append(static_cast<char>(i * 13));
  Connection connection;
  connection.logger.Open(true);
  ASSERT_EQ(connection.readAll(), kv::kvOK);
  EXPECT_GE(device.firstPollAfter, 50) << "the first poll follows the command after 50 ms";
  EXPECT_GE(device.readPolls, 4) << "a poll for each burst of 512 bytes (a burst may arrive in parts)";
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(connection.logger.Image().data()), 2048),
            device.memory);
  EXPECT_TRUE(connection.reports.empty());
}

} // namespace
