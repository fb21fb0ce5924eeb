#include "plugin/TComPortList.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "plugin/ComPortTable.h"
#include "tests/plugin/PseudoTerminal.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(ComPortTable, NumbersAndFixedDevices) {
  const struct {
    const char *name;
    int number;
  } names[] = {{"COM7", 7}, {"com12", 12}, {"Com3", 3},  {"COM0", 0},  {"LPT1", 0},
               {"COM", 0},  {"COMx", 0},   {"COM-3", 0}, {"COM 3", 0}, {"COM3a", 0}};
  for (const auto &c : names)
    EXPECT_EQ(kv::comPortNumberOf(QString::fromLatin1(c.name)), c.number) << c.name;

  const struct {
    int port;
    const char *device;
  } devices[] = {{0, ""},
                 {1, "/dev/ttyS0"},
                 {32, "/dev/ttyS31"},
                 {33, "/dev/ttyUSB0"},
                 {64, "/dev/ttyUSB31"},
                 {65, "/dev/ttyACM0"},
                 {96, "/dev/ttyACM31"},
                 {97, ""}};
  for (const auto &c : devices)
    EXPECT_EQ(kv::fixedComPortDevice(c.port), QString::fromLatin1(c.device)) << c.port;
}

TEST(ComPortTable, SettingsOverrideAndAdd) {
  kvtest::clearComPorts();
  kvtest::registerComPort(3, QStringLiteral("/tmp/three"));
  kvtest::registerComPort(120, QStringLiteral("/tmp/hundred-twenty"));
  EXPECT_EQ(kv::comPortDevice(3), QStringLiteral("/tmp/three"));
  EXPECT_EQ(kv::comPortDevice(4), QStringLiteral("/dev/ttyS3"));
  EXPECT_EQ(kv::comPortDevice(120), QStringLiteral("/tmp/hundred-twenty"));
  EXPECT_EQ(kv::comPortDevice(121), QString());
  EXPECT_EQ(kv::comPortDevice(0), QString());

  const struct {
    const char *device;
    int port;
  } reverse[] = {{"/tmp/three", 3},     {"/tmp/hundred-twenty", 120},
                 {"/dev/ttyS3", 4},     {"/dev/ttyUSB0", 33},
                 {"/dev/ttyACM31", 96}, {"/dev/ttyACM32", 0},
                 {"/dev/ttyUSB", 0},    {"/dev/ttyUSBx", 0},
                 {"/dev/pts/4", 0},     {"", 0}};
  for (const auto &c : reverse)
    EXPECT_EQ(kv::comPortOfDevice(QString::fromLatin1(c.device)), c.port) << c.device;
  kvtest::clearComPorts();
}

/// A small /dev and /sys: ttyS0 with a UART, ttyS1 without one (type 0), a
/// USB adapter ttyUSB0 with a product string and a ttyACM0 without one.
class ComPortListTest : public testing::Test {
protected:
  void SetUp() override {
    kvtest::clearComPorts();
    const QString dev = dir.file(QStringLiteral("dev"));
    const QString sys = dir.file(QStringLiteral("sys"));
    QDir().mkpath(dev);
    for (const char *node : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM0"})
      kvtest::writeFile(dev + "/" + node, QByteArray());

    const QString classTty = sys + "/class/tty";
    QDir().mkpath(classTty + "/ttyS0");
    kvtest::writeFile(classTty + "/ttyS0/type", "4\n");
    QDir().mkpath(classTty + "/ttyS1");
    kvtest::writeFile(classTty + "/ttyS1/type", "0\n");

    const QString usbDevice = sys + "/devices/usb1/1-1";
    const QString usbPort = usbDevice + "/1-1:1.0/ttyUSB0";
    QDir().mkpath(usbPort);
    QDir().mkpath(sys + "/bus/usb-serial/drivers/ftdi_sio");
    kvtest::writeFile(usbDevice + "/idVendor", "0403\n");
    kvtest::writeFile(usbDevice + "/product", "Kalvor USB\n");
    QFile::link(sys + "/bus/usb-serial/drivers/ftdi_sio", usbPort + "/driver");
    QDir().mkpath(classTty + "/ttyUSB0");
    QFile::link(usbPort, classTty + "/ttyUSB0/device");

    const QString acmInterface = sys + "/devices/usb1/1-2/1-2:1.0";
    QDir().mkpath(acmInterface);
    QDir().mkpath(sys + "/bus/usb/drivers/cdc_acm");
    kvtest::writeFile(sys + "/devices/usb1/1-2/idVendor", "1234\n");
    QFile::link(sys + "/bus/usb/drivers/cdc_acm", acmInterface + "/driver");
    QDir().mkpath(classTty + "/ttyACM0");
    QFile::link(acmInterface, classTty + "/ttyACM0/device");

    // Ports of the settings file: a simulator on COM9 and COM10, and names
    // that are no COM port number.
    kvtest::writeFile(dir.file(QStringLiteral("sim9")), QByteArray());
    kvtest::writeFile(dir.file(QStringLiteral("sim10")), QByteArray());
    kvtest::registerComPort(10, dir.file(QStringLiteral("sim10")));
    kvtest::registerComPort(9, dir.file(QStringLiteral("sim9")));
    kvtest::registerComPort(0, dir.file(QStringLiteral("sim9")));
    kv::TIniFile(kv::settingsFileName())
        .writeString(QLatin1String(kv::kPortsSection), QStringLiteral("LPT1"),
                     dir.file(QStringLiteral("sim9")));

    list.setDeviceRoot(dev);
    list.setSysfsRoot(sys);
  }
  void TearDown() override { kvtest::clearComPorts(); }

  QStringList texts() const {
    QStringList result;
    for (int i = 0; i < list.Count(); ++i)
      result << list.Strings(i);
    return result;
  }

  kvtest::TempDir dir;
  kv::TComPortList list;
};

TEST_F(ComPortListTest, PresentPortsInNumberOrder) {
  list.Refresh();
  EXPECT_EQ(texts(), (QStringList{"COM1", "COM9", "COM10", "COM33", "COM65"}));

  const kv::TPortInfo &usb = list.Ports(list.IndexOfPort(33));
  EXPECT_EQ(usb.PortName, QStringLiteral("COM33"));
  EXPECT_EQ(usb.Device, QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(usb.FriendlyName, QStringLiteral("COM33 - /dev/ttyUSB0 (Kalvor USB)"));
  EXPECT_EQ(usb.ServiceName, QStringLiteral("ftdi_sio"));
  const kv::TPortInfo &acm = list.Ports(list.IndexOfPort(65));
  EXPECT_EQ(acm.FriendlyName, QStringLiteral("COM65 - /dev/ttyACM0"));
  EXPECT_EQ(acm.ServiceName, QStringLiteral("cdc_acm"));
  EXPECT_EQ(list.Ports(list.IndexOfPort(10)).FriendlyName,
            QStringLiteral("COM10 - ") + dir.file(QStringLiteral("sim10")));
  EXPECT_EQ(list.IndexOfPort(2), -1);
  EXPECT_EQ(list.IndexOfPort(0), -1);

  list.Delete(list.IndexOfPort(9));
  EXPECT_EQ(texts(), (QStringList{"COM1", "COM10", "COM33", "COM65"}));
}

TEST_F(ComPortListTest, DisplayStyles) {
  const struct {
    int style;
    const char *text;
  } cases[] = {{0, "COM33"},
               {1, "COM33"},
               {2, "COM33 - /dev/ttyUSB0 (Kalvor USB)"},
               {3, "COM33, COM33 - /dev/ttyUSB0 (Kalvor USB)"}};
  for (const auto &c : cases) {
    list.setDisplayStyle(c.style);
    list.Refresh();
    const int index = list.IndexOfPort(33);
    ASSERT_GE(index, 0);
    EXPECT_EQ(list.Strings(index), QString::fromUtf8(c.text)) << c.style;
  }
}

TEST_F(ComPortListTest, ServiceFilterAndAbsentPorts) {
  list.setServiceFilter({QStringLiteral("FTDI_SIO")});
  list.Refresh();
  EXPECT_EQ(texts(), QStringList{"COM33"});

  // Not only present ports: also the line without a UART behind it.
  list.setServiceFilter({});
  list.setPresentOnly(false);
  list.Refresh();
  EXPECT_EQ(texts(), (QStringList{"COM1", "COM2", "COM9", "COM10", "COM33", "COM65"}));
}

TEST_F(ComPortListTest, SettingsReplaceAFixedDevice) {
  kvtest::registerComPort(33, dir.file(QStringLiteral("sim9")));
  list.setDisplayStyle(2);
  list.Refresh();
  EXPECT_EQ(list.Strings(list.IndexOfPort(33)),
            QStringLiteral("COM33 - ") + dir.file(QStringLiteral("sim9")));
}

} // namespace
