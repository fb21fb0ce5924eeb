// The logger commands of the real main window, offscreen: the plug-in folder
// beside the program, the plug-in box and menu, the enabling rules, Start
// with the test plug-in, and F11 dumps from kvsim through the real Kalvor.kpi
// into a tape that opens as the presentation.

#include "app/AppSettings.h"
#include "app/TLoggerCommands.h"
#include "app/TMainWnd.h"
#include "data/TDataSheet.h"
#include "data/TLoggedValues.h"
#include "data/TTimeValues.h"
#include "host/TDumpStatusWnd.h"
#include "host/TDuplicateTapeDialog.h"
#include "host/TKalvorDBForm.h"
#include "host/TLoggerPlugin.h"
#include "host/TLoggerPluginManager.h"
#include "host/TStartInfoDialog.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "tape/TLogFile.h"
#include "tests/host/TestPluginScript.h"
#include "tests/plugin/KvsimProcess.h"
#include "tests/support/TapeValues.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

using namespace kv;

namespace {

// One port number serves both sides: the simulator processes of the Kalvor tests listen on it, and
// installKalvor writes it as the plug-in's "COM Port" so the plug-in talks to that simulator.
constexpr int kSimPort = 233;
using TInstallUiProc = IUiService *(*)(IUiService *);

// Object names of the logger commands whose enabled state the tests check one by one.
// PrintLoggerProperties is left out because it is checked by its visibility, not its enabled
// state.
const char *const kLoggerActions[] = {"StartDefaultPlugIn", "StartLoggerBA",          "DumpDefaultPlugIn",
                                      "DumpLoggerBA",       "ShowValueDefaultPlugIn", "ShowOnLineBA",
                                      "CalibrateLogger",    "SetupSelectedPlugIn",    "SetupBA",
                                      "AboutLogger",        "AboutSelectedPlugin"};

/// Runs `act` on the modal dialog of type T as soon as it is shown.
template <class T> void whenModal(std::function<void(T &)> act) {
  // The timer is parented to the application rather than to any window, so it survives the dialogs
  // it waits for. It polls every 20 ms until the active modal widget casts to T. It is stopped and
  // scheduled for deletion before act runs, so act may arm another whenModal for a following
  // dialog without this timer firing again on the same one.
  auto *timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(*dialog);
    }
  });
  // whenModal must be armed before the code that opens the dialog runs: that code blocks in the
  // dialog's own modal loop, and this timer can only fire inside it.
  timer->start(20);
}

// Gives each test a private home, an empty program folder with a Plugins folder, and a stored
// measurement folder. Helpers install built plug-ins, make the real main window, and reload the
// active plug-in with hooks that pass it script_ or pluginUi_.
class LoggerCommands : public testing::Test {
protected:
  void SetUp() override {
    home_ = std::make_unique<kvtest::TempDir>();
    // HOME and both XDG folders point into a fresh temporary folder, so the registry and settings
    // files that the window reads and writes belong to this test alone.
    setenv("HOME", home_->path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", home_->file("config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", home_->file("data").toLocal8Bit().constData(), 1);
    qputenv("KVD2XX_SYSFS_ROOT", home_->file("sysfs").toLocal8Bit()); // no USB adapters
    measurements_ = home_->file("Measurements");
    QDir().mkpath(measurements_);
    // program_ ends in a slash, so appending "Plugins" gives the folder the manager scans. The
    // first test checks that PluginDir equals exactly this path plus the trailing slash.
    program_ = home_->file("program/");
    QDir().mkpath(program_ + "Plugins");
    setProgramFolder(program_);
    // With a stored measurement folder the window asks nothing at start-up. Without it, a welcome
    // box and a folder dialog would be added to ui_'s messages, as the main window's first-start
    // test shows, and every message count here would be off.
    TIniFile(registryFileName()).writeString("Paths", "Default folder", measurements_);
  }
  void TearDown() override {
    // The window is destroyed while the program folder is still set, before that folder is
    // cleared. Destroying it is what stores the default plug-in in the registry, as the
    // box-and-menu test reads after its own reset.
    window_.reset();
    setProgramFolder(QString());
    qunsetenv("KVD2XX_SYSFS_ROOT");
  }

  /// Puts a built plug-in into the program's plug-in folder under a name.
  void installPlugin(const QString &built, const QString &name) {
    // An ASSERT inside a void helper only leaves the helper, not the calling test. QFile::copy
    // also fails when the target name already exists in the folder.
    ASSERT_TRUE(QFile::copy(built, program_ + "Plugins/" + name)) << built.toStdString();
  }
  void installTestPlugin(const QString &name = "test.kpi") {
    installPlugin(QStringLiteral(KV_TEST_PLUGIN_DIR "/full.kpi"), name);
  }
  void installKalvor() {
    installPlugin(QStringLiteral(KV_BIN_DIR "/Plugins/Kalvor.kpi"), "Kalvor.kpi");
    // The port goes into the settings file, not the registry file that SetUp writes the
    // measurement folder to.
    TIniFile(settingsFileName()).writeInteger("Kalvor", "COM Port", kSimPort);
  }

  // The settings are loaded from the files SetUp prepared. commands_ stays null if the window has
  // no TLoggerCommands child; the first test asserts that it was found.
  TMainWnd &makeWindow() {
    TAppSettings settings;
    settings.load();
    window_ = std::make_unique<TMainWnd>(settings);
    commands_ = window_->findChild<TLoggerCommands *>();
    return *window_;
  }
  TLoggerPluginManager &manager() { return commands_->manager(); }

  /// Loads the active plug-in again with the test's script (test plug-in) or
  /// the scripted UI service (Kalvor.kpi) handed to it.
  void reloadActiveWithScript() {
    // The active plug-in is saved first, because SetActivePlugin(nullptr) clears it and it has to
    // be set active again afterwards.
    TLoggerPlugin *active = manager().ActivePlugin();
    ASSERT_NE(active, nullptr);
    // The hook runs for every library the manager loads from now on. Each symbol is used only if
    // the library exports it, so one hook serves both libraries: the test plug-in takes script_,
    // and Kalvor.kpi takes pluginUi_.
    manager().OnLibraryLoaded = [this](TLoggerPlugin &, void *handle) {
      if (auto set = reinterpret_cast<kvtest::TTestPluginSetScript>(dlsym(handle, "TestPluginSetScript")))
        set(&script_);
      if (auto install = reinterpret_cast<TInstallUiProc>(dlsym(handle, "KvTestInstallUiService")))
        install(&pluginUi_);
    };
    // Deactivating and activating again loads the library anew, so the hook runs for it.
    // Capabilities a test puts into script_ only take effect through this reload.
    ASSERT_TRUE(manager().SetActivePlugin(nullptr));
    ASSERT_TRUE(manager().SetActivePlugin(active));
    // The plug-in menu is rebuilt after the reload, so the menu and the commands follow the
    // plug-in as it is loaded now.
    commands_->refreshPluginsMenu();
  }

  // Texts of every message box shown so far. They are joined into failure messages so that a
  // failed check shows which boxes appeared.
  QStringList boxes() const {
    QStringList texts;
    for (const auto &message : ui_.messages())
      texts << message.request.text;
    return texts;
  }
  /// Shown and active, so that its shortcuts (F10, F11) reach it.
  static void showActive(TMainWnd &window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  /// A key in the main window, made active again first: the dialogs and the
  /// dump window of the command before took the activation with them.
  static void press(TMainWnd &window, Qt::Key key) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, key);
  }
  // Status panel 2 is looked up by object name on each call; the tests expect it to show the
  // active plug-in's name, or nothing when no plug-in is active.
  QString statusPanel2() { return window_->findChild<QLabel *>("StatusPanel2")->text(); }

  std::unique_ptr<kvtest::TempDir> home_;
  QString measurements_;
  QString program_;
  ScriptedUiService ui_;
  // scoped_ is declared after ui_, so it is built from a complete ui_ and destroyed before it.
  // While scoped_ lives, the host's boxes and dialogs are recorded in ui_ and answered from its
  // queue.
  ScopedUiService scoped_{ui_};
  // A second scripted service, kept apart from ui_. The reload hands it to Kalvor.kpi, so boxes
  // the plug-in shows itself are counted separately from the host's.
  ScriptedUiService pluginUi_;
  kvtest::TestPluginScript script_;
  // window_ is declared after script_ and pluginUi_, so the window, and the plug-ins it loaded,
  // are destroyed before the objects that were handed to them.
  std::unique_ptr<TMainWnd> window_;
  TLoggerCommands *commands_ = nullptr;
};

// ---------------------------------------------------------------------------

TEST_F(LoggerCommands, WithoutAnActivePluginEveryCommandIsOffAndSaysSo) {
  TMainWnd &window = makeWindow();
  ASSERT_NE(commands_, nullptr);
  EXPECT_EQ(manager().Count(), 0);
  EXPECT_EQ(manager().PluginDir(), program_ + "Plugins/");
  // With no plug-in, every command is off, including the two About commands. The next test shows
  // those two are on as soon as any plug-in is active.
  for (const char *name : kLoggerActions)
    EXPECT_FALSE(window.action(name)->isEnabled()) << name;
  EXPECT_FALSE(window.action("PrintLoggerProperties")->isVisible());
  EXPECT_TRUE(statusPanel2().isEmpty());
  EXPECT_EQ(window.findChild<QComboBox *>("ActivePluginCB")->count(), 0);

  // The commands are called directly rather than through their actions, because a disabled QAction
  // ignores trigger. Each of the nine must answer with exactly one error box.
  const std::function<void()> commands[] = {
      [this] { commands_->start(); },           [this] { commands_->dump(); },
      [this] { commands_->showOnLine(); },      [this] { commands_->showProperties(); },
      [this] { commands_->printProperties(); }, [this] { commands_->calibrate(); },
      [this] { commands_->setup(); },           [this] { commands_->aboutPlugin(); },
      [this] { commands_->startedLoggers(); }};
  for (const auto &command : commands)
    command();
  // Exactly one box per command: no command stays silent and none shows its box twice.
  ASSERT_EQ(ui_.messages().size(), std::size(commands));
  for (const auto &message : ui_.messages()) {
    EXPECT_EQ(message.request.text, QStringLiteral("No Plugin is set active!"));
    EXPECT_EQ(message.request.type, mtError);
  }
}

TEST_F(LoggerCommands, CapabilityBitsEnableExactlyTheirCommands) {
  installTestPlugin();
  TMainWnd &window = makeWindow();
  ASSERT_NE(manager().ActivePlugin(), nullptr);
  // Each case sets one capability bit alone, next to the actions that bit must enable. pcPrintInfo
  // enables none of the listed actions; it only makes PrintLoggerProperties visible.
  struct Case {
    std::int32_t capabilities;
    std::vector<const char *> enabled;
  } cases[] = {
      {0, {}},
      {pcStart, {"StartDefaultPlugIn", "StartLoggerBA"}},
      {pcDump, {"DumpDefaultPlugIn", "DumpLoggerBA"}},
      {pcOnLine, {"ShowValueDefaultPlugIn", "ShowOnLineBA"}},
      {pcCalibrate, {"CalibrateLogger"}},
      {pcConfigure, {"SetupSelectedPlugIn", "SetupBA"}},
      {pcPrintInfo, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.capabilities);
    // Set before the reload, since only the reload passes script_ to the library.
    script_.capabilities = c.capabilities;
    reloadActiveWithScript();
    for (const char *name : kLoggerActions) {
      // The two About commands are on whenever a plug-in is active, whatever its capabilities. For
      // capabilities 0, for example, exactly these two are expected on.
      const bool always = QByteArray(name) == "AboutLogger" || QByteArray(name) == "AboutSelectedPlugin";
      // Names are compared by content as byte strings, not as pointers, so equal texts match even
      // if they are stored apart.
      const bool expected = always || std::find_if(c.enabled.begin(), c.enabled.end(), [name](const char *e) {
                                        return QByteArray(e) == name;
                                      }) != c.enabled.end();
      EXPECT_EQ(window.action(name)->isEnabled(), expected) << name;
    }
    EXPECT_EQ(window.action("PrintLoggerProperties")->isVisible(), c.capabilities == pcPrintInfo);
    EXPECT_EQ(statusPanel2(), QStringLiteral("Test Plugin"));
  }
  // No reload, under any capability, may show a box.
  EXPECT_TRUE(ui_.messages().empty()) << boxes().join('|').toStdString();
}

TEST_F(LoggerCommands, CommandsCallTheActivePlugin) {
  installTestPlugin();
  TMainWnd &window = makeWindow();
  // SetupSelectedPlugIn and SetupBA both reach the plug-in's configure call, so configureCalls
  // ends at 2. The single PrintLoggerProperties trigger gives printCalls 1.
  script_.capabilities = 0x3F;
  reloadActiveWithScript();
  window.action("SetupSelectedPlugIn")->trigger();
  window.action("SetupBA")->trigger();
  window.action("PrintLoggerProperties")->trigger();
  for (const char *name :
       {"ShowValueDefaultPlugIn", "ShowOnLineBA", "AboutLogger", "CalibrateLogger", "AboutSelectedPlugin"})
    window.action(name)->trigger(); // the test plug-in's dialogs show nothing
  EXPECT_EQ(script_.configureCalls, 2);
  EXPECT_EQ(script_.printCalls, 1);
  EXPECT_TRUE(ui_.messages().empty()) << boxes().join('|').toStdString();
}

TEST_F(LoggerCommands, PluginBoxAndMenuListTheNamesInOrderAndSwitch) {
  // Two copies of the test plug-in; their names come from the fallback script
  // at the scan, so both are "Test Plugin" until one is loaded with a script.
  installTestPlugin("b.kpi");
  installTestPlugin("a.kpi");
  // The saved default is "B.KPI" while the file is "b.kpi". The manager must match the two
  // regardless of case.
  TIniFile(registryFileName()).writeString("Plug-ins", "Default Plug-in", "B.KPI");
  TMainWnd &window = makeWindow();
  ASSERT_EQ(manager().Count(), 2);
  ASSERT_NE(manager().ActivePlugin(), nullptr);
  EXPECT_EQ(manager().ActivePlugin()->FileName(), QStringLiteral("b.kpi")) << "the saved default, any case";
  auto *box = window.findChild<QComboBox *>("ActivePluginCB");
  ASSERT_EQ(box->count(), 2);
  auto *menu = window.findChild<QMenu *>("PluginMnu");
  QList<QAction *> entries;
  // Only actions whose object name starts with PIMnu are plug-in entries; the menu holds other
  // actions besides them.
  for (QAction *entry : menu->actions())
    if (entry->objectName().startsWith("PIMnu"))
      entries << entry;
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0]->objectName(), QStringLiteral("PIMnu0"));
  // The last plug-in entry sits directly before PluginsMenuBreak: its index plus one is the
  // break's index.
  EXPECT_EQ(menu->actions().indexOf(entries[1]) + 1,
            menu->actions().indexOf(window.findChild<QAction *>("PluginsMenuBreak")));
  const int activeId = manager().ActivePlugin()->Id();
  // Exactly one entry is checked: the one whose pluginId property equals the active plug-in's Id.
  for (QAction *entry : entries)
    EXPECT_EQ(entry->isChecked(), entry->property("pluginId").toInt() == activeId);
  EXPECT_EQ(box->currentData().value<void *>(), static_cast<void *>(manager().ActivePlugin()));

  // Choosing the other in the menu switches the active plug-in and the box.
  QAction *other = entries[0]->isChecked() ? entries[1] : entries[0];
  other->trigger();
  EXPECT_EQ(manager().ActivePlugin()->Id(), other->property("pluginId").toInt());
  EXPECT_TRUE(other->isChecked());
  EXPECT_EQ(box->currentData().value<void *>(), static_cast<void *>(manager().ActivePlugin()));
  EXPECT_EQ(manager().ActivePlugin()->FileName(), QStringLiteral("a.kpi"));

  // The box switches back.
  const int back = box->currentIndex() == 0 ? 1 : 0;
  // setCurrentIndex alone does not emit QComboBox::activated, which Qt emits only on a user's
  // choice. The signal is therefore emitted by hand, as a user's pick would do.
  box->setCurrentIndex(back);
  emit box->activated(back);
  EXPECT_EQ(manager().ActivePlugin()->FileName(), QStringLiteral("b.kpi"));

  // The choice is remembered at the end.
  window_.reset();
  EXPECT_EQ(TIniFile(registryFileName()).readString("Plug-ins", "Default Plug-in", ""),
            QStringLiteral("b.kpi"));
}

TEST_F(LoggerCommands, StartShowsTheStartInformationAndStartsAnother) {
  installTestPlugin();
  TMainWnd &window = makeWindow();
  script_.capabilities = 0x3F;
  reloadActiveWithScript();
  // The window is shown and activated so that F10 reaches it as a shortcut.
  showActive(window);

  // First answer: start another (the box comes unchecked); second: stop.
  int dialogs = 0;
  // answer captures itself by reference, so the first call can arm whenModal again for the dialog
  // that the second start opens. dialogs counts both calls.
  std::function<void(TStartInfoDialog &)> answer = [&](TStartInfoDialog &dialog) {
    ++dialogs;
    if (dialogs == 1) {
      EXPECT_FALSE(dialog.AnotherChk->isChecked());
      EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Test Logger is started"));
      EXPECT_EQ(dialog.SerialNo->text(), QStringLiteral("S/N 99"));
      EXPECT_EQ(dialog.parentWidget(), window_.get());
      // Checking "another" turns the close button into "&Start". Clicking it then starts a further
      // logger instead of closing.
      dialog.AnotherChk->click();
      EXPECT_EQ(dialog.CloseBtn->text(), QStringLiteral("&Start"));
      dialog.CloseBtn->click();
      whenModal(answer);
    } else {
      EXPECT_TRUE(dialog.AnotherChk->isChecked()) << "the start-another flag presets the box";
      dialog.AnotherChk->click();
      EXPECT_EQ(dialog.CloseBtn->text(), QStringLiteral("&Close"));
      dialog.CloseBtn->click();
    }
  };
  whenModal(answer);
  // F10 returns only after both starts and both dialogs are done, so the counts below are final.
  press(window, Qt::Key_F10);
  EXPECT_EQ(dialogs, 2);
  // The start dialog view is called once, while startLogger is called twice: one start for each
  // dialog answer.
  EXPECT_EQ(script_.viewStartDialogCalls, 1);
  EXPECT_EQ(script_.startLoggerCalls, 2);
  EXPECT_TRUE(ui_.messages().empty()) << boxes().join('|').toStdString();

  // The started-loggers list shows the logger after its start ...
  int listed = -1;
  // The form is read and closed from inside its own modal loop. listed stays -1 if the form never
  // appears.
  whenModal<TKalvorDBForm>([&](TKalvorDBForm &form) {
    listed = form.DataListView->topLevelItemCount();
    form.CloseBtn->click();
  });
  window.action("ViewLoggerDatabase")->trigger();
  EXPECT_EQ(listed, 1);

  // ... and not after its dump.
  script_.title = "Test title";
  script_.channelCount = 1;
  script_.channels[0].name = "T";
  script_.channels[0].valueCount = 5;
  press(window, Qt::Key_F11);
  EXPECT_EQ(script_.dumpStartCalls, 1);
  EXPECT_TRUE(QFileInfo(measurements_ + "/Test title.!ld").isFile());
  whenModal<TKalvorDBForm>([&](TKalvorDBForm &form) {
    listed = form.DataListView->topLevelItemCount();
    form.CloseBtn->click();
  });
  window.action("ViewLoggerDatabase")->trigger();
  EXPECT_EQ(listed, 0);
}

TEST_F(LoggerCommands, DumpWithTheFolderGoneAsksForAFolderAndDumpsNothing) {
  installTestPlugin();
  TMainWnd &window = makeWindow();
  reloadActiveWithScript();
  // The measurement folder is deleted only after the window exists, so the missing folder is found
  // at the dump, not at start-up.
  ASSERT_TRUE(QDir(measurements_).removeRecursively());
  const QString chosen = home_->file("New place");
  // The answers are queued in the order they are asked for: Ok for the box, then the chosen path
  // for the folder dialog.
  ui_.queueMessageResult(mrOk);
  ui_.queueFolderResult(chosen);
  showActive(window);
  press(window, Qt::Key_F11);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].request.text,
            "It seems like the folder where Kalvor LT automatically stores your measurements have been "
            "renamed, moved or deleted: \"" +
                measurements_ +
                "\".\r\nPlease specify where you want Kalvor LT to store your measurements by choosing a "
                "folder in the next dialog.");
  EXPECT_EQ(ui_.folderDialogs().size(), 1u);
  // Choosing a folder ends the command; no dump is started. The new folder becomes both the
  // settings' folder and the manager's folder.
  EXPECT_EQ(script_.dumpStartCalls, 0);
  EXPECT_EQ(window.settings().measurementFolder, chosen);
  EXPECT_EQ(manager().HostDocFolder(), chosen) << "the next dump stores its tape in the new folder";
  EXPECT_TRUE(QDir(chosen).entryList({"*.!ld"}, QDir::Files).isEmpty());
}

// ---------------------------------------------------------------------------
// German

/// Every caption the main window shows: menus, their entries, the tool bar,
/// the plug-in label, the pages and the status bar, by object name.
std::map<QString, QString> shownCaptions(TMainWnd &window) {
  // Captions are keyed by object name; an entry found later under the same name overwrites an
  // earlier one.
  std::map<QString, QString> captions;
  for (QMenu *menu : window.findChildren<QMenu *>()) {
    captions[menu->objectName()] = menu->title();
    // Separators and hidden actions are left out. So are the plug-in entries, whose text is a
    // plug-in's name, such as "Test Plugin", rather than a caption of the window.
    for (QAction *action : menu->actions())
      if (!action->isSeparator() && action->isVisible() && !action->objectName().startsWith("PIMnu"))
        captions[action->objectName()] = action->text();
  }
  // Tool bar actions without text, such as picture-only buttons, are skipped.
  for (QAction *action : window.findChild<QToolBar *>("ToolBar")->actions())
    if (!action->isSeparator() && !action->text().isEmpty())
      captions[action->objectName()] = action->text();
  captions["ActivePluginLbl"] = window.findChild<QLabel *>("ActivePluginLbl")->text();
  captions["Page0"] = window.pageControl()->tabText(0);
  captions["Page1"] = window.pageControl()->tabText(1);
  captions["StatusPanel0"] = window.findChild<QLabel *>("StatusPanel0")->text();
  return captions;
}

TEST_F(LoggerCommands, InGermanNoEnglishCaptionRemains) {
  installTestPlugin();
  // The English captions are taken first, in the default language, and the window is destroyed
  // before the language changes.
  const std::map<QString, QString> english = shownCaptions(makeWindow());
  window_.reset();
  // The language file is copied next to the program, and KVLT_LANGUAGE selects it when the next
  // window is built.
  ASSERT_TRUE(QFile::copy(KV_SOURCE_DIR "/lang/VardaMultiLang.DEU", program_ + "VardaMultiLang.DEU"));
  qputenv("KVLT_LANGUAGE", "DEU");
  const std::map<QString, QString> german = shownCaptions(makeWindow());
  window_.reset();
  qunsetenv("KVLT_LANGUAGE");
  // With the variable removed, the language is loaded again, so the tests after this one do not
  // run in German.
  LoadLanguage();
  // Equal sizes mean both windows showed the same set of named captions.
  ASSERT_EQ(german.size(), english.size());
  // Words that German takes over as they are.
  const QStringList same = {"&Logger", "&Plug-in"};
  // Each English caption that is non-empty and not one of the words German keeps must differ in
  // German. at() throws if a name exists only in English, and the test then fails.
  for (const auto &[name, text] : english) {
    if (text.isEmpty() || same.contains(text))
      continue;
    EXPECT_NE(german.at(name), text) << name.toStdString();
  }
  EXPECT_EQ(german.at("DumpDefaultPlugIn"), QStringLiteral("&Auslesen"));
  EXPECT_EQ(german.at("Page0"), QStringLiteral("Grafikansicht"));
}

// ---------------------------------------------------------------------------
// Kalvor.kpi and kvsim

/// kvsim of a generation with a ramp that rises by 0.25 °C a sample from
/// -20 °C, inside the sensor's range: value i is -20 + 0.25 i.
QStringList rampSimulator(int generation) {
  // The ramp has 300 samples, one every 60 seconds. Index 299 gives -20 + 0.25 × 299 = 54.75, the
  // ramp's end value.
  return {"--generation", QString::number(generation),
          "--memory",     "4",
          "--samples",    "300",
          "--interval",   "60",
          "--wave",       "ramp:-20,54.75,300",
          "--start",      "2026-01-05T10:00Z",
          "--title",      "Ramp",
          "--freeze"};
}

/// The first sample's time, in the tape's system time (seconds since 1970 UTC).
const double kFirstSample = dateTimeToSystemTime(encodeDate(2026, 1, 5) + 10.0 / 24);

// Same fixture, with Kalvor.kpi installed and pointed at kSimPort.
class KalvorFromTheMainWindow : public LoggerCommands {
protected:
  void SetUp() override {
    LoggerCommands::SetUp();
    // This runs after the base SetUp, because that is where the plug-in folder and the settings
    // location are made.
    installKalvor();
  }

  /// The presentation's one column against the ramp: every value, each at its minute.
  void expectRampPresentation(const QString &tapePath) {
    TDataSheet &sheet = window_->dataSheet();
    // Two columns: the time column at index 0 and the single logged column.
    ASSERT_EQ(sheet.columnCount(), 2);
    auto *column = dynamic_cast<TLoggedValues *>(sheet.column(1));
    ASSERT_NE(column, nullptr);
    ASSERT_NE(column->dataFile(), nullptr);
    EXPECT_EQ(column->dataFile()->fullName(), tapePath);
    EXPECT_EQ(column->logChannel(), QStringLiteral("Temperature"));

    ASSERT_EQ(kvtest::tapeChannelNames(tapePath), QStringList{"Temperature"});
    const std::vector<kvtest::TapeValue> stored = kvtest::tapeValues(tapePath, "Temperature");
    ASSERT_EQ(stored.size(), 300u);
    for (int i = 0; i < 300; ++i) {
      // One step of the 12-bit converter over the sensor's 180 °C is 0.044 °C.
      ASSERT_NEAR(stored[i].value, -20 + 0.25 * i, 0.05) << i;
      // Times are in seconds: sample i lies at kFirstSample + 60 i, so the last is 17940 s after
      // the first, each within half a second. The 0.05 °C tolerance above allows just over one
      // 0.044 °C converter step.
      ASSERT_NEAR(stored[i].time, kFirstSample + 60.0 * i, 0.5) << i;
    }
  }
};

TEST_F(KalvorFromTheMainWindow, F11DumpsEveryGenerationAndOpensTheTape) {
  TMainWnd &window = makeWindow();
  ASSERT_NE(manager().ActivePlugin(), nullptr);
  // Before any reload, the status panel and the box both name the plug-in found by the scan.
  EXPECT_EQ(statusPanel2(), QStringLiteral("Kalvor"));
  EXPECT_EQ(window.findChild<QComboBox *>("ActivePluginCB")->currentText(), QStringLiteral("Kalvor"));
  EXPECT_TRUE(window.action("DumpDefaultPlugIn")->isEnabled());
  EXPECT_TRUE(window.action("SetupBA")->isEnabled());
  // Kalvor.kpi starts loggers (pcStart); its on-line value is not part of it yet.
  EXPECT_TRUE(window.action("StartDefaultPlugIn")->isEnabled());
  EXPECT_FALSE(window.action("ShowValueDefaultPlugIn")->isEnabled());
  // The reload comes after the enabling checks and hands pluginUi_ to the plug-in.
  reloadActiveWithScript();
  showActive(window);
  const QString tape = measurements_ + "/Ramp.!ld";
  // Each generation gets its own simulator on the same port, living only for its loop pass.
  for (int generation = 0; generation <= 3; ++generation) {
    SCOPED_TRACE(generation);
    kvtest::KvsimProcess sim(rampSimulator(generation), kSimPort);
    ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
    // The tape is removed before each dump, so every dump writes "Ramp.!ld" anew. An existing tape
    // would instead raise the duplicate dialog, as the next test shows.
    QFile::remove(tape);
    const std::size_t before = ui_.messages().size();
    press(window, Qt::Key_F11);
    // Messages pile up across passes, so the count is taken before each dump. Exactly one new box,
    // the "stored in" message, is expected.
    ASSERT_EQ(ui_.messages().size(), before + 1) << boxes().join('|').toStdString();
    EXPECT_EQ(ui_.messages().back().request.text,
              "The measurement has been stored in the tape \"" + tape + "\".");
    // The plug-in itself showed no box through its own UI service.
    EXPECT_TRUE(pluginUi_.messages().empty());
    expectRampPresentation(tape);
  }
}

TEST_F(KalvorFromTheMainWindow, SecondDumpAsksAboutTheTapeAndRenamesIt) {
  TMainWnd &window = makeWindow();
  reloadActiveWithScript();
  showActive(window);
  kvtest::KvsimProcess sim(rampSimulator(2), kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  press(window, Qt::Key_F11);
  const QString first = measurements_ + "/Ramp.!ld";
  ASSERT_TRUE(QFileInfo(first).isFile()) << boxes().join('|').toStdString();
  // The first tape's bytes are kept so the test can prove the rename left that tape untouched.
  const QByteArray firstBytes = kvtest::readFile(first);

  bool asked = false;
  // Armed before the second F11. The dialog must come with auto-rename preselected and the
  // proposed name "Ramp (2)"; OK accepts it.
  whenModal<TDuplicateTapeDialog>([&](TDuplicateTapeDialog &dialog) {
    asked = true;
    EXPECT_EQ(dialog.parentWidget(), window_.get());
    EXPECT_TRUE(dialog.AutoRenameR->isChecked());
    EXPECT_EQ(dialog.AutoRenameL->text(), QStringLiteral("Ramp (2)"));
    dialog.OkBtn->click();
  });
  press(window, Qt::Key_F11);
  EXPECT_TRUE(asked);
  const QString second = measurements_ + "/Ramp (2).!ld";
  ASSERT_TRUE(QFileInfo(second).isFile());
  EXPECT_EQ(kvtest::readFile(first), firstBytes) << "the first tape is untouched";
  expectRampPresentation(second);
}

TEST_F(KalvorFromTheMainWindow, ClosingIsRefusedWhileADumpRuns) {
  TMainWnd &window = makeWindow();
  reloadActiveWithScript();
  showActive(window);
  // Paced, so that the dump lasts a few seconds.
  kvtest::KvsimProcess sim(rampSimulator(2) << "--baud"
                                            << "19200",
                           kSimPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  // closedDuringDump starts true and visibleDuringDump false, so if the timer never reaches the
  // dump window both checks fail.
  bool closedDuringDump = true;
  bool visibleDuringDump = false;
  QObject *dumpWindowParent = nullptr;
  int tries = 0;
  // The timer is parented to the window and polled every 100 ms. It fires during the dump's own
  // event processing, because press returns only after the dump is over.
  auto *timer = new QTimer(&window);
  QObject::connect(timer, &QTimer::timeout, [&] {
    auto *status = window.findChild<TDumpStatusWnd *>();
    if (!status || !status->isVisible())
      return;
    // Counting starts at the first tick that sees the dump window visible, so the third such tick
    // comes about 200 ms into the visible dump.
    if (++tries < 3) // well inside the dump
      return;
    timer->stop();
    dumpWindowParent = status->parent();
    closedDuringDump = window.close();
    visibleDuringDump = window.isVisible();
  });
  timer->start(100);
  press(window, Qt::Key_F11);
  // Deleted at once so it cannot fire after the dump; if it reached the dump window, it had
  // already stopped itself.
  delete timer;
  EXPECT_FALSE(closedDuringDump);
  EXPECT_TRUE(visibleDuringDump);
  EXPECT_EQ(dumpWindowParent, window_.get());
  EXPECT_TRUE(QFileInfo(measurements_ + "/Ramp.!ld").isFile()) << "the dump went on to its tape";
  // Once the dump is over, the same close call succeeds.
  EXPECT_TRUE(window.close()) << "after the dump the window closes";
}

} // namespace
