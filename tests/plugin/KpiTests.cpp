// The built plug-in library Kalvor.kpi, loaded with dlopen and driven through
// its exports as the host drives it: against kvsim on a pseudo-terminal
// registered as a COM port, and against sysfs fixtures for the USB search.
// Boxes are read from a scripted UI service installed inside the library.
#include "host/kpiInclude.h"
#include "plugin/KvArticles.h"
#include "plugin/KvLoggerCom.h"

#include "KvsimProcess.h"
#include "PseudoTerminal.h"
#include "SysfsFixture.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/UiService.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace kv;
using namespace kvtest;

const QString kBuiltPlugin = QStringLiteral(KV_BIN_DIR "/Plugins/Kalvor.kpi");
constexpr int kSimPort = 240;
constexpr int kPluginId = 7;
constexpr std::int32_t kServedCapabilities = pcConfigure | pcStart | pcDump;

using TInstallUiProc = IUiService *(*)(IUiService *);

/// The library and its exports, bound by name as the host binds them.
struct KpiLibrary {
  explicit KpiLibrary(const QString &path) {
    handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
      return;
    bind(Initialize, kpi::Initialize);
    bind(Uninitialize, kpi::Uninitialize);
    bind(GetPluginInfo, kpi::GetPluginInfo);
    bind(AboutPlugin, kpi::AboutPlugin);
    bind(ConfigurePlugin, kpi::ConfigurePlugin);
    bind(InstallCallbackProc, kpi::InstallCallbackProc);
    bind(GetLoggerInfo, kpi::GetLoggerInfo);
    bind(GetSensorInfo, kpi::GetSensorInfo);
    bind(ViewLoggerInfo, kpi::ViewLoggerInfo);
    bind(ViewStartDialog, kpi::ViewStartDialog);
    bind(StartLogger, kpi::StartLogger);
    bind(DumpStart, kpi::DumpStart);
    bind(DumpComplete, kpi::DumpComplete);
    bind(GetDumpStatus, kpi::GetDumpStatus);
    bind(GetChannelInfo, kpi::GetChannelInfo);
    bind(CalibrateLogger, kpi::CalibrateLogger);
    bind(DisplayOnLineValues, kpi::DisplayOnLineValues);
    bind(GetLoggedValue, kpi::GetLoggedValue);
    bind(GetCustomMenuItem, kpi::GetCustomMenuItem);
    bind(ExecuteCustomProc, kpi::ExecuteCustomProc);
    bind(InstallUi, "KvTestInstallUiService");
  }
  ~KpiLibrary() {
    if (handle)
      dlclose(handle);
  }
  KpiLibrary(const KpiLibrary &) = delete;
  KpiLibrary &operator=(const KpiLibrary &) = delete;

  template <typename T> void bind(T &entry, const char *name) {
    entry = reinterpret_cast<T>(dlsym(handle, name));
    if (!entry)
      missing << QString::fromLatin1(name);
  }

  void *handle = nullptr;
  QStringList missing;
  TInitializeProc Initialize = nullptr;
  TUninitializeProc Uninitialize = nullptr;
  TGetPluginInfoProc GetPluginInfo = nullptr;
  TAboutPluginProc AboutPlugin = nullptr;
  TConfigurePluginProc ConfigurePlugin = nullptr;
  TInstallCallbackProcProc InstallCallbackProc = nullptr;
  TGetLoggerInfoProc GetLoggerInfo = nullptr;
  TGetSensorInfoProc GetSensorInfo = nullptr;
  TViewLoggerInfoProc ViewLoggerInfo = nullptr;
  TViewStartDialogProc ViewStartDialog = nullptr;
  TStartLoggerProc StartLogger = nullptr;
  TDumpStartProc DumpStart = nullptr;
  TDumpCompleteProc DumpComplete = nullptr;
  TGetDumpStatusProc GetDumpStatus = nullptr;
  TGetChannelInfoProc GetChannelInfo = nullptr;
  TCalibrateLoggerProc CalibrateLogger = nullptr;
  TDisplayOnLineValuesProc DisplayOnLineValues = nullptr;
  TGetLoggedValueProc GetLoggedValue = nullptr;
  TGetCustomMenuItemProc GetCustomMenuItem = nullptr;
  TExecuteCustomProcProc ExecuteCustomProc = nullptr;
  TInstallUiProc InstallUi = nullptr;
};

/// What the host's callback saw.
struct CallbackLog {
  KpiLibrary *library = nullptr;
  std::vector<std::int32_t> ids, messages, params;
  std::vector<std::uint32_t> done, total;
  QStringList texts;
};
CallbackLog *currentLog = nullptr;

void hostCallback(std::int32_t pluginId, std::int32_t message, std::int32_t param) {
  if (!currentLog)
    return;
  currentLog->ids.push_back(pluginId);
  currentLog->messages.push_back(message);
  currentLog->params.push_back(param);
  if (message == cmDumpStatus) {
    TDumpStatus status{};
    currentLog->library->GetDumpStatus(&status);
    currentLog->done.push_back(status.Done);
    currentLog->total.push_back(status.Total);
    currentLog->texts << status.Text.text();
    QCoreApplication::processEvents();
  }
}

/// A plug-in file loaded, initialised and given the host callback, with the
/// test's scripted UI service inside it; unloaded as the host unloads it.
class LoadedPlugin {
public:
  LoadedPlugin(const QString &file, const QString &iniFile, const QString &docFolder) : library(file) {
    if (!library.handle || !library.missing.isEmpty())
      return;
    library.InstallUi(&ui);
    THostInfo host{};
    host.HostName = QStringLiteral("Kalvor LT");
    host.HostVersion = QStringLiteral("4.0");
    host.HostIniFile = iniFile;
    host.HostDocFolder = docFolder + QLatin1Char('/');
    library.Initialize(&host);
    library.GetPluginInfo(&info);
    log.library = &library;
    currentLog = &log;
    installed = library.InstallCallbackProc(kPluginId, &hostCallback) != 0;
  }
  ~LoadedPlugin() {
    if (!ok())
      return;
    library.Uninitialize();
    library.InstallUi(nullptr);
    if (currentLog == &log)
      currentLog = nullptr;
  }
  bool ok() const { return library.handle && library.missing.isEmpty(); }
  QStringList boxTexts() const {
    QStringList texts;
    for (const auto &message : ui.messages())
      texts << message.request.text;
    return texts;
  }

  KpiLibrary library;
  ScriptedUiService ui;
  TPluginInfo info{};
  CallbackLog log;
  bool installed = false;
};

/// Runs action on the first modal window that opens within the time-out.
using kvtest::onModal;

class Kpi : public testing::Test {
protected:
  void SetUp() override {
    clearComPorts();
    iniFile = dir.file(QStringLiteral("host.ini"));
  }
  void setSettings(int comPort, const QString &startDialog = QString()) {
    TIniFile ini(iniFile);
    ini.writeInteger(QStringLiteral("Kalvor"), QStringLiteral("COM Port"), comPort);
    if (!startDialog.isEmpty())
      ini.writeString(QStringLiteral("Kalvor"), QStringLiteral("Start dialog"), startDialog);
  }
  std::unique_ptr<LoadedPlugin> load(const QString &file = kBuiltPlugin) {
    auto plugin = std::make_unique<LoadedPlugin>(file, iniFile, dir.path());
    EXPECT_TRUE(plugin->ok()) << dlerror() << plugin->library.missing.join(QLatin1Char(' ')).toStdString();
    return plugin;
  }
  /// A copy of the built plug-in under another name, alone in its folder.
  QString copyPlugin(const QString &name) {
    QDir().mkpath(dir.file(name + QStringLiteral(".d")));
    const QString file = dir.file(name + QStringLiteral(".d/") + name);
    QFile::remove(file);
    EXPECT_TRUE(QFile::copy(kBuiltPlugin, file));
    return file;
  }

  TempDir dir;
  QString iniFile;
  SysfsFixture sysfs; ///< no USB adapters unless a test adds them
};

TEST_F(Kpi, ExportsOnlyItsInterface) {
  KpiLibrary library(kBuiltPlugin);
  ASSERT_TRUE(library.handle) << dlerror();
  EXPECT_TRUE(library.missing.isEmpty()) << library.missing.join(QLatin1Char(' ')).toStdString();
  // Nothing linked into the library is visible from outside.
  for (const char *hidden : {"_ZN2kv9uiServiceEv", "_ZN2kv16installUiServiceEPNS_10IUiServiceE",
                             "_ZN2kv13TKalvorPluginD1Ev", "_ZN2kv11TCiaComPortC1Ev", "FT_ListDevices"})
    EXPECT_EQ(dlsym(library.handle, hidden), nullptr) << hidden;
}

TEST_F(Kpi, PluginInfoAndCustomMenu) {
  auto plugin = load();
  ASSERT_TRUE(plugin->ok());
  const TPluginInfo &info = plugin->info;
  EXPECT_EQ(info.Name.text(), QStringLiteral("Kalvor"));
  EXPECT_EQ(info.Company.text(), QStringLiteral("Varda"));
  EXPECT_EQ(info.Version.text(), QStringLiteral("4.0.0.1"));
  EXPECT_EQ(+info.Capabilities, kServedCapabilities);
  EXPECT_EQ(info.Digits.text(), QStringLiteral("0123456789ABCDEF"));
  EXPECT_EQ(+info.Mark, 1);
  EXPECT_EQ(info.LoggerType.Length, 0);
  EXPECT_TRUE(plugin->installed);
  EXPECT_EQ(plugin->library.InstallCallbackProc(kPluginId, nullptr), 0);

  TPluginMenuItem item{};
  item.Index = 1;
  EXPECT_EQ(plugin->library.GetCustomMenuItem(&item), 1);
  EXPECT_EQ(item.Caption.Length, 0);
  item.Index = 0;
  EXPECT_EQ(plugin->library.GetCustomMenuItem(&item), 1);
  EXPECT_EQ(item.Caption.text(), QStringLiteral("Linearize connected sensor..."));
  EXPECT_TRUE(plugin->ui.messages().empty());
}

TEST_F(Kpi, EditionByFileName) {
  const struct {
    const char *file;
    const char *name;
  } cases[] = {{"tripo.kpi", "Tripo USB"},
               {"TripoLab.kpi", "Tripo USB"},
               {"x.kpi", "Kalvor"},
               {"Kalvor.kpi", "Kalvor"}};
  for (const auto &c : cases) {
    auto plugin = load(copyPlugin(QString::fromLatin1(c.file)));
    ASSERT_TRUE(plugin->ok());
    EXPECT_EQ(plugin->info.Name.text(), QLatin1String(c.name)) << c.file;
  }
}

/// The settings dialog, driven while it is shown: inspect it, then press a button.
struct DialogSeen {
  bool shown = false;
  bool wizard = false;
  int count = -1;
  QString selected;
};

void driveConfigDialog(DialogSeen &seen, std::function<void(QWidget *)> act) {
  onModal([&seen, act](QWidget *dialog) {
    seen.shown = dialog->objectName() == QLatin1String("ConfigDialog");
    auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("PortCombo"));
    seen.wizard = dialog->findChild<QRadioButton *>(QStringLiteral("WizardR"))->isChecked();
    seen.count = combo->count();
    seen.selected = combo->currentText();
    act(dialog);
  });
}

TEST_F(Kpi, SettingsDialogReadsAndStoresSettings) {
  KvsimProcess sim({QStringLiteral("--freeze")}, kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  setSettings(kSimPort, QStringLiteral("WIZARD"));
  {
    auto plugin = load();
    ASSERT_TRUE(plugin->ok());
    DialogSeen seen;
    driveConfigDialog(seen, [](QWidget *dialog) {
      dialog->findChild<QRadioButton *>(QStringLiteral("ClassicR"))->setChecked(true);
      dialog->findChild<QPushButton *>(QStringLiteral("OkBtn"))->click();
    });
    plugin->library.ConfigurePlugin();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.wizard);
    EXPECT_TRUE(seen.selected.startsWith(QStringLiteral("COM240 - ") + sim.path()))
        << seen.selected.toStdString();
    EXPECT_TRUE(plugin->ui.messages().empty()) << plugin->boxTexts().join(QLatin1Char('|')).toStdString();
  }
  const TIniFile ini(iniFile);
  EXPECT_EQ(ini.readString(QStringLiteral("Kalvor"), QStringLiteral("Start dialog"), QString()),
            QStringLiteral("Classic"));
  EXPECT_EQ(ini.readInteger(QStringLiteral("Kalvor"), QStringLiteral("COM Port"), -1), kSimPort);

  // Without a section: classic, and the first port offered; Cancel stores nothing.
  QFile::remove(iniFile);
  auto plugin = load();
  DialogSeen seen;
  driveConfigDialog(
      seen, [](QWidget *dialog) { dialog->findChild<QPushButton *>(QStringLiteral("CancelBtn"))->click(); });
  plugin->library.ConfigurePlugin();
  EXPECT_TRUE(seen.shown);
  EXPECT_FALSE(seen.wizard);
  EXPECT_GE(seen.count, 1);
  EXPECT_FALSE(seen.selected.isEmpty());
  EXPECT_FALSE(QFile::exists(iniFile));
}

TEST_F(Kpi, SettingsDialogPortTestFailure) {
  // A configured port whose device cannot be opened as a terminal.
  writeFile(dir.file(QStringLiteral("not-a-tty")), "x");
  registerComPort(243, dir.file(QStringLiteral("not-a-tty")));
  setSettings(243);
  auto plugin = load();
  int attempts = 0;
  std::function<void(QWidget *)> press = [&](QWidget *dialog) {
    ++attempts;
    auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("OkBtn"));
    auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("CancelBtn"));
    ok->click(); // fails: the dialog stays open
    QTimer::singleShot(50, cancel, [cancel] { cancel->click(); });
  };
  onModal(press);
  plugin->library.ConfigurePlugin();
  clearComPorts();
  EXPECT_EQ(attempts, 1);
  ASSERT_EQ(plugin->ui.messages().size(), 1u);
  EXPECT_TRUE(
      plugin->ui.messages()[0].request.text.startsWith(QStringLiteral("Can not open selected port!\r( ")));
  EXPECT_TRUE(plugin->ui.messages()[0].request.text.endsWith(QStringLiteral(" )")));
  EXPECT_EQ(plugin->ui.messages()[0].request.type, mtError);
}

/// Arguments of a frozen kvsim with a known measurement.
QStringList simArguments(int generation) {
  return {QStringLiteral("--generation"), QString::number(generation),
          QStringLiteral("--memory"),     QStringLiteral("4"),
          QStringLiteral("--samples"),    QStringLiteral("300"),
          QStringLiteral("--interval"),   QStringLiteral("60"),
          QStringLiteral("--wave"),       QStringLiteral("constant:20"),
          QStringLiteral("--start"),      QStringLiteral("2026-01-05T10:00Z"),
          QStringLiteral("--serial"),     QStringLiteral("123"),
          QStringLiteral("--freeze")};
}

/// The logger object's conversion of kvsim's memory, for comparison.
struct Expected {
  std::unique_ptr<TKalvorLogger> logger = std::make_unique<TKalvorLogger>();
};

Expected expectedDump(const QByteArray &memory, int generation) {
  Expected expected;
  const int majors[] = {2, 20, 55, 85};
  auto image = expected.logger->Image();
  std::memcpy(image.data(), memory.constData(), std::min<std::size_t>(image.size(), memory.size()));
  expected.logger->ApplyIdentifyAnswer(0, static_cast<std::uint8_t>(majors[generation]),
                                       static_cast<std::uint8_t>(memory.size() / 1024));
  expected.logger->Convert();
  return expected;
}

TEST_F(Kpi, DumpOfEachGeneration) {
  setSettings(kSimPort);
  for (int generation = 0; generation <= 3; ++generation) {
    SCOPED_TRACE(generation);
    const QStringList args = simArguments(generation);
    const Expected expected =
        expectedDump(KvsimProcess::builtImage(args, dir.file(QStringLiteral("image.bin"))), generation);
    ASSERT_GT(expected.logger->LoggedValues().Count(), 0);
    KvsimProcess sim(args, kSimPort);
    ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
    auto plugin = load();
    ASSERT_TRUE(plugin->ok());
    KpiLibrary &kpi = plugin->library;

    ASSERT_EQ(kpi.DumpStart(), 1) << plugin->boxTexts().join(QLatin1Char('|')).toStdString();
    const CallbackLog &log = plugin->log;
    ASSERT_GE(log.done.size(), 2u);
    EXPECT_EQ(log.done.front(), 0u);
    EXPECT_EQ(log.done.back(), 100u);
    for (std::size_t i = 1; i < log.done.size(); ++i)
      EXPECT_LE(log.done[i - 1], log.done[i]);
    for (std::size_t i = 0; i < log.messages.size(); ++i) {
      EXPECT_EQ(log.ids[i], kPluginId);
      EXPECT_EQ(log.messages[i], cmDumpStatus);
      EXPECT_EQ(log.params[i], 0);
    }
    EXPECT_EQ(log.total.back(), 100u);
    EXPECT_EQ(log.texts.back(), QStringLiteral("Receiving data from Kalvor..."));

    TLoggerInfo loggerInfo{};
    EXPECT_EQ(kpi.GetLoggerInfo(&loggerInfo), 1);
    EXPECT_EQ(loggerInfo.Name.text(), QStringLiteral("Kalvor ") + expected.logger->ModelName());
    EXPECT_EQ(loggerInfo.Article.text(), QStringLiteral("18501"));
    EXPECT_EQ(loggerInfo.SerialNumber.text(), QStringLiteral("123"));
    EXPECT_EQ(loggerInfo.Company.text(), QStringLiteral("Varda"));
    EXPECT_EQ(loggerInfo.Title.text(), QStringLiteral("Simulated measurement"));
    TSensorInfo sensorInfo{};
    EXPECT_EQ(kpi.GetSensorInfo(&sensorInfo), 1);
    EXPECT_EQ(+sensorInfo.ChannelCount, 1);
    EXPECT_EQ(bool(sensorInfo.Detachable), generation >= 2);
    EXPECT_EQ(sensorInfo.Name.text(), QStringLiteral("Temperature"));
    EXPECT_EQ(sensorInfo.CalibratedBy.text(), QStringLiteral("kvsim"));
    EXPECT_GT(+sensorInfo.CalibrationExpires, sensorInfo.Calibrated + 364);
    EXPECT_LT(+sensorInfo.CalibrationExpires, sensorInfo.Calibrated + 366);

    TChannelInfo channel{};
    EXPECT_EQ(kpi.GetChannelInfo(0, &channel), 1);
    EXPECT_EQ(channel.Name.text(), QStringLiteral("Temperature"));
    EXPECT_EQ(channel.Unit.text(), QStringLiteral("\u00b0C"));
    EXPECT_EQ(+channel.Min, -40);
    EXPECT_EQ(+channel.Max, 140);
    EXPECT_EQ(+channel.LowerLimit, +channel.Min);
    EXPECT_EQ(+channel.UpperLimit, +channel.Max);
    EXPECT_FALSE(channel.Digital);
    EXPECT_EQ(+channel.ADBits, 12);
    EXPECT_EQ(+channel.Offset, 0);
    EXPECT_EQ(+channel.Gain, 1);
    const plugin::TLoggedValues &values = expected.logger->LoggedValues();
    ASSERT_EQ(+channel.ValueCount, values.Count());
    EXPECT_EQ(+channel.ValueCount, 300);

    const double interval = 60.0 / 86400;
    for (int i = 0; i < channel.ValueCount; ++i) {
      TLoggedValue value{};
      ASSERT_EQ(kpi.GetLoggedValue(0, i, &value), 1);
      ASSERT_EQ(value.Time, values.Time(i)) << i;
      ASSERT_EQ(value.Value, values.Value(i)) << i;
      ASSERT_NEAR(value.Value, 20.0, 0.3) << i;
      ASSERT_EQ(value.Flags, 0);
      if (i > 0) {
        ASSERT_NEAR(value.Time - values.Time(i - 1), interval, 1e-9);
      }
    }
    // kvsim's first sample was taken at its --start time (UTC).
    TLoggedValue firstValue{};
    kpi.GetLoggedValue(0, 0, &firstValue);
    EXPECT_NEAR(firstValue.Time, encodeDate(2026, 1, 5) + 10.0 / 24, 0.001 / 86400);
    // The channel index is ignored.
    TLoggedValue first{}, other{};
    kpi.GetLoggedValue(0, 0, &first);
    kpi.GetLoggedValue(5, 0, &other);
    EXPECT_EQ(std::memcmp(&first, &other, sizeof first), 0);
    kpi.DumpComplete();
    EXPECT_TRUE(plugin->ui.messages().empty()) << plugin->boxTexts().join(QLatin1Char('|')).toStdString();
  }
}

TEST_F(Kpi, ChannelWithoutNameIsNumbered) {
  // An unlisted article has no sensor name.
  setSettings(kSimPort);
  KvsimProcess sim({QStringLiteral("--generation"), QStringLiteral("1"), QStringLiteral("--article"),
                    QStringLiteral("18590"), QStringLiteral("--memory"), QStringLiteral("2"),
                    QStringLiteral("--freeze")},
                   kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  auto plugin = load();
  ASSERT_EQ(plugin->library.DumpStart(), 1) << plugin->boxTexts().join(QLatin1Char('|')).toStdString();
  TChannelInfo channel{};
  plugin->library.GetChannelInfo(0, &channel);
  EXPECT_EQ(channel.Name.text(), QStringLiteral("Channel1"));
  plugin->library.GetChannelInfo(2, &channel);
  EXPECT_EQ(channel.Name.text(), QStringLiteral("Channel3"));

  // An index outside the values is a caller error: a box, and no exception crosses the boundary.
  TLoggedValue value{};
  EXPECT_EQ(plugin->library.GetLoggedValue(0, +channel.ValueCount, &value), 1);
  EXPECT_EQ(plugin->boxTexts(), QStringList{QStringLiteral("TLoggedValues: Index out of range!")});
  plugin->library.DumpComplete();
}

TEST_F(Kpi, DumpWithoutLoggerOrPort) {
  // No port configured and no USB logger.
  auto plugin = load();
  EXPECT_EQ(plugin->library.DumpStart(), 0);
  // The box's own text, then the port's: which device, and why it did not open.
  EXPECT_EQ(plugin->boxTexts(), QStringList{QStringLiteral(
                                    "There are no available USB logger or selected COM-ports in Settings!\n\n"
                                    "Cannot open port 'COM0'\nNo device belongs to this port number.")});
  EXPECT_EQ(plugin->ui.messages()[0].request.type, mtConfirmation);
  plugin->library.DumpComplete();

  // A port with nothing answering on it: no identify answer, so only the connect's own box.
  PseudoTerminal line;
  registerComPort(241, line.slavePath());
  setSettings(241);
  auto silent = load();
  EXPECT_EQ(silent->library.DumpStart(), 0);
  EXPECT_EQ(silent->boxTexts(), QStringList{QStringLiteral("No logger is connected!")});
  silent->library.DumpComplete();
  clearComPorts();
}

TEST_F(Kpi, WithoutD2xxLibrarySerialLoggerWorks) {
  sysfs.addAdapter(QStringLiteral("ttyUSB0"), loggerStrings("Kalvor USB"));
  const QString alone = copyPlugin(QStringLiteral("Kalvor.kpi"));
  ASSERT_FALSE(QFile::exists(QFileInfo(alone).absolutePath() + QStringLiteral("/libkvd2xx.so")));
  setSettings(kSimPort);
  KvsimProcess sim({QStringLiteral("--generation"), QStringLiteral("1"), QStringLiteral("--memory"),
                    QStringLiteral("2"), QStringLiteral("--freeze")},
                   kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  auto plugin = load(alone);
  EXPECT_EQ(plugin->library.DumpStart(), 1);
  plugin->library.DumpComplete();
  EXPECT_TRUE(plugin->ui.messages().empty()) << plugin->boxTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(Kpi, TwoUsbLoggersTouchNoPort) {
  sysfs.addAdapter(QStringLiteral("ttyUSB0"), loggerStrings("Kalvor USB", "A1"));
  sysfs.addAdapter(QStringLiteral("ttyUSB1"), loggerStrings("Kalvor USB", "A2"));
  PseudoTerminal line;
  registerComPort(241, line.slavePath());
  setSettings(241);
  auto plugin = load();
  EXPECT_EQ(plugin->library.DumpStart(), 0);
  EXPECT_EQ(plugin->boxTexts(),
            QStringList{QStringLiteral("Connect only one USB logger!\r\n2 USB loggers found")});
  plugin->library.DumpComplete();
  QCoreApplication::processEvents();
  EXPECT_TRUE(line.receiveAvailable().isEmpty());

  // The settings dialog shows the same box and offers no port.
  plugin->ui.clear();
  DialogSeen seen;
  driveConfigDialog(
      seen, [](QWidget *dialog) { dialog->findChild<QPushButton *>(QStringLiteral("CancelBtn"))->click(); });
  plugin->library.ConfigurePlugin();
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.count, 0);
  EXPECT_EQ(plugin->boxTexts(),
            QStringList{QStringLiteral("Connect only one USB logger!\r\n2 USB loggers found")});
  clearComPorts();
}

/// The first 48 bytes of a memory file: the setup header.
struct Header {
  std::int32_t start = 0;
  int interval = 0;
  int flags = 0;
  int logPointer = 0;
  std::int32_t clock = 0;
  QByteArray title;
};

Header readHeader(const QByteArray &memory) {
  Header h;
  if (memory.size() < 48)
    return h;
  const auto *b = reinterpret_cast<const std::uint8_t *>(memory.constData());
  const auto int32 = [b](int at) {
    return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                     std::uint32_t(b[at + 3]) << 24);
  };
  h.start = int32(0);
  h.interval = b[4] | b[5] << 8;
  h.flags = b[6];
  h.logPointer = b[7] | b[8] << 8;
  h.clock = int32(9);
  h.title = QByteArray(memory.constData() + 13, 35);
  h.title.truncate(h.title.indexOf('\0') < 0 ? 35 : h.title.indexOf('\0'));
  return h;
}

QDateTime toQDateTimeLocal(TDateTime value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  decodeDate(value, year, month, day);
  decodeTime(value, hour, minute, second, millisecond);
  return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

std::int32_t clockNow() {
  return systemTimeToLoggerClock(dateTimeToSystemTime(nowUtc()));
}

TEST_F(Kpi, StartLoggerAndRepeatedStart) {
  setSettings(kSimPort);
  const QString saved = dir.file(QStringLiteral("saved.bin"));
  KvsimProcess sim({QStringLiteral("--generation"), QStringLiteral("2"), QStringLiteral("--memory"),
                    QStringLiteral("4"), QStringLiteral("--interval"), QStringLiteral("120"),
                    QStringLiteral("--freeze"), QStringLiteral("--save-on-exit"), saved},
                   kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  auto plugin = load();
  KpiLibrary &kpi = plugin->library;
  ASSERT_EQ(kpi.DumpStart(), 1);
  kpi.DumpComplete();

  // The first start takes the parameters the logger object holds (here the dumped header).
  TStartInfo start{};
  std::memset(start.HostPart, 0xA5, sizeof start.HostPart);
  const std::int32_t before = clockNow();
  ASSERT_EQ(kpi.StartLogger(&start), 1) << plugin->boxTexts().join(QLatin1Char('|')).toStdString();
  const std::int32_t after = clockNow();
  EXPECT_FALSE(start.StartButton);
  EXPECT_FALSE(start.StopButton);
  EXPECT_NEAR(start.Interval, 120.0 / 86400, 1e-12);
  const int capacity = ((4096 - 353) * 2) / 3;
  EXPECT_NEAR(start.StopTime - start.StartTime, capacity * start.Interval, 1e-9);
  EXPECT_NEAR(start.StartTime, nowLocal(), 10.0 / 86400);
  for (std::uint8_t byte : start.HostPart)
    ASSERT_EQ(byte, 0xA5);

  // A repeated start asks for the title and takes the record's other values;
  // its answer is stored as typed, "%d" included.
  QString offered;
  onModal([&offered](QWidget *modal) {
    auto *input = qobject_cast<QInputDialog *>(modal);
    ASSERT_NE(input, nullptr);
    offered = input->textValue();
    input->setTextValue(QStringLiteral("Cellar 80% RH %d"));
    input->accept();
  });
  start.StopTime = 0; // replace the oldest value from now on
  ASSERT_EQ(kpi.StartLogger(&start), 1) << plugin->boxTexts().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(offered, QString());
  EXPECT_EQ(start.StopTime, 0);
  EXPECT_TRUE(plugin->ui.messages().empty()) << plugin->boxTexts().join(QLatin1Char('|')).toStdString();
  plugin.reset();

  ASSERT_TRUE(sim.stop());
  const Header header = readHeader(readFile(saved));
  EXPECT_EQ(header.title, QByteArray("Cellar 80% RH %d"));
  EXPECT_EQ(header.interval, 120);
  EXPECT_EQ(header.flags, 0x02); // start now, replace oldest
  EXPECT_EQ(header.logPointer, 0);
  EXPECT_GE(header.clock, before);
  EXPECT_LE(header.clock, after + 30);
  EXPECT_EQ(header.start, header.clock - 1);
}

/// Sets the text of a numeric field of a start dialog (the edit inside the up-down control).
void setField(QWidget *dialog, const char *name, int value) {
  auto *field = dialog->findChild<QWidget *>(QLatin1String(name));
  ASSERT_NE(field, nullptr) << name;
  auto *edit = field->findChild<QLineEdit *>(QStringLiteral("Edit"));
  ASSERT_NE(edit, nullptr) << name;
  edit->setText(QString::number(value));
}

template <typename T> T *child(QWidget *dialog, const char *name) {
  T *widget = dialog->findChild<T *>(QLatin1String(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// The start dialog of each style inside the real plug-in, filled from kvsim,
// its choices written to kvsim's memory by the start that follows.
TEST_F(Kpi, StartDialogOfEachStyleStartsTheLogger) {
  const struct {
    const char *style;
    const char *generation;
    bool atTime;
    bool replaceOldest;
    bool stopButton;
    int intervalSeconds;
    int expectedFlags;
  } cases[] = {{"Classic", "1", true, true, true, 30, 0x40 | 0x20 | 0x02},
               {"Wizard", "2", false, false, false, 75, 0x00}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.style);
    clearComPorts();
    setSettings(kSimPort, QLatin1String(c.style));
    const QString saved = dir.file(QStringLiteral("start-%1.bin").arg(QLatin1String(c.style)));
    KvsimProcess sim({QStringLiteral("--generation"), QLatin1String(c.generation), QStringLiteral("--memory"),
                      QStringLiteral("4"), QStringLiteral("--freeze"), QStringLiteral("--cal-date"),
                      QStringLiteral("now-400d"), QStringLiteral("--cal-months"), QStringLiteral("12"),
                      QStringLiteral("--save-on-exit"), saved},
                     kSimPort);
    ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
    auto plugin = load();
    KpiLibrary &kpi = plugin->library;
    ASSERT_NE(plugin->info.Capabilities & pcStart, 0);
    plugin->ui.queueMessageResult(mrOk); // the expired calibration's warning

    const TDateTime startAt = std::floor(nowLocal()) + 2 + 9.25 / 24; // 09:15 in two days
    QString caption;
    bool reminder = false;
    onModal([&](QWidget *dialog) {
      caption = dialog->windowTitle();
      reminder = child<QLabel>(dialog, "NextCalExpLbl")->isVisible();
      child<QLineEdit>(dialog, "EdTitle")->setText(QStringLiteral("Freezer 7"));
      if (c.replaceOldest)
        child<QRadioButton>(dialog, "ReplaceOldestR")->click();
      if (c.stopButton)
        child<QCheckBox>(dialog, "ButtonStop")->setChecked(true);
      if (c.atTime) {
        child<QRadioButton>(dialog, "StartAtTime")->click();
        child<QDateTimeEdit>(dialog, "StartTimeD")->setDateTime(toQDateTimeLocal(startAt));
      }
      auto *next = dialog->findChild<QPushButton *>(QStringLiteral("NextBtn"));
      if (next) {
        for (int page = 0; page < 3; ++page)
          next->click(); // start options, memory full, time
      }
      child<QRadioButton>(dialog, "TOInterval")->click();
      setField(dialog, "IntvHoursE", 0);
      setField(dialog, "IntvMinutesE", c.intervalSeconds / 60);
      setField(dialog, "IntvSecondsE", c.intervalSeconds % 60);
      if (next) {
        next->click(); // finish page
        next->click();
      } else {
        child<QPushButton>(dialog, "OkBtn")->click();
      }
    });
    ASSERT_EQ(kpi.ViewStartDialog(), 1) << plugin->boxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(caption.contains(QStringLiteral("Kalvor"))) << caption.toStdString();
    EXPECT_FALSE(caption.contains(QStringLiteral("%s")));
    EXPECT_TRUE(reminder);
    EXPECT_EQ(plugin->boxTexts(), QStringList{QStringLiteral("Next calibration date have expired!")});

    TStartInfo start{};
    const std::int32_t before = clockNow();
    ASSERT_EQ(kpi.StartLogger(&start), 1) << plugin->boxTexts().join(QLatin1Char('|')).toStdString();
    const std::int32_t after = clockNow();
    EXPECT_NEAR(start.Interval, c.intervalSeconds / 86400.0, 1e-12);
    EXPECT_EQ(start.StopButton != 0, c.stopButton);
    if (c.atTime)
      EXPECT_NEAR(start.StartTime, startAt, 0.5 / 86400);
    EXPECT_EQ(start.StopTime == 0, c.replaceOldest);
    plugin.reset();

    ASSERT_TRUE(sim.stop());
    const Header header = readHeader(readFile(saved));
    EXPECT_EQ(header.title, QByteArray("Freezer 7"));
    EXPECT_EQ(header.interval, c.intervalSeconds);
    EXPECT_EQ(header.flags, c.expectedFlags);
    EXPECT_EQ(header.logPointer, 0);
    EXPECT_GE(header.clock, before);
    EXPECT_LE(header.clock, after + 30);
    if (c.atTime)
      EXPECT_EQ(header.start, systemTimeToLoggerClock(dateTimeToSystemTime(localToUtc(startAt))));
    else
      EXPECT_EQ(header.start, header.clock - 1);
  }
}

// An identify that fails after the connect: its box, and no dialog with a guessed capacity.
TEST_F(Kpi, StartDialogNotShownWhenIdentifyFails) {
  setSettings(kSimPort);
  KvsimProcess sim({QStringLiteral("--generation"), QStringLiteral("1"), QStringLiteral("--fault"),
                    QStringLiteral("short-identify@2")},
                   kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  auto plugin = load();
  bool dialogShown = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&dialogShown] {
    if (QWidget *dialog = QApplication::activeModalWidget()) {
      dialogShown = true;
      dialog->close();
    }
  });
  watcher.start(20);
  EXPECT_EQ(plugin->library.ViewStartDialog(), 0);
  EXPECT_FALSE(dialogShown);
  EXPECT_EQ(plugin->ui.messages().size(), 1u) << plugin->boxTexts().join(QLatin1Char('|')).toStdString();
}

int countEntries(const char *folder) {
  return static_cast<int>(
      QDir(QString::fromLatin1(folder)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

TEST_F(Kpi, LoadingAgainLeavesNothingBehind) {
  setSettings(kSimPort);
  KvsimProcess sim({QStringLiteral("--generation"), QStringLiteral("1"), QStringLiteral("--memory"),
                    QStringLiteral("2"), QStringLiteral("--freeze")},
                   kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  const auto cycle = [this] {
    auto plugin = load();
    ASSERT_TRUE(plugin->ok());
    EXPECT_EQ(plugin->library.DumpStart(), 1);
    plugin->library.DumpComplete();
    EXPECT_EQ(plugin->library.DumpStart(), 1); // left open on purpose: Uninitialize closes it
  };
  cycle();
  const int threads = countEntries("/proc/self/task");
  const int files = countEntries("/proc/self/fd");
  for (int i = 0; i < 3; ++i)
    cycle();
  // Timers or posted events left by an unloaded library would run here.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 300)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(countEntries("/proc/self/task"), threads);
  EXPECT_EQ(countEntries("/proc/self/fd"), files);
}

} // namespace
