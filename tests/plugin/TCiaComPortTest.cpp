#include "plugin/TCiaComPort.h"

#include "plugin/PortAccess.h"
#include "tests/plugin/PseudoTerminal.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include <vector>

namespace {

using kvtest::PseudoTerminal;
using kvtest::waitFor;

constexpr int kTestPort = 201;

int openDescriptors() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                              .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)
                              .size());
}
int runningThreads() {
  return static_cast<int>(
      QDir(QStringLiteral("/proc/self/task")).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size());
}

QString failureOf(kv::TCiaComPort &port) {
  try {
    port.setActive(true);
  } catch (const kv::ECiaComPort &error) {
    return error.message();
  }
  return QString();
}

class ComPortTest : public testing::Test {
protected:
  void SetUp() override {
    kvtest::clearComPorts();
    kvtest::registerComPort(kTestPort, pty.slavePath());
    port.setPort(kTestPort);
  }
  void TearDown() override { kvtest::clearComPorts(); }

  /// Everything the port has read so far, handler by handler.
  void recordReads(int chunk = 4096) {
    port.OnDataAvailable = [this, chunk](kv::TCiaComPort *sender) {
      EXPECT_EQ(sender, &port);
      inQueueSeen.push_back(port.InQueue());
      QByteArray bytes(chunk, '\0');
      bytes.resize(port.Read(bytes.data(), chunk));
      reads.push_back(bytes);
    };
  }
  QByteArray allRead() const {
    QByteArray all;
    for (const QByteArray &bytes : reads)
      all += bytes;
    return all;
  }

  PseudoTerminal pty;
  kv::TCiaComPort port;
  std::vector<int> inQueueSeen;
  std::vector<QByteArray> reads;
};

TEST(ComPortSettings, NewPortDefaults) {
  kv::TCiaComPort port;
  EXPECT_FALSE(port.Active());
  EXPECT_EQ(port.Baudrate(), 9600);
  EXPECT_EQ(port.ByteSize(), 8);
  EXPECT_EQ(port.Parity(), kv::ptNone);
  EXPECT_EQ(port.StopBits(), kv::sbOne);
  EXPECT_EQ(port.FlowCtrl().Flags(), 0x1011u);
  EXPECT_EQ(port.FlowCtrl().RxDtrControl(), kv::dtrEnable);
  EXPECT_EQ(port.FlowCtrl().RxRtsControl(), kv::rtsEnable);
  EXPECT_EQ(port.Port(), 0);
  EXPECT_EQ(port.PortOptions(), 0);
  EXPECT_EQ(port.RxBuffer(), 8192u);
  EXPECT_EQ(port.TxBuffer(), 8192u);
  EXPECT_EQ(port.XonLim(), 6144);
  EXPECT_EQ(port.XoffLim(), 4096);
  EXPECT_EQ(port.LineEnd(), QByteArray("\r\n"));
  EXPECT_FALSE(port.LineMode());
  EXPECT_FALSE(port.RxThresholdUse());
  EXPECT_EQ(port.RxThresholdAmount(), 0);
  EXPECT_EQ(port.RxTimeout(), 0);
  port.setVersion(QStringLiteral("9.9"));
  EXPECT_EQ(port.Version(), QStringLiteral("1.16"));
  EXPECT_EQ(port.Handle(), -1);
}

TEST(ComPortSettings, RxBufferSetsFlowLimits) {
  kv::TCiaComPort port;
  port.setRxBuffer(8500);
  EXPECT_EQ(port.XoffLim(), 6375);
  EXPECT_EQ(port.XonLim(), 4250);
}

TEST(ComPortSettings, FlowControlFlagWord) {
  struct Case {
    const char *name;
    std::function<void(kv::TFlowCtrl &)> change;
    std::uint32_t flags;
  };
  const Case cases[] = {
      {"DSR sensitivity", [](kv::TFlowCtrl &f) { f.setRxDsrSensivity(true); }, 0x1051},
      {"DTR off", [](kv::TFlowCtrl &f) { f.setRxDtrControl(kv::dtrDisable); }, 0x1001},
      {"DTR handshake", [](kv::TFlowCtrl &f) { f.setRxDtrControl(kv::dtrHandshake); }, 0x1021},
      {"RTS off", [](kv::TFlowCtrl &f) { f.setRxRtsControl(kv::rtsDisable); }, 0x0011},
      {"RTS handshake", [](kv::TFlowCtrl &f) { f.setRxRtsControl(kv::rtsHandshake); }, 0x2011},
      {"RTS toggle", [](kv::TFlowCtrl &f) { f.setRxRtsControl(kv::rtsToggle); }, 0x3011},
      {"continue on XOFF", [](kv::TFlowCtrl &f) { f.setTxContinueXoff(true); }, 0x1091},
      {"CTS flow", [](kv::TFlowCtrl &f) { f.setTxCtsFlow(true); }, 0x1015},
      {"DSR flow", [](kv::TFlowCtrl &f) { f.setTxDsrFlow(true); }, 0x1019},
      {"XON/XOFF", [](kv::TFlowCtrl &f) { f.setXonXoff(true); }, 0x1311},
  };
  for (const Case &c : cases) {
    kv::TCiaComPort port;
    c.change(port.FlowCtrl());
    EXPECT_EQ(port.FlowCtrl().Flags(), c.flags) << c.name;
  }
}

TEST(ComPortSettings, DeliveryModesExcludeEachOther) {
  kv::TCiaComPort port;
  port.setLineMode(true);
  port.setRxTimeout(500);
  EXPECT_FALSE(port.LineMode());
  EXPECT_FALSE(port.RxThresholdUse());
  EXPECT_EQ(port.RxTimeout(), 500);

  port.setRxThresholdUse(true);
  EXPECT_TRUE(port.RxThresholdUse());
  EXPECT_EQ(port.RxTimeout(), 0);

  port.setRxTimeout(500);
  EXPECT_FALSE(port.RxThresholdUse());
  port.setLineMode(true);
  EXPECT_EQ(port.RxTimeout(), 0);
  port.setRxThresholdUse(true);
  EXPECT_FALSE(port.LineMode());
}

TEST(ComPortSettings, WrongUseRaises) {
  kv::TCiaComPort port;
  try {
    port.setRxTimeout(-1);
    FAIL() << "negative time-out accepted";
  } catch (const kv::ECiaComPort &error) {
    EXPECT_EQ(error.message(), QStringLiteral("Value can not be negatieve"));
  }
  EXPECT_EQ(port.RxTimeout(), 0);
  try {
    port.Write("x", 1);
    FAIL() << "write on a closed port accepted";
  } catch (const kv::ECiaComPort &error) {
    EXPECT_EQ(error.message(), QStringLiteral("Port not open"));
  }
  EXPECT_EQ(port.Write(nullptr, 5), 0);
  char buffer[4];
  EXPECT_EQ(port.Read(buffer, 4), 0);
}

TEST(ComPortOpen, FailuresNameTheDevice) {
  kvtest::TempDir dir;
  kvtest::writeFile(dir.file(QStringLiteral("plain")), "not a terminal");
  kvtest::clearComPorts();
  kvtest::registerComPort(150, dir.file(QStringLiteral("missing")));
  kvtest::registerComPort(151, dir.file(QStringLiteral("plain")));
  const struct {
    int port;
    QString message;
  } cases[] = {
      {0, QStringLiteral("Cannot open port 'COM0'\nNo device belongs to this port number.")},
      {-3, QStringLiteral("Cannot open port 'COM-3'\nNo device belongs to this port number.")},
      {500, QStringLiteral("Cannot open port 'COM500'\nNo device belongs to this port number.")},
      {150, QStringLiteral("Cannot open port '") + dir.file(QStringLiteral("missing")) +
                "'\nNo such device: plug in the logger or its USB adapter, or choose another port."},
      {151, QStringLiteral("Cannot open port '") + dir.file(QStringLiteral("plain")) +
                "'\nThe device is not a serial port."},
  };
  const int descriptorsBefore = openDescriptors();
  for (const auto &c : cases) {
    kv::TCiaComPort port;
    port.setPort(c.port);
    EXPECT_EQ(failureOf(port), c.message) << c.port;
    EXPECT_FALSE(port.Active());
  }
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  kvtest::clearComPorts();
}

TEST(ComPortOpen, ReasonForEachSystemError) {
  const QString permission = QStringLiteral(
      "Permission denied: join the group dialout (sudo usermod -aG dialout $USER, then log in again) or have "
      "a device rule (udev) installed that grants access.");
  const QString noDevice =
      QStringLiteral("No such device: plug in the logger or its USB adapter, or choose another port.");
  const QString busy = QStringLiteral("The port is busy: another program is using it.");
  const struct {
    int error;
    QString group;
    QString reason;
  } cases[] = {
      {EACCES, QStringLiteral("dialout"), permission},
      {EPERM, QStringLiteral("dialout"), permission},
      {EACCES, QStringLiteral("uucp"),
       QStringLiteral(
           "Permission denied: join the group uucp (sudo usermod -aG uucp $USER, then log in again) or "
           "have a device rule (udev) installed that grants access.")},
      {EACCES, QString(),
       QStringLiteral(
           "Permission denied: join the group of serial devices (usually dialout) (sudo usermod -aG "
           "dialout $USER, then log in again) or have a device rule (udev) installed that grants "
           "access.")},
      {ENOENT, QString(), noDevice},
      {ENODEV, QString(), noDevice},
      {ENXIO, QString(), noDevice},
      {EBUSY, QString(), busy},
      {EAGAIN, QString(), busy},
      {ENOTTY, QString(), QStringLiteral("The device is not a serial port.")},
      {0, QString(), QStringLiteral("No device belongs to this port number.")},
      {EIO, QString(), QString::fromLocal8Bit(std::strerror(EIO)) + "."},
  };
  for (const auto &c : cases)
    EXPECT_EQ(kv::PortOpenReason(c.error, c.group), c.reason) << c.error;
  // The first line stays the port's own message.
  EXPECT_EQ(kv::PortOpenFailure(QStringLiteral("/dev/ttyUSB7"), ENOENT),
            QStringLiteral("Cannot open port '/dev/ttyUSB7'\n") + noDevice);
}

TEST_F(ComPortTest, OpenAppliesLineSettingsAndCloseLeavesNothing) {
  const int descriptorsBefore = openDescriptors();
  const int threadsBefore = runningThreads();
  port.setBaudrate(19200);
  port.setByteSize(7);
  port.setParity(kv::ptEven);
  port.setStopBits(kv::sbTwo);
  port.FlowCtrl().setXonXoff(true);
  port.setActive(true);
  ASSERT_TRUE(port.Active());
  EXPECT_EQ(port.DeviceName(), pty.slavePath());

  // Pseudo-terminals keep 8 data bits without parity whatever is asked; speed,
  // stop bits and handshake they keep.
  termios line{};
  ASSERT_EQ(tcgetattr(port.Handle(), &line), 0);
  EXPECT_EQ(cfgetospeed(&line), speed_t(B19200));
  EXPECT_TRUE(line.c_cflag & CSTOPB);
  EXPECT_TRUE(line.c_iflag & IXON);
  EXPECT_TRUE(line.c_iflag & IXOFF);
  EXPECT_FALSE(line.c_lflag & (ICANON | ECHO));

  // Changes reach an open port at once.
  port.setBaudrate(57600);
  port.setStopBits(kv::sbOne);
  port.FlowCtrl().setXonXoff(false);
  ASSERT_EQ(tcgetattr(port.Handle(), &line), 0);
  EXPECT_EQ(cfgetospeed(&line), speed_t(B57600));
  EXPECT_FALSE(line.c_cflag & CSTOPB);
  EXPECT_FALSE(line.c_iflag & IXON);

  // A second port cannot take the same device while it is open.
  kv::TCiaComPort second;
  second.setPort(kTestPort);
  EXPECT_EQ(failureOf(second), QStringLiteral("Cannot open port '") + pty.slavePath() +
                                   "'\nThe port is busy: another program is using it.");

  port.setActive(false);
  EXPECT_FALSE(port.Active());
  EXPECT_EQ(port.Handle(), -1);
  QCoreApplication::processEvents();
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  EXPECT_EQ(runningThreads(), threadsBefore);

  // And it opens again.
  port.setActive(true);
  EXPECT_TRUE(port.Active());
  port.setActive(false);
}

TEST_F(ComPortTest, WriteGoesOutInChunksWithProgress) {
  std::vector<QString> events;
  port.setTxBuffer(4000);
  port.OnSendProgress = [&](kv::TCiaComPort *, int count) {
    events.push_back(QStringLiteral("progress %1").arg(count));
  };
  port.OnDataSent = [&](kv::TCiaComPort *) { events.push_back(QStringLiteral("sent")); };
  port.setActive(true);

  QByteArray data(10000, '\0');
  for (int i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7 + i / 256);
  EXPECT_EQ(port.Write(data), 10000);

  // Without the event loop only the first chunk goes out; the rest waits in the queue.
  const QByteArray first = pty.receive(4000, 10000, false);
  EXPECT_EQ(first, data.left(4000));
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(pty.receiveAvailable().isEmpty());

  const QByteArray rest = pty.receive(6000);
  EXPECT_EQ(rest, data.mid(4000));
  ASSERT_TRUE(waitFor([&] { return events.size() >= 4; }));
  EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("progress 4000"), QStringLiteral("progress 4000"),
                                          QStringLiteral("progress 2000"), QStringLiteral("sent")}));
}

TEST_F(ComPortTest, DirectReadingCallsTheHandlerUntilEverythingIsRead) {
  recordReads(2);
  port.setActive(true);
  pty.send("hello");
  ASSERT_TRUE(waitFor([&] { return allRead().size() >= 5; }));
  EXPECT_EQ(allRead(), QByteArray("hello"));
  EXPECT_EQ(inQueueSeen, (std::vector<int>{5, 3, 1}));
  EXPECT_EQ(port.InQueue(), 0);
}

TEST_F(ComPortTest, LineModeDeliversWholeLines) {
  recordReads();
  port.setLineMode(true);
  port.setActive(true);

  pty.send("AB\r\nC");
  ASSERT_TRUE(waitFor([&] { return reads.size() >= 1; }));
  EXPECT_EQ(inQueueSeen.front(), 4);
  EXPECT_EQ(reads.front(), QByteArray("AB\r\n"));

  pty.send("D\r");
  pty.send("\nE\r\nF\r\n");
  ASSERT_TRUE(waitFor([&] { return reads.size() >= 4; }));
  EXPECT_EQ(reads, (std::vector<QByteArray>{"AB\r\n", "CD\r\n", "E\r\n", "F\r\n"}));

  // Closing offers what is left of an unfinished line once more.
  pty.send("tail");
  ASSERT_TRUE(kvtest::waitQueued(port.Handle(), 4));
  ASSERT_TRUE(waitFor([&] { return kvtest::inputQueued(port.Handle()) == 0; }));
  EXPECT_EQ(reads.size(), 4u);
  port.setActive(false);
  ASSERT_EQ(reads.size(), 5u);
  EXPECT_EQ(reads.back(), QByteArray("tail"));
}

TEST_F(ComPortTest, HandlerMayWaitForMoreBytes) {
  // A handler that reads only whole four-byte frames is not called over and
  // over; it is called again when more bytes come, and nothing is lost.
  port.OnDataAvailable = [&](kv::TCiaComPort *) {
    inQueueSeen.push_back(port.InQueue());
    if (port.InQueue() < 4)
      return;
    QByteArray frame(4, '\0');
    frame.resize(port.Read(frame.data(), 4));
    reads.push_back(frame);
  };
  port.setActive(true);
  pty.send("ab");
  ASSERT_TRUE(waitFor([&] { return !inQueueSeen.empty(); }));
  pty.send("cd");
  ASSERT_TRUE(waitFor([&] { return !reads.empty(); }));
  EXPECT_EQ(reads.front(), QByteArray("abcd"));
  EXPECT_EQ(inQueueSeen, (std::vector<int>{2, 4}));
}

TEST_F(ComPortTest, LeavingLineModeHandsOverTheUnfinishedLine) {
  recordReads();
  port.setLineMode(true);
  port.setActive(true);
  pty.send("part");
  ASSERT_TRUE(kvtest::waitQueued(port.Handle(), 4));
  ASSERT_TRUE(waitFor([&] { return kvtest::inputQueued(port.Handle()) == 0; }));
  EXPECT_TRUE(reads.empty());
  port.setLineMode(false);
  ASSERT_TRUE(waitFor([&] { return !reads.empty(); }));
  EXPECT_EQ(reads.front(), QByteArray("part"));
  // Direct reading from here on.
  pty.send("more");
  ASSERT_TRUE(waitFor([&] { return reads.size() >= 2; }));
  EXPECT_EQ(reads.back(), QByteArray("more"));
}

TEST_F(ComPortTest, ThresholdModeDeliversBlocks) {
  recordReads();
  port.setRxThresholdAmount(4);
  port.setRxThresholdUse(true);
  port.setActive(true);
  pty.send("123456789");
  ASSERT_TRUE(waitFor([&] { return reads.size() >= 2; }));
  pty.send("abc");
  ASSERT_TRUE(waitFor([&] { return reads.size() >= 3; }));
  EXPECT_EQ(reads, (std::vector<QByteArray>{"1234", "5678", "9abc"}));
  EXPECT_EQ(inQueueSeen, (std::vector<int>{4, 4, 4}));
}

TEST_F(ComPortTest, QuietTimeDeliversEverythingAtOnce) {
  recordReads();
  port.setRxTimeout(400);
  port.setActive(true);
  pty.send("ab");
  pty.send("cd");
  ASSERT_TRUE(waitFor([&] { return !reads.empty(); }));
  EXPECT_EQ(reads.front(), QByteArray("abcd"));
  EXPECT_EQ(inQueueSeen.front(), 4);
}

TEST_F(ComPortTest, DataWithoutHandlerIsDropped) {
  port.setActive(true);
  pty.send("old");
  // Arrived while no event could run; the next event loop turn drops it.
  ASSERT_TRUE(kvtest::waitQueued(port.Handle(), 3));
  ASSERT_TRUE(waitFor([&] { return kvtest::inputQueued(port.Handle()) == 0; }));
  recordReads();
  pty.send("new");
  ASSERT_TRUE(waitFor([&] { return !reads.empty(); }));
  EXPECT_EQ(allRead(), QByteArray("new"));
}

TEST_F(ComPortTest, PurgeTxDropsQueuedDataAndItsEvents) {
  std::vector<int> progress;
  int sent = 0;
  port.setTxBuffer(4000);
  port.OnSendProgress = [&](kv::TCiaComPort *, int count) { progress.push_back(count); };
  port.OnDataSent = [&](kv::TCiaComPort *) { ++sent; };
  port.setActive(true);
  port.Write(QByteArray(10000, 'q'));
  port.PurgeTx();
  port.Write("x", 1);
  ASSERT_TRUE(waitFor([&] { return sent > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(progress, std::vector<int>{1});
  EXPECT_EQ(sent, 1);
  // The first chunk was with the driver already; nothing of the queued rest follows it.
  QByteArray received;
  ASSERT_TRUE(waitFor([&] {
    received += pty.receiveAvailable();
    return received.endsWith('x');
  }));
  EXPECT_LE(received.size(), 4001);
}

TEST_F(ComPortTest, EventsRunOneAfterAnotherOnTheMainThread) {
  std::vector<QString> log;
  port.OnDataAvailable = [&](kv::TCiaComPort *) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    char buffer[16];
    const int n = port.Read(buffer, sizeof buffer);
    log.push_back(QStringLiteral("data ") + QString::fromLatin1(buffer, n));
    port.Write("ack", 3); // its events must not run inside this handler
    log.push_back(QStringLiteral("data done"));
  };
  port.OnSendProgress = [&](kv::TCiaComPort *, int count) {
    log.push_back(QStringLiteral("progress %1").arg(count));
  };
  port.OnDataSent = [&](kv::TCiaComPort *) { log.push_back(QStringLiteral("sent")); };
  port.setActive(true);
  pty.send("ping");
  EXPECT_EQ(pty.receive(3), QByteArray("ack"));
  ASSERT_TRUE(waitFor([&] { return log.size() >= 4; }));
  EXPECT_EQ(log, (std::vector<QString>{QStringLiteral("data ping"), QStringLiteral("data done"),
                                       QStringLiteral("progress 3"), QStringLiteral("sent")}));
}

TEST_F(ComPortTest, NoEventAfterClose) {
  int events = 0;
  port.OnSendProgress = [&](kv::TCiaComPort *, int) { ++events; };
  port.OnDataSent = [&](kv::TCiaComPort *) { ++events; };
  port.OnDataAvailable = [&](kv::TCiaComPort *) { ++events; };
  port.setActive(true);
  port.Write("bye", 3);
  port.setActive(false);
  pty.send("late");
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(events, 0);
}

TEST_F(ComPortTest, HandlerMayClosePort) {
  std::vector<int> calls;
  port.OnDataAvailable = [&](kv::TCiaComPort *sender) {
    calls.push_back(sender->InQueue());
    sender->setActive(false);
  };
  port.setLineMode(true);
  port.setActive(true);
  pty.send("one\r\ntwo\r\n");
  ASSERT_TRUE(waitFor([&] { return !port.Active(); }));
  for (int i = 0; i < 20; ++i)
    QCoreApplication::processEvents();
  // The first line, then (from inside the close) everything still buffered, once.
  EXPECT_EQ(calls, (std::vector<int>{5, 10}));
  EXPECT_EQ(port.Handle(), -1);
}

TEST_F(ComPortTest, DeviceGoneReportsNothingAsSent) {
  int sent = 0;
  std::vector<int> progress;
  port.OnDataSent = [&](kv::TCiaComPort *) { ++sent; };
  port.OnSendProgress = [&](kv::TCiaComPort *, int count) { progress.push_back(count); };
  recordReads();
  port.setActive(true);
  pty.hangUp();
  EXPECT_EQ(port.Write("lost", 4), 4);
  for (int i = 0; i < 50; ++i)
    QCoreApplication::processEvents();
  EXPECT_EQ(sent, 0);
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(reads.empty());
  EXPECT_TRUE(port.Active());
  port.setActive(false);
  EXPECT_EQ(port.Handle(), -1);
}

TEST_F(ComPortTest, HandlerExceptionGoesToBackgroundHandler) {
  QString caught;
  port.OnDataAvailable = [&](kv::TCiaComPort *sender) {
    char buffer[8];
    sender->Read(buffer, sizeof buffer);
    throw kv::Exception(QStringLiteral("handler failed"));
  };
  port.OnBGException = [&](kv::TCiaComPort *, const std::exception &error) {
    caught = QString::fromUtf8(error.what());
  };
  port.setActive(true);
  pty.send("x");
  ASSERT_TRUE(waitFor([&] { return !caught.isEmpty(); }));
  EXPECT_EQ(caught, QStringLiteral("handler failed"));
  EXPECT_TRUE(port.Active());
}

} // namespace
