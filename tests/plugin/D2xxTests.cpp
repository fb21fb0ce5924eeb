// The USB search of the plug-in (FtdiInterface) against the project's D2XX
// library libkvd2xx.so, which reads a sysfs fixture tree built by each test.
#include "plugin/FtdiInterface.h"
#include "plugin/KvLoggerCom.h"
#include "plugin/TCiaComPort.h"

#include "PseudoTerminal.h"
#include "SysfsFixture.h"
#include "platform/UiService.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace kv;
using namespace kvtest;

const QString kLibrary = QStringLiteral(KV_BIN_DIR "/Plugins/libkvd2xx.so");

/// The library bound afresh, boxes recorded, default retry pacing shortened.
class D2xx : public testing::Test {
protected:
  void SetUp() override {
    ftdi::FreeFtdiLibrary();
    ftdi::SetLibraryPath(kLibrary);
    ftdi::SetRetryDelay(20);
    clearComPorts();
  }
  void TearDown() override {
    ftdi::FreeFtdiLibrary();
    ftdi::SetLibraryPath(QString());
    ftdi::SetRetryDelay(1000);
  }
  QStringList boxTexts() const {
    QStringList texts;
    for (const auto &message : ui.messages())
      texts << message.request.text;
    return texts;
  }

  ScriptedUiService ui;
  ScopedUiService scope{ui};
  SysfsFixture sysfs;
};

TEST_F(D2xx, ListsFtdiAdaptersInTtyOrder) {
  sysfs.addAdapter(QStringLiteral("ttyUSB10"), loggerStrings("Third"));
  sysfs.addAdapter(QStringLiteral("ttyUSB2"), loggerStrings("Second"));
  sysfs.addAdapter(QStringLiteral("ttyUSB0"), loggerStrings("First"));
  sysfs.addAdapter(QStringLiteral("ttyUSB1"), loggerStrings("Kalvor USB"), QStringLiteral("cp210x"));
  ASSERT_EQ(ftdi::LoadFtdiLibrary(), 0);
  ASSERT_EQ(ftdi::GetFTDeviceCount(false), 0);
  ASSERT_EQ(ftdi::DeviceCount(), 3u);
  const char *expected[] = {"First", "Second", "Third"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ftdi::GetFTDeviceDescription(i, false), 0);
    EXPECT_EQ(ftdi::LastDescription(), QLatin1String(expected[i]));
  }
  EXPECT_EQ(ftdi::GetFTDeviceDescription(3, false), 2);
  EXPECT_EQ(ftdi::LastDescription(), QString());
  EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("GetFTDeviceDescription - Device not found...")});
}

TEST_F(D2xx, FindsOnlyExactDescriptions) {
  const struct {
    const char *description;
    int expected;
  } cases[] = {{"Kalvor USB", 1}, {"Tripo USB", 1},    {"kalvor usb", -1}, {"Kalvor USB ", -1},
               {"TRIPO USB", -1}, {" Kalvor USB", -1}, {"Kalvor", -1},     {"", -1}};
  for (const auto &c : cases) {
    SysfsFixture fixture;
    fixture.addAdapter(QStringLiteral("ttyUSB0"), loggerStrings("FT232R USB UART"));
    fixture.addAdapter(QStringLiteral("ttyUSB1"), loggerStrings(c.description));
    EXPECT_EQ(ftdi::FindUsbLogger(), c.expected) << '"' << c.description << '"';
  }
  EXPECT_TRUE(ui.messages().empty());
}

TEST_F(D2xx, SeveralLoggersShowOneBox) {
  sysfs.addAdapter(QStringLiteral("ttyUSB0"), loggerStrings("Kalvor USB", "A1"));
  sysfs.addAdapter(QStringLiteral("ttyUSB1"), loggerStrings("Tripo USB", "A2"));
  EXPECT_EQ(ftdi::FindUsbLogger(), ftdi::kSeveralLoggers);
  ASSERT_EQ(ui.messages().size(), 1u);
  EXPECT_EQ(ui.messages()[0].request.text,
            QStringLiteral("Connect only one USB logger!\r\n2 USB loggers found"));
  EXPECT_EQ(ui.messages()[0].request.type, mtError);
  EXPECT_EQ(ui.messages()[0].request.buttons, TMsgDlgButtons{mbOK});
}

TEST_F(D2xx, NoLibraryOrNoEntryPointFindsNothingSilently) {
  sysfs.addAdapter(QStringLiteral("ttyUSB0"), loggerStrings("Kalvor USB"));
  ftdi::SetLibraryPath(QStringLiteral("/nonexistent/libkvd2xx.so"));
  EXPECT_EQ(ftdi::FindUsbLogger(), ftdi::kNoLogger);
  EXPECT_FALSE(ftdi::LibraryLoaded());
  EXPECT_EQ(ftdi::GetFTDeviceCount(false), ftdi::kNotLoaded);
  std::int32_t port = 5;
  EXPECT_EQ(ftdi::ReadPortNumber(port, false), ftdi::kNotLoaded);
  EXPECT_EQ(port, 0);

  // A library without the D2XX names stays loaded, but every call lacks its entry point.
  ftdi::SetLibraryPath(QStringLiteral("libm.so.6"));
  EXPECT_EQ(ftdi::LoadFtdiLibrary(), ftdi::kNoEntryPoint);
  EXPECT_TRUE(ftdi::LibraryLoaded());
  EXPECT_EQ(ftdi::LoadFtdiLibrary(), 0);
  EXPECT_EQ(ftdi::GetFTDeviceCount(false), ftdi::kNoEntryPoint);
  EXPECT_EQ(ftdi::FindUsbLogger(), ftdi::kNoLogger);
  EXPECT_TRUE(ui.messages().empty());
}

TEST_F(D2xx, OpenUsbLoggerGivesPortAndAdapterTexts) {
  sysfs.addAdapter(QStringLiteral("ttyUSB0"), loggerStrings("FT232R USB UART"));
  sysfs.addAdapter(QStringLiteral("ttyUSB3"), loggerStrings("Kalvor USB", "KV123456"));
  const int index = ftdi::FindUsbLogger();
  ASSERT_EQ(index, 1);
  TFT_USER_Data texts;
  EXPECT_EQ(ftdi::OpenUsbLogger(index, &texts), 36); // ttyUSB3 is COM36
  EXPECT_EQ(texts.Manufacturer, QStringLiteral("Varda"));
  EXPECT_EQ(texts.Description, QStringLiteral("Kalvor USB"));
  EXPECT_EQ(texts.SerialNumber, QStringLiteral("KV123456"));
  EXPECT_EQ(ftdi::OpenUsbLogger(ftdi::kNoLogger, &texts), 0);

  // The port table's settings entry names the tty's port.
  registerComPort(150, QStringLiteral("/dev/ttyUSB3"));
  EXPECT_EQ(ftdi::OpenUsbLogger(index, nullptr), 150);
  clearComPorts();
  EXPECT_TRUE(ui.messages().empty());

  // A logger whose texts the logger object holds loses them when its port closes.
  TCiaComPort port;
  TKalvorLogger logger;
  logger.SetComPort(&port);
  logger.UsbTexts = texts;
  logger.Open(false);
  EXPECT_TRUE(logger.UsbTexts.Manufacturer.isEmpty() && logger.UsbTexts.Description.isEmpty() &&
              logger.UsbTexts.SerialNumber.isEmpty());
  logger.SetComPort(nullptr);
}

TEST_F(D2xx, FailingCallsEachShowTheirBox) {
  // An unprogrammed EEPROM: two blanks between the call name and the dash.
  sysfs.addAdapter(QStringLiteral("ttyUSB0"), UsbStrings{});
  ASSERT_EQ(ftdi::LoadFtdiLibrary(), 0);
  TFT_USER_Data texts;
  texts.Description = QStringLiteral("unchanged");
  EXPECT_EQ(ftdi::OpenUsbLogger(0, &texts), 0);
  EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("FT_EE_Read  - EEPROM not programmed...")});
  EXPECT_EQ(texts.Description, QStringLiteral("unchanged"));

  // FT_Open fails: the three other calls are still made, each failing one with its box.
  ui.clear();
  EXPECT_EQ(ftdi::OpenUsbLogger(4, &texts), 0);
  EXPECT_EQ(boxTexts(), (QStringList{QStringLiteral("FT_Open - Device not found..."),
                                     QStringLiteral("FT_GetComPortNumber - Invalid handle..."),
                                     QStringLiteral("FT_EE_Read  - Invalid handle..."),
                                     QStringLiteral("FT_Close - Invalid handle...")}));
  for (const auto &message : ui.messages())
    EXPECT_EQ(message.request.type, mtError);
}

TEST_F(D2xx, StatusTexts) {
  const char *suffixes[] = {" - Invalid handle...",
                            " - Device not found...",
                            " - Device not opened...",
                            " - General IO error...",
                            " - Insufficient resources...",
                            " - Invalid parameter...",
                            " - Invalid baud rate...",
                            " Device not opened for erase...",
                            " Device not opened for write...",
                            " - Failed to write...",
                            " - EEPROM read failed...",
                            " - EEPROM write failed...",
                            " - EEPROM erase failed...",
                            " - EEPROM not present...",
                            " - EEPROM not programmed...",
                            " - Invalid arguments...",
                            " - Other error ..."};
  for (int status = 1; status <= 17; ++status)
    EXPECT_EQ(ftdi::StatusText(QStringLiteral("FT_Close"), status),
              QStringLiteral("FT_Close") + QLatin1String(suffixes[status - 1]));
  EXPECT_EQ(ftdi::StatusText(QStringLiteral("FT_Close"), 18), QString());
  EXPECT_EQ(ftdi::StatusText(QStringLiteral("FT_Close"), 0), QString());
}

TEST_F(D2xx, UnreadableDescriptionIsRetriedUntilTheDevicesChange) {
  sysfs.addAdapter(QStringLiteral("ttyUSB0"), loggerStrings("Kalvor USB"));
  sysfs.addUnreadableAdapter(QStringLiteral("ttyUSB1"));
  ftdi::SetRetryDelay(200);
  // Plugging in another adapter during the retries ends the search.
  int retriesSeen = 0;
  QTimer plug;
  plug.setSingleShot(true);
  QObject::connect(&plug, &QTimer::timeout, [&] {
    retriesSeen = 1;
    sysfs.addAdapter(QStringLiteral("ttyUSB2"), loggerStrings("FT232R USB UART"));
  });
  plug.start(300);
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(ftdi::FindUsbLogger(), ftdi::kDevicesChanged);
  EXPECT_EQ(retriesSeen, 1);
  EXPECT_LT(timer.elapsed(), 1500);

  // Unplugging one ends it too.
  sysfs.removeAdapter(QStringLiteral("ttyUSB2"));
  QTimer::singleShot(300, [&] { sysfs.removeAdapter(QStringLiteral("ttyUSB0")); });
  EXPECT_EQ(ftdi::FindUsbLogger(), ftdi::kDevicesChanged);

  // Unchanged devices: ten retries, then the search gives up.
  ftdi::SetRetryDelay(20);
  timer.restart();
  EXPECT_EQ(ftdi::FindUsbLogger(), ftdi::kDevicesChanged);
  EXPECT_GE(timer.elapsed(), 10 * 20);
  EXPECT_TRUE(ui.messages().empty());
}

TEST_F(D2xx, AdapterWithoutProductStringHasAnEmptyDescription) {
  sysfs.addAdapter(QStringLiteral("ttyUSB0"),
                   UsbStrings{std::nullopt, QByteArray("Varda"), QByteArray("X1")});
  sysfs.addAdapter(QStringLiteral("ttyUSB1"), loggerStrings("Tripo USB"));
  ASSERT_EQ(ftdi::LoadFtdiLibrary(), 0);
  ASSERT_EQ(ftdi::GetFTDeviceDescription(0, false), 0);
  EXPECT_EQ(ftdi::LastDescription(), QString());
  EXPECT_EQ(ftdi::FindUsbLogger(), 1);
}

} // namespace
