// The plug-in's state, data module and start command used directly (the
// same code the exports forward to): settings, connect over a serial port
// and over a USB adapter found in a sysfs fixture, connect errors, the start
// title and the sensor check of a start, against kvsim.
#include "plugin/FtdiInterface.h"
#include "plugin/KalvorPlugin.h"
#include "plugin/PortAccess.h"
#include "plugin/TConfigDialog.h"

#include "KvsimProcess.h"
#include "PseudoTerminal.h"
#include "SysfsFixture.h"
#include "platform/IniFile.h"
#include "platform/UiService.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QInputDialog>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

using namespace kv;
using namespace kvtest;

constexpr int kSimPort = 240;

using kvtest::onModal;

class KalvorPlugin : public testing::Test {
protected:
  void SetUp() override {
    clearComPorts();
    ftdi::SetLibraryPath(QStringLiteral(KV_BIN_DIR "/Plugins/libkvd2xx.so"));
  }
  void TearDown() override {
    plugin.reset();
    ftdi::SetLibraryPath(QString());
  }
  void setSettings(const QString &section, const QString &key, const QString &value) {
    TIniFile(iniFile).writeString(section, key, value);
  }
  TKalvorPlugin &create(const QString &libraryName = QStringLiteral("/opt/kvlt/Plugins/Kalvor.kpi")) {
    THostInfo host{};
    host.HostIniFile = iniFile;
    host.HostDocFolder = dir.path() + QLatin1Char('/');
    plugin = std::make_unique<TKalvorPlugin>(host, libraryName);
    return *plugin;
  }
  QStringList boxTexts() const {
    QStringList texts;
    for (const auto &message : ui.messages())
      texts << message.request.text;
    return texts;
  }
  QString sensorText() const {
    return QStringLiteral(
        "You cannot start a Kalvor Duplo immediatly without a sensor head connected.\r\n\r\nConnect a "
        "sensor head now, or if you choose to start at a certain time or with the start button, be "
        "sure to connect Kalvor to the sensor head before the measurement is started.");
  }

  TempDir dir;
  QString iniFile = dir.file(QStringLiteral("host.ini"));
  SysfsFixture sysfs;
  ScriptedUiService ui;
  ScopedUiService scope{ui};
  std::unique_ptr<TKalvorPlugin> plugin;
};

TEST_F(KalvorPlugin, SettingsOfEachEdition) {
  const struct {
    const char *startDialog; ///< nullptr: no section at all
    const char *comPort;
    const char *baud;
    bool wizard;
    int port;
    int baudrate;
  } cases[] = {{nullptr, nullptr, nullptr, false, 0, 9600},
               {"WIZARD", "5", "19200", true, 5, 19200},
               {"wizard", "7", nullptr, true, 7, 9600},
               {"Classic", "x", nullptr, false, 0, 9600},
               {"Wizardry", "", "4800", false, 0, 4800}};
  for (const auto &c : cases) {
    QFile::remove(iniFile);
    if (c.startDialog) {
      setSettings(QStringLiteral("Kalvor"), QStringLiteral("Start dialog"), QLatin1String(c.startDialog));
      setSettings(QStringLiteral("Kalvor"), QStringLiteral("COM Port"), QLatin1String(c.comPort));
      if (c.baud)
        setSettings(QStringLiteral("Kalvor"), QStringLiteral("Baud"), QLatin1String(c.baud));
    }
    TKalvorPlugin &p = create();
    EXPECT_EQ(p.Wizard(), c.wizard) << (c.startDialog ? c.startDialog : "none");
    EXPECT_EQ(p.ComPortSetting(), c.port);
    EXPECT_EQ(p.DataModule().ComPort.Baudrate(), c.baudrate);
    EXPECT_EQ(p.DataModule().ComPort.RxBuffer(), 8500u);
    EXPECT_EQ(p.DataModule().ComPort.TxBuffer(), 4000u);
  }

  // The Tripo edition keeps its settings in its own section.
  QFile::remove(iniFile);
  setSettings(QStringLiteral("Tripo USB"), QStringLiteral("COM Port"), QStringLiteral("9"));
  TKalvorPlugin &tripo = create(QStringLiteral("/x/TRIPO.kpi"));
  EXPECT_TRUE(tripo.IsTripo());
  EXPECT_EQ(tripo.PluginName(), QStringLiteral("Tripo USB"));
  EXPECT_EQ(tripo.ComPortSetting(), 9);
  EXPECT_EQ(tripo.HelpFile(), QStringLiteral("/x/TRIPO.chm"));
  tripo.StoreSettings(12, true);
  const TIniFile ini(iniFile);
  EXPECT_EQ(ini.readString(QStringLiteral("Tripo USB"), QStringLiteral("COM Port"), QString()),
            QStringLiteral("12"));
  EXPECT_EQ(ini.readString(QStringLiteral("Tripo USB"), QStringLiteral("Start dialog"), QString()),
            QStringLiteral("Wizard"));
}

TEST_F(KalvorPlugin, StartTitlesAndCalendarMonths) {
  const struct {
    const char *title;
    int counter;
    const char *expected;
  } titles[] = {{"Cellar 80% RH %d", 1, "Cellar 80% RH 1"},
                {"Run %d of %d", 12, "Run 12 of %d"},
                {"100% %s %x", 3, "100% %s %x"},
                {"%d", 2, "2"},
                {"", 1, ""},
                {"%%d", 4, "%4"}};
  for (const auto &c : titles)
    EXPECT_EQ(FormatStartTitle(QString::fromUtf8(c.title), c.counter), QString::fromUtf8(c.expected))
        << c.title;

  const struct {
    int year, month, day, months;
    int toYear, toMonth, toDay;
  } dates[] = {{2024, 1, 31, 1, 2024, 2, 29},
               {2023, 1, 31, 1, 2023, 2, 28},
               {2024, 11, 15, 12, 2025, 11, 15},
               {2024, 12, 31, 60, 2029, 12, 31},
               {2024, 3, 31, 1, 2024, 4, 30}};
  for (const auto &c : dates) {
    const TDateTime from = encodeDate(c.year, c.month, c.day) + 0.25;
    EXPECT_DOUBLE_EQ(IncMonth(from, c.months), encodeDate(c.toYear, c.toMonth, c.toDay) + 0.25);
  }
}

TEST_F(KalvorPlugin, PortAccessByOwnerGroupAndOthers) {
  const std::vector<gid_t> dialout{20};
  const struct {
    mode_t mode;
    uid_t owner;
    gid_t group;
    uid_t user;
    bool expected;
  } cases[] = {{0660, 0, 20, 1000, true},     {0660, 0, 21, 1000, false}, {0600, 1000, 20, 1000, true},
               {0060, 1000, 20, 1000, false}, {0666, 0, 21, 1000, true},  {0640, 0, 20, 1000, false},
               {0000, 5, 5, 0, true}};
  for (const auto &c : cases)
    EXPECT_EQ(MayOpenDevice(c.mode, c.owner, c.group, c.user, dialout), c.expected) << std::oct << c.mode;
  EXPECT_EQ(PortAccessNote(dir.file(QStringLiteral("missing"))), QString());
}

TEST_F(KalvorPlugin, ConnectWhenOpenReadsNothingAgain) {
  KvsimProcess sim({QStringLiteral("--generation"), QStringLiteral("1"), QStringLiteral("--memory"),
                    QStringLiteral("2"), QStringLiteral("--freeze")},
                   kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  setSettings(QStringLiteral("Kalvor"), QStringLiteral("COM Port"), QString::number(kSimPort));
  TKalvDM &dm = create().DataModule();
  ASSERT_TRUE(dm.Connect()) << boxTexts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(dm.Kalvor.Article(kbLogger), 18501);
  dm.Kalvor.SetArticle(kbLogger, 18716);
  EXPECT_TRUE(dm.Connect());
  EXPECT_EQ(dm.Kalvor.Article(kbLogger), 18716);
  dm.Disconnect();
  EXPECT_FALSE(dm.Kalvor.Connected());
  EXPECT_TRUE(ui.messages().empty());
}

TEST_F(KalvorPlugin, UsbLoggerConnectsThroughItsVirtualPort) {
  KvsimProcess sim({QStringLiteral("--generation"), QStringLiteral("2"), QStringLiteral("--memory"),
                    QStringLiteral("2"), QStringLiteral("--freeze")},
                   kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  ASSERT_TRUE(sim.path().startsWith(QStringLiteral("/dev/")));
  sysfs.addAdapter(QStringLiteral("ttyUSB7"), loggerStrings("Kalvor USB", "KV42"));
  sysfs.setDeviceName(QStringLiteral("ttyUSB7"), sim.path().mid(5));
  TKalvDM &dm = create().DataModule(); // no COM port in the settings
  ASSERT_TRUE(dm.Connect()) << boxTexts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(dm.Kalvor.ComPortNumber(), kSimPort);
  EXPECT_EQ(dm.Kalvor.UsbTexts.Manufacturer, QStringLiteral("Varda"));
  EXPECT_EQ(dm.Kalvor.UsbTexts.Description, QStringLiteral("Kalvor USB"));
  EXPECT_EQ(dm.Kalvor.UsbTexts.SerialNumber, QStringLiteral("KV42"));
  dm.Disconnect();
  EXPECT_TRUE(dm.Kalvor.UsbTexts.Manufacturer.isEmpty());
  EXPECT_TRUE(dm.Kalvor.UsbTexts.Description.isEmpty());
  EXPECT_TRUE(dm.Kalvor.UsbTexts.SerialNumber.isEmpty());
  EXPECT_TRUE(ui.messages().empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(KalvorPlugin, SettingsDialogLeavesOutTheUsbLoggersPort) {
  KvsimProcess sim({QStringLiteral("--freeze")}, kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  TConfigDialog dialog(QStringLiteral("Kalvor"), QString());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kalvor Settings"));
  dialog.FillPortList();
  EXPECT_GE(dialog.PortCombo->findData(kSimPort), 0);
  // The same pseudo-terminal as a USB logger's virtual port.
  sysfs.addAdapter(QStringLiteral("ttyUSB7"), loggerStrings("Kalvor USB"));
  sysfs.setDeviceName(QStringLiteral("ttyUSB7"), sim.path().mid(5));
  dialog.FillPortList();
  EXPECT_EQ(dialog.PortCombo->findData(kSimPort), -1);
  EXPECT_TRUE(ui.messages().empty()) << boxTexts().join(QLatin1Char('|')).toStdString();

  // Two USB loggers: no port at all, and dropping the list down says so.
  sysfs.addAdapter(QStringLiteral("ttyUSB8"), loggerStrings("Tripo USB"));
  dialog.PortCombo->showPopup();
  dialog.PortCombo->hidePopup();
  EXPECT_EQ(dialog.PortCombo->count(), 0);
  EXPECT_TRUE(dialog.OkBtn->isEnabled());
  EXPECT_EQ(boxTexts(),
            (QStringList{QStringLiteral("Connect only one USB logger!\r\n2 USB loggers found"),
                         QStringLiteral("There are no available COM-ports on this computer!\nIf you "
                                        "have an USB-serial adapter, please connect it and try again.")}));
  EXPECT_EQ(ui.messages().back().request.type, mtConfirmation);
}

TEST_F(KalvorPlugin, ConnectAndTransferErrorsShowTheirBoxes) {
  setSettings(QStringLiteral("Kalvor"), QStringLiteral("COM Port"), QString::number(kSimPort));
  {
    KvsimProcess sim(
        {QStringLiteral("--memory"), QStringLiteral("2"), QStringLiteral("--fault"), QStringLiteral("nak@2")},
        kSimPort);
    ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
    TKalvDM &dm = create().DataModule();
    int notified = 0;
    dm.OnConnectErrorNotify = [&notified] { ++notified; };
    EXPECT_FALSE(dm.Connect());
    EXPECT_EQ(boxTexts(), (QStringList{QStringLiteral("This version of Duplo cannot handle this function"),
                                       QStringLiteral("No logger is connected!")}));
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(dm.Kalvor.Connected());
  }
  ui.clear();
  {
    // The calibration command goes unanswered.
    KvsimProcess sim({QStringLiteral("--memory"), QStringLiteral("2"), QStringLiteral("--fault"),
                      QStringLiteral("no-answer@2")},
                     kSimPort);
    ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
    EXPECT_FALSE(create().DataModule().Connect());
    EXPECT_EQ(boxTexts(), (QStringList{QStringLiteral("No logger connected"),
                                       QStringLiteral("No logger is connected!")}));
  }
  ui.clear();
  {
    KvsimProcess sim({QStringLiteral("--memory"), QStringLiteral("2"), QStringLiteral("--fault"),
                      QStringLiteral("stop-block:s")},
                     kSimPort);
    ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
    TKalvorPlugin &p = create();
    EXPECT_FALSE(p.DumpStart());
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Error in transfer. Try again")});
    EXPECT_FALSE(p.DataModule().Kalvor.Connected());
  }
}

TEST_F(KalvorPlugin, CalibrationIntervalOutsideOneToSixtyMonths) {
  setSettings(QStringLiteral("Kalvor"), QStringLiteral("COM Port"), QString::number(kSimPort));
  for (const char *months : {"0", "61"}) {
    KvsimProcess sim({QStringLiteral("--generation"), QStringLiteral("1"), QStringLiteral("--memory"),
                      QStringLiteral("2"), QStringLiteral("--cal-months"), QLatin1String(months),
                      QStringLiteral("--freeze")},
                     kSimPort);
    ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
    TKalvorPlugin &p = create();
    ASSERT_TRUE(p.DumpStart());
    TSensorInfo info{};
    p.GetSensorInfo(info);
    EXPECT_EQ(info.CalibratedBy.Length, 0) << months;
    EXPECT_EQ(+info.CalibrationExpires, 0.0) << months;
    EXPECT_GT(+info.Calibrated, 40000.0);
    p.DumpComplete();
  }
}

/// The setup header of a memory file.
struct Header {
  std::int32_t start = 0;
  int interval = 0;
  int flags = 0;
  QByteArray title;
};

Header readHeader(const QByteArray &memory) {
  Header h;
  if (memory.size() < 48)
    return h;
  const auto *b = reinterpret_cast<const std::uint8_t *>(memory.constData());
  h.start = static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24);
  h.interval = b[4] | b[5] << 8;
  h.flags = b[6];
  h.title = QByteArray(memory.constData() + 13, 35);
  h.title.truncate(h.title.indexOf('\0') < 0 ? 35 : h.title.indexOf('\0'));
  return h;
}

TEST_F(KalvorPlugin, FirstStartPutsTheCounterIntoTheTitle) {
  const QString saved = dir.file(QStringLiteral("saved.bin"));
  KvsimProcess sim({QStringLiteral("--generation"), QStringLiteral("2"), QStringLiteral("--memory"),
                    QStringLiteral("4"), QStringLiteral("--freeze"), QStringLiteral("--save-on-exit"), saved},
                   kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  setSettings(QStringLiteral("Kalvor"), QStringLiteral("COM Port"), QString::number(kSimPort));
  TKalvorPlugin &p = create();
  TKalvDM &dm = p.DataModule();

  // What the start dialog does: a 40-character title keeps its first 34.
  ASSERT_TRUE(dm.Connect());
  p.ResetStartCounter();
  TStartParameters parameters;
  parameters.Title = QStringLiteral("A title of forty characters, cut at 34");
  EXPECT_TRUE(p.AcceptStartParameters(parameters));
  EXPECT_EQ(p.LastTitle(), parameters.Title.left(34));
  const TDateTime startAt = std::floor((nowLocal() + 1.0 / 24) * 86400) / 86400;
  parameters = TStartParameters{QStringLiteral("Cellar 80% RH %d"), 1, false, false, 300.0 / 86400, startAt};
  EXPECT_TRUE(p.AcceptStartParameters(parameters));
  EXPECT_EQ(p.LastTitle(), QStringLiteral("Cellar 80% RH %d"));
  dm.Disconnect();

  TStartInfo info{};
  ASSERT_TRUE(p.StartLogger(info)) << boxTexts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(p.StartCounter(), 1);
  EXPECT_FALSE(dm.Kalvor.Connected());
  EXPECT_NEAR(info.StartTime, startAt, 0.5 / 86400); // shows the chosen time again
  EXPECT_FALSE(info.StartButton);
  const int capacity = ((4096 - 353) * 2) / 3;
  EXPECT_NEAR(info.StopTime, info.StartTime + capacity * 300.0 / 86400, 1e-9);
  EXPECT_TRUE(ui.messages().empty()) << boxTexts().join(QLatin1Char('|')).toStdString();
  plugin.reset();

  ASSERT_TRUE(sim.stop());
  const Header header = readHeader(readFile(saved));
  EXPECT_EQ(header.title, QByteArray("Cellar 80% RH 1"));
  EXPECT_EQ(header.flags, 0x40);
  EXPECT_EQ(header.interval, 300);
  // A logger with sensor heads gets its start 3 seconds early.
  const std::int32_t chosen = systemTimeToLoggerClock(dateTimeToSystemTime(localToUtc(startAt)));
  EXPECT_EQ(header.start, chosen - 3);
}

TEST_F(KalvorPlugin, SensorCheckLooksAtTheModeAboutToBeWritten) {
  const QString saved = dir.file(QStringLiteral("saved.bin"));
  KvsimProcess sim({QStringLiteral("--generation"), QStringLiteral("2"), QStringLiteral("--no-sensor"),
                    QStringLiteral("--memory"), QStringLiteral("4"), QStringLiteral("--freeze"),
                    QStringLiteral("--save-on-exit"), saved},
                   kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  setSettings(QStringLiteral("Kalvor"), QStringLiteral("COM Port"), QString::number(kSimPort));
  TKalvorPlugin &p = create();
  TKalvDM &dm = p.DataModule();

  ASSERT_TRUE(dm.Connect());
  EXPECT_FALSE(dm.Kalvor.SensorHeadValid());
  // Start now without a sensor head is refused at once.
  EXPECT_FALSE(
      p.AcceptStartParameters(TStartParameters{QStringLiteral("Now"), 0, false, false, 60.0 / 86400, 0}));
  EXPECT_EQ(boxTexts(), QStringList{sensorText()});
  ui.clear();
  // At a set time it may start: the sensor head can be attached until then.
  const TDateTime later = nowLocal() + 1.0 / 24;
  EXPECT_TRUE(p.AcceptStartParameters(
      TStartParameters{QStringLiteral("Later"), 1, false, false, 60.0 / 86400, later}));
  dm.Disconnect();
  TStartInfo info{};
  ASSERT_TRUE(p.StartLogger(info)) << boxTexts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(p.StartCounter(), 1);

  // A repeated start whose time has passed starts now: refused, nothing written.
  info.StartTime = nowLocal() - 1.0 / 24;
  QString offered;
  onModal([&offered](QWidget *modal) {
    auto *input = qobject_cast<QInputDialog *>(modal);
    ASSERT_NE(input, nullptr);
    offered = input->textValue();
    input->accept();
  });
  EXPECT_FALSE(p.StartLogger(info));
  EXPECT_EQ(offered, QStringLiteral("Later"));
  EXPECT_EQ(boxTexts(), QStringList{sensorText()});
  EXPECT_EQ(p.StartCounter(), 1);
  EXPECT_FALSE(dm.Kalvor.Connected());

  // A repeated start at a future time passes, and a cancelled input box starts nothing.
  ui.clear();
  info.StartTime = nowLocal() + 2.0 / 24;
  onModal([](QWidget *modal) { static_cast<QDialog *>(modal)->accept(); });
  EXPECT_TRUE(p.StartLogger(info)) << boxTexts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(p.StartCounter(), 2);
  onModal([](QWidget *modal) { static_cast<QDialog *>(modal)->reject(); });
  EXPECT_FALSE(p.StartLogger(info));
  EXPECT_EQ(p.StartCounter(), 2);
  EXPECT_TRUE(ui.messages().empty());
  plugin.reset();

  ASSERT_TRUE(sim.stop());
  const Header header = readHeader(readFile(saved));
  EXPECT_EQ(header.title, QByteArray("Later"));
  EXPECT_EQ(header.flags, 0x40);
}

} // namespace
