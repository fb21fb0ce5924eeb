// The real main window, offscreen: start-up and settings, opening tapes and
// presentations, saving and reopening them, the path translation, the
// second copy's hand-over and the file-type registration.

#include "app/AppSettings.h"
#include "app/RegIcons.h"
#include "app/TMainWnd.h"
#include "app/TSingleInstance.h"
#include "app/TSvgIconEngine.h"
#include "app/dialogs/TSelectTimeIntervalDialog.h"
#include "controls/TNumEdit.h"
#include "data/Constants.h"
#include "data/TCalcValues.h"
#include "data/TDataSheet.h"
#include "data/TLoggedValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/UiService.h"
#include "tape/LongNameFile.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileCluster.h"
#include "tape/TLogFileStream.h"
#include "views/TAxis.h"
#include "views/TDataGraph.h"

#include "tests/controls/LanguageGuard.h"
#include "tests/plugin/KvsimProcess.h"
#include "tests/support/TestSupport.h"
#include "views/TDataSheetGrid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

using namespace kv;

namespace {

// A channel's name and unit, as makeTape adds them to a tape.
struct Channel {
  QString name;
  QString unit;
};

/// A tape of the channels with an hourly value for a day, starting 2024-03-05 06:00 UTC.
QString makeTape(const QString &folder, const QString &title, const std::vector<Channel> &channels) {
  // Tapes count in system time: seconds since 1970-01-01 UTC.
  const double start = dateTimeToSystemTime(encodeDate(2024, 3, 5) + 0.25);
  // The returned path is read back from fullName after the tape is created, not taken from this
  // placeholder name.
  TLogFile tape;
  tape.setFileName(folder + QStringLiteral("/placeholder"));
  tape.setTitle(title);
  EXPECT_TRUE(tape.createTape());
  // addValue below uses the loop position c as the channel index.
  for (const Channel &channel : channels) {
    const int index = tape.addChannel(channel.name);
    tape.channel(index)->unit = channel.unit;
  }
  tape.saveChannels();
  // Channel c at hour h gets 20 + h + 10c. For example, channel 1 at hour 23 reads 53, stamped
  // start + 82800 s.
  for (int hour = 0; hour < 24; ++hour)
    for (int c = 0; c < static_cast<int>(channels.size()); ++c)
      tape.addValue(c, static_cast<float>(20 + hour + 10 * c), start + hour * 3600.0);
  // The stream's start time is set after the values, to the first value's time.
  tape.stream()->setStartTime(start);
  const QString path = tape.fullName();
  // The tape is made inactive before its path is handed out, so the window under test opens it
  // afresh.
  tape.setActive(false);
  return path;
}

// Runs the event loop for at least ms milliseconds, each pass waiting at most 20 ms. It is used
// where the window only opens files or lays itself out once events run.
void processEventsFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Column 0 is the time column and is skipped, so an empty presentation gives an empty list.
QStringList columnTitles(const TDataSheet &sheet) {
  QStringList titles;
  for (int i = 1; i < sheet.columnCount(); ++i)
    titles << sheet.column(i)->title();
  return titles;
}

class MainWindow : public testing::Test {
protected:
  void SetUp() override {
    home_ = std::make_unique<kvtest::TempDir>();
    // usePrivateHome redirects the home folders into the temporary folder and returns the
    // measurement folder it made there.
    measurements_ = kvtest::usePrivateHome(*home_);
    // Any box or dialog the test did not queue an answer for fails the test. Each box a test
    // expects therefore needs a queued result.
    ui_.setUnexpectedHandler(
        [](const QString &what) { ADD_FAILURE() << "unexpected " << what.toStdString(); });
    // A program folder without plug-ins: no logger commands are on.
    setProgramFolder(home_->file(QStringLiteral("program/")));
  }
  void TearDown() override { setProgramFolder(QString()); }

  /// Settings with the measurement folder in the registry file.
  TAppSettings settingsWithFolder(const QString &folder) {
    // The folder is written to the registry file before load, so the loaded settings carry it.
    TIniFile registry(registryFileName());
    registry.writeString(QStringLiteral("Paths"), QStringLiteral("Default folder"), folder);
    TAppSettings settings;
    settings.load();
    return settings;
  }

  std::unique_ptr<TMainWnd> makeWindow(const QStringList &files = {}) {
    // Each window is built from settings holding measurements_. files are handed over like
    // command-line arguments.
    auto window = std::make_unique<TMainWnd>(settingsWithFolder(measurements_), files);
    return window;
  }

  std::unique_ptr<kvtest::TempDir> home_;
  QString measurements_;
  ScriptedUiService ui_;
  ScopedUiService scoped_{ui_};
};

// ---------------------------------------------------------------------------

TEST_F(MainWindow, FirstStartWelcomesAndAsksForTheFolder) {
  // The trailing slash lets the test check that the folder is stored without one.
  const QString chosen = home_->file(QStringLiteral("My measurements/"));
  ui_.queueMessageResult(mrOk);
  ui_.queueFolderResult(chosen);
  TAppSettings settings;
  settings.load();
  EXPECT_TRUE(settings.measurementFolder.isEmpty());
  EXPECT_TRUE(QFileInfo(appDataFolder()).isDir()) << "the settings folder is created";
  bool startScreenClosed = false;
  {
    // The third argument is called when the start screen is to close. The flag proves the start
    // screen closed before the welcome box, which is already in ui_ when the constructor returns.
    TMainWnd window(settings, {}, [&] { startScreenClosed = true; });
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_TRUE(startScreenClosed) << "the start screen goes before the welcome box";
    EXPECT_EQ(ui_.messages()[0].request.type, mtInformation);
    EXPECT_TRUE(
        ui_.messages()[0].request.text.startsWith(QStringLiteral("Welcome to Kalvor LT!\r\nPlaease choose")));
    ASSERT_EQ(ui_.folderDialogs().size(), 1u);
    EXPECT_EQ(ui_.folderDialogs()[0].request.initialDir, documentsFolder());
    EXPECT_TRUE(QFileInfo(documentsFolder()).isDir());
    // The chosen "…/My measurements/" is kept and stored without its trailing slash.
    EXPECT_EQ(window.settings().measurementFolder, withoutTrailingDelimiter(chosen));
    EXPECT_TRUE(QFileInfo(chosen).isDir()) << "the chosen folder is created";
    window.close();
  }
  // The registry file only appears in the configuration folder once the window has closed.
  const QString registryPath = configHome() + QStringLiteral("/Varda/Kalvor LT/4.0.ini");
  ASSERT_TRUE(QFileInfo(registryPath).isFile());
  const TIniFile registry(registryPath);
  EXPECT_EQ(registry.readString("Paths", "Default folder", ""), withoutTrailingDelimiter(chosen));
  EXPECT_EQ(registry.readString("Global", "Show Startscreen", ""), "1");
  EXPECT_EQ(registry.readString("Global", "Export tape on logger dump", ""), "0");
  // WinPos holds five items: x, y, width, height and a state item, as parseWinPos below reads
  // them.
  EXPECT_EQ(registry.readString("Global", "WinPos", "").split(',').size(), 5);
  // The program reads settings.ini but never creates it.
  EXPECT_FALSE(QFileInfo(settingsFileName()).exists()) << "the program only reads settings.ini";

  // The second start asks nothing.
  TAppSettings again;
  again.load();
  EXPECT_EQ(again.measurementFolder, withoutTrailingDelimiter(chosen));
  TMainWnd window(again);
  // Still one box in all: the second start showed none of its own.
  EXPECT_EQ(ui_.messages().size(), 1u);
}

TEST_F(MainWindow, FolderFromSettingsFileIsNeverWrittenToTheRegistry) {
  const QString fixed = home_->file(QStringLiteral("Fixed"));
  QDir().mkpath(fixed);
  QDir().mkpath(appDataFolder());
  // A folder in settings.ini, written here with a trailing slash, wins over the registry's and
  // marks the folder as fixed. The registry's different folder must survive the window's close
  // unchanged.
  kvtest::writeFile(settingsFileName(), QStringLiteral("[Paths]\nDefault folder=%1/\n").arg(fixed).toUtf8());
  TIniFile(registryFileName()).writeString("Paths", "Default folder", measurements_);
  TAppSettings settings;
  settings.load();
  EXPECT_TRUE(settings.folderFixed);
  EXPECT_EQ(settings.measurementFolder, fixed);
  {
    TMainWnd window(settings);
    window.close();
  }
  EXPECT_EQ(TIniFile(registryFileName()).readString("Paths", "Default folder", ""), measurements_);
}

TEST(WindowPosition, FittedIntoTheWorkArea) {
  const QRect area(0, 0, 1920, 1040);
  // Worked: 800 × 600 in 1920 × 1040 is centred at ((1920 − 800) / 2, (1040 − 600) / 2) = (560,
  // 220). A 640 × 480 window at (1800, 900) would end at 2440 and 1380, so it moves to (1920 −
  // 640, 1040 − 480) = (1280, 560).
  struct Case {
    QRect in;
    QRect out;
  } cases[] = {
      {QRect(0, 0, 0, 0), QRect(560, 220, 800, 600)},       // five zeros: 800 x 600 centred
      {QRect(100, 50, 3000, 500), QRect(0, 50, 1920, 500)}, // wider than the screen: cut, moved to the edge
      {QRect(-200, -30, 640, 480), QRect(0, 0, 640, 480)},  // off the left and top edge
      {QRect(1800, 900, 640, 480), QRect(1280, 560, 640, 480)}, // ends outside: moved back in
      {QRect(10, 20, 640, 480), QRect(10, 20, 640, 480)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fitWindowRect(c.in, area), c.out) << c.in.x() << "," << c.in.y();

  TWindowPlacement current{QRect(1, 2, 300, 400), false};
  // Items are x, y, width, height and state. "10,x,500" gives x 10, keeps y 2 because "x" is
  // unreadable, sets width 500, keeps height 400, and has no state item, so it is not maximized.
  const TWindowPlacement parsed = parseWinPos(QStringLiteral("10,x,500"), current);
  EXPECT_EQ(parsed.rect, QRect(10, 2, 500, 400)) << "unreadable and missing items keep the current values";
  EXPECT_FALSE(parsed.maximized);
  // A state item of 2 means maximized, and formatWinPos writes maximized back as 2.
  EXPECT_TRUE(parseWinPos(QStringLiteral("0,0,0,0,2"), current).maximized);
  EXPECT_EQ(formatWinPos({QRect(5, 6, 700, 500), true}), "5,6,700,500,2");
}

TEST_F(MainWindow, WinPosOfZerosOrNoneGivesACentredDefaultWindow) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The first start has no "WinPos" at all; five zeros mean the same.
  for (const bool zeros : {false, true}) {
    SCOPED_TRACE(zeros);
    if (zeros)
      TIniFile(registryFileName()).writeString("Global", "WinPos", "0,0,0,0,0");
    auto window = makeWindow();
    // On a screen smaller than 800 × 600, boundedTo cuts the expected frame to the screen's work
    // area.
    EXPECT_EQ(window->frameGeometry().size(), QSize(800, 600).boundedTo(area.size()));
    EXPECT_EQ(window->frameGeometry().center(), fitWindowRect(QRect(), area).center());
  }
}

TEST_F(MainWindow, TapeOnTheCommandLineOpensAsNewPresentation) {
  const QString twoChannels =
      makeTape(measurements_, QStringLiteral("Fridge"), {{"Temp", "\u00b0C"}, {"Hum", "%RH"}});
  // One real tape, a missing tape and a text file are passed. Only the tape opens, and no box
  // appears: the final check finds no messages, and any unqueued box would fail the test.
  auto window = makeWindow({twoChannels, home_->file("missing.!ld"), home_->file("notes.txt")});
  kvtest::writeFile(home_->file("notes.txt"), "x");
  window->show();
  // Time for the window to open the handed files once it is shown.
  processEventsFor(200);
  TDataSheet &sheet = window->dataSheet();
  ASSERT_EQ(window->cluster().count(), 1);
  EXPECT_EQ(columnTitles(sheet), window->cluster().tape(0)->channelNames());
  EXPECT_EQ(columnTitles(sheet).size(), 2);
  for (int i = 1; i < sheet.columnCount(); ++i) {
    EXPECT_EQ(sheet.column(i)->printOptions(), kAllPrintOptions);
    EXPECT_EQ(static_cast<TLoggedValues *>(sheet.column(i))->dataFile(), window->cluster().tape(0));
  }
  // A statistic count above zero shows that the sheet actually loaded values.
  EXPECT_GT(sheet.column(1)->statisticCount(), 0) << "the sheet was loaded";
  EXPECT_FALSE(window->modified());
  // Opening a tape does not make a saved presentation, so there is no path and nothing counts as
  // modified.
  EXPECT_TRUE(window->presentationPath().isEmpty());

  // F9 shows the table, F8 the graph; either marks the presentation modified.
  QTest::keyClick(window.get(), Qt::Key_F9);
  EXPECT_EQ(window->pageControl()->currentIndex(), 1);
  EXPECT_TRUE(window->modified());
  // Cleared so that F8 is shown to mark the presentation modified on its own.
  window->setModified(false);
  QTest::keyClick(window.get(), Qt::Key_F8);
  EXPECT_EQ(window->pageControl()->currentIndex(), 0);
  EXPECT_TRUE(window->modified());

  // Another tape replaces the modified presentation without asking; a tape
  // with one channel titles its column after the tape.
  const QString oneChannel = makeTape(measurements_, QStringLiteral("Cellar"), {{"Temp", "\u00b0C"}});
  window->openFiles({oneChannel});
  EXPECT_EQ(window->cluster().count(), 1);
  EXPECT_EQ(columnTitles(window->dataSheet()), QStringList({"Cellar"}));
  EXPECT_FALSE(window->modified());
  EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(MainWindow, EnablingRulesAndGraphModes) {
  auto window = makeWindow();
  EXPECT_FALSE(window->action("GraphZoomOut")->isEnabled());
  EXPECT_FALSE(window->action("ZoomOutBA")->isEnabled());
  EXPECT_TRUE(window->action("GraphAverage")->isChecked());
  EXPECT_FALSE(window->action("DumpDefaultPlugIn")->isEnabled()) << "no plug-in is active";
  EXPECT_FALSE(window->action("PrintLoggerProperties")->isVisible());
  EXPECT_TRUE(window->action("ViewGraphSymbols")->isChecked());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // F6 reaches the window only once it is shown and exposed.
  QTest::keyClick(window.get(), Qt::Key_F6);
  EXPECT_EQ(window->graph()->mode(), gmMinMax);
  EXPECT_TRUE(window->action("GraphMinMax")->isChecked());
  EXPECT_TRUE(window->modified());
  // The action is enabled by hand. mrNo answers the unsaved-changes question that F6's change
  // raises, so the new presentation discards that change.
  window->action("NewPresentation")->setEnabled(true);
  ui_.queueMessageResult(mrNo);
  window->action("NewPresentation")->trigger();
  EXPECT_FALSE(window->modified());
  // Time values count in days, so a new presentation spans exactly one day.
  EXPECT_EQ(window->dataSheet().timeColumn()->endTime() - window->dataSheet().timeColumn()->startTime(), 1.0);
  EXPECT_NEAR(window->graph()->axis(1)->min(), 0.0, 1e-9);
  EXPECT_NEAR(window->graph()->axis(1)->max(), 100.0, 1e-9);
}

TEST_F(MainWindow, SecondCopyHandsItsTapeToTheFirst) {
  const QString tape = makeTape(measurements_, QStringLiteral("Handed"), {{"Temp", "\u00b0C"}});
  auto window = makeWindow();
  // The listener must be up before the second copy starts, or that copy would find no first copy
  // to hand over to.
  TSingleInstance instance;
  ASSERT_TRUE(instance.listen());
  instance.OnParameters = [&](const QStringList &parameters) { window->receiveParameters(parameters); };
  window->show();

  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The second copy runs offscreen, with the leak report off.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  second.setProcessEnvironment(env);
  // A relative name is made absolute for the first copy.
  second.setWorkingDirectory(measurements_);
  second.start(QStringLiteral(KV_BIN_DIR "/kvlt"), {QStringLiteral("-ns"), QFileInfo(tape).fileName()});
  ASSERT_TRUE(second.waitForStarted(10000));
  QElapsedTimer timer;
  timer.start();
  // Waiting has to run this thread's event loop rather than block in waitForFinished, because the
  // listener receives the hand-over only while events are processed.
  while (second.state() != QProcess::NotRunning && timer.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(second.state(), QProcess::NotRunning);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  // A further 100 ms for the handed-over file to open in the first copy.
  processEventsFor(100);
  ASSERT_EQ(window->cluster().count(), 1);
  EXPECT_EQ(QFileInfo(window->cluster().tape(0)->fullName()).canonicalFilePath(),
            QFileInfo(tape).canonicalFilePath());
  EXPECT_EQ(columnTitles(window->dataSheet()), QStringList({"Handed"}));
  // Nothing of the second copy's start was stored: it never made a window.
  EXPECT_FALSE(TIniFile(registryFileName()).valueExists("Global", "WinPos"));
}

TEST_F(MainWindow, OpensATapeOnARealXServer) {
  // The one run on the X11 platform: kvlt under Xvfb opens a tape, paints
  // its window and ends normally, storing its window position.
  const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
  KV_REQUIRE_READER(!xvfbRun.isEmpty(), "xvfb-run");
  const QString tape = makeTape(measurements_, QStringLiteral("OnX"), {{"Temp", "\u00b0C"}});
  // Called only to write the measurement folder to the registry file; the returned settings are
  // not used.
  settingsWithFolder(measurements_);
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  // Tells kvlt to end on its own after painting, so the process finishes without any input.
  env.insert("KVLT_QUIT_AFTER_PAINT", "1");
  // The X and D-Bus client libraries keep memory to the end of the process.
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  process.setProcessEnvironment(env);
  // stdout and stderr are merged, so the failure messages show everything the process printed.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(xvfbRun, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
                          QStringLiteral(KV_BIN_DIR "/kvlt"), QStringLiteral("-ns"), tape});
  ASSERT_TRUE(process.waitForStarted(10000));
  const bool ended = process.waitForFinished(120000);
  const QByteArray output = process.readAll();
  ASSERT_TRUE(ended) << output.constData();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0) << output.constData();
  // Ending normally stores a WinPos of five items.
  EXPECT_EQ(TIniFile(registryFileName()).readString("Global", "WinPos", "").split(',').size(), 5);
}

TEST_F(MainWindow, RegiconsRegistersTheFileTypesAndEnds) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  // A private data folder receives the MIME package, the desktop file and the icon.
  const QString dataHome = home_->file("xdg-data");
  env.insert("XDG_DATA_HOME", dataHome);
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(KV_BIN_DIR "/kvlt"), {QStringLiteral("/RegIcons")});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0);
  const QString package = QString::fromUtf8(kvtest::readFile(dataHome + "/mime/packages/kvlt.xml"));
  // Each of the three file patterns must appear as a glob in the MIME package.
  for (const char *glob : {"*.kvp", "*.kpi", "*.!ld"})
    EXPECT_TRUE(package.contains(QStringLiteral("pattern=\"%1\"").arg(QLatin1String(glob)))) << glob;
  EXPECT_TRUE(package.contains("Kalvor LT Presentation"));
  EXPECT_TRUE(package.contains("Kalvor LT Plug-in"));
  EXPECT_TRUE(package.contains("Measurement Tape"));
  const QString desktop = QString::fromUtf8(kvtest::readFile(dataHome + "/applications/kvlt.desktop"));
  EXPECT_TRUE(desktop.contains(QStringLiteral("Exec=\"%1\" %f").arg(QStringLiteral(KV_BIN_DIR "/kvlt"))));
  EXPECT_TRUE(desktop.contains("MimeType=application/x-kvlt-presentation;application/x-varda-tape;"));
  EXPECT_TRUE(
      QFileInfo(dataHome + "/icons/hicolor/scalable/mimetypes/application-x-varda-tape.svg").isFile());
  // With /RegIcons no window is made, so no registry file is written.
  EXPECT_FALSE(QFileInfo(registryFileName()).exists()) << "no window, no settings";
}

// ---------------------------------------------------------------------------
// Presentations

TEST_F(MainWindow, PresentationComesBackAfterTheFolderMoved) {
  const QString tapeA =
      makeTape(measurements_, QStringLiteral("Fridge"), {{"Temp", "\u00b0C"}, {"Hum", "%RH"}});
  const QString tapeB = makeTape(measurements_, QStringLiteral("Cellar"), {{"Temp", "\u00b0C"}});
  // "Unused" is added to the cluster but never given a column. Saving drops it from the cluster.
  const QString unused = makeTape(measurements_, QStringLiteral("Unused"), {{"Temp", "\u00b0C"}});
  const QString presentation = measurements_ + QStringLiteral("/Study.kvp");
  QStringList titles;
  QString expression;
  {
    auto window = makeWindow();
    // Opening Fridge gives two columns, Temp and Hum. A third column on Cellar's Temp and the
    // calculation bring the total to four.
    window->openTape(tapeA);
    TLogFileCluster &cluster = window->cluster();
    TDataSheet &sheet = window->dataSheet();
    cluster.addTape(unused);
    // addTape returns the new tape's index in the cluster.
    TLogFile *cellar = cluster.tape(cluster.addTape(tapeB));
    auto *column = sheet.addColumn<TLoggedValues>();
    column->setDataFile(cellar);
    column->setLogChannel("Temp");
    auto *calc = sheet.addColumn<TCalcValues>();
    calc->setTitle("Twice");
    calc->setExpression("Hum*k");
    expression = calc->expression();
    // The calculation's constant k = 2, so "Twice" is 2 × Hum. Hum at hour 0 is 30, for example,
    // so Twice reads 60.
    window->constants().add("k", "x", 2.0f);
    window->graph()->setMode(gmAvgMinMax);
    window->graph()->axis(1)->setCaption("Degrees");
    window->setPageMargins(QMargins(1000, 1100, 1200, 1300));
    window->setCustomTitle("Cold chain");
    window->setTitleKind(1);
    window->pageControl()->setCurrentIndex(1);
    sheet.recalculate();
    titles = columnTitles(sheet);
    ASSERT_EQ(titles.size(), 4);

    ui_.queueFileResult({presentation});
    ASSERT_TRUE(window->savePresentation(false));
    // The file dialog proposes the custom title as the file name, with "kvp" as the extension.
    EXPECT_EQ(ui_.fileDialogs().back().request.fileName, "Cold chain") << "the custom title is proposed";
    EXPECT_EQ(ui_.fileDialogs().back().request.defaultExt, "kvp");
    EXPECT_EQ(window->presentationPath(), presentation);
    EXPECT_FALSE(window->modified());
    // The unused tape was dropped; the columns stay on their own tapes.
    EXPECT_EQ(cluster.count(), 2);
    EXPECT_EQ(column->dataFile(), cellar);
    EXPECT_EQ(static_cast<TLoggedValues *>(sheet.column(1))->dataFile()->title(), "Fridge");
    window->close();
  }
  const QByteArray bytes = kvtest::readFile(presentation);
  // A tape inside the measurement folder is stored as "kvxl:" followed by its path relative to
  // that folder.
  EXPECT_TRUE(bytes.contains("kvxl:" + QFileInfo(tapeA).fileName().toUtf8()));
  EXPECT_FALSE(bytes.contains(measurements_.toUtf8())) << "no absolute path inside the folder";
  EXPECT_EQ(TLongNameReader(presentation).headerValue(hfFileType), fileTypeId("TGVP"));

  // The measurement folder moves elsewhere; the settings follow it.
  const QString moved = home_->file("Moved measurements");
  // The folder is renamed and measurements_ updated, so the next window's settings point at the
  // new place.
  ASSERT_TRUE(QDir().rename(measurements_, moved));
  measurements_ = moved;
  auto window = makeWindow();
  // The constants are cleared, so k can only come back from the file.
  window->constants().clear();
  window->openFiles({moved + "/Study.kvp"});
  EXPECT_TRUE(ui_.messages().empty())
      << (ui_.messages().empty() ? "" : ui_.messages()[0].request.text.toStdString());
  TDataSheet &sheet = window->dataSheet();
  EXPECT_EQ(columnTitles(sheet), titles);
  ASSERT_EQ(window->cluster().count(), 2);
  // Columns 1 and 3 must again point at their own tapes: 0 is Fridge and 1 is Cellar.
  EXPECT_EQ(static_cast<TLoggedValues *>(sheet.column(1))->dataFile(), window->cluster().tape(0));
  EXPECT_EQ(static_cast<TLoggedValues *>(sheet.column(3))->dataFile(), window->cluster().tape(1));
  EXPECT_EQ(window->cluster().tape(1)->title(), "Cellar");
  EXPECT_TRUE(QFileInfo(window->cluster().tape(0)->fullName()).isFile());
  EXPECT_GT(sheet.column(1)->statisticCount(), 0);
  // The evaluator writes multiplication as a middle dot.
  EXPECT_EQ(static_cast<TCalcValues *>(sheet.column(4))->expression().replace(QChar(0xB7), '*'),
            expression.replace(QChar(0xB7), '*'));
  EXPECT_GT(sheet.column(4)->statisticCount(), 0);
  TValues *hum = sheet.findColumn("Hum");
  int valid = 0;
  // Only rows valid in both Hum and the calculation are compared. More than 20 of the 24 hourly
  // rows must qualify.
  for (int row = 0; row < sheet.column(4)->size(); ++row)
    if (hum->rowState(row) == TValues::kValid && sheet.column(4)->rowState(row) == TValues::kValid) {
      EXPECT_DOUBLE_EQ(sheet.column(4)->value(row), 2 * hum->value(row)) << row;
      ++valid;
    }
  EXPECT_GT(valid, 20);
  EXPECT_EQ(window->graph()->mode(), gmAvgMinMax);
  EXPECT_EQ(window->graph()->axis(1)->caption(), "Degrees");
  ASSERT_NE(window->constants().find("k"), nullptr);
  EXPECT_EQ(window->constants().find("k")->value(), 2.0f);
  EXPECT_EQ(window->pageMargins(), QMargins(1000, 1100, 1200, 1300));
  EXPECT_EQ(window->customTitle(), "Cold chain");
  EXPECT_EQ(window->titleKind(), 1);
  EXPECT_EQ(window->presentationTitle(), "Cold chain");
  EXPECT_EQ(window->pageControl()->currentIndex(), 1);
  EXPECT_FALSE(window->modified());
  EXPECT_EQ(window->presentationPath(), moved + "/Study.kvp");
}

TEST_F(MainWindow, TapeNextToThePresentationIsFound) {
  const QString elsewhere = home_->file("Elsewhere");
  QDir().mkpath(elsewhere);
  const QString tape = makeTape(elsewhere, QStringLiteral("Travel"), {{"Temp", "\u00b0C"}});
  {
    auto window = makeWindow();
    window->openTape(tape);
    ui_.queueFileResult({elsewhere + "/Trip.kvp"});
    ASSERT_TRUE(window->savePresentation(false));
  }
  // Outside the measurement folder, the tape's path is stored absolute.
  EXPECT_TRUE(kvtest::readFile(elsewhere + "/Trip.kvp").contains(elsewhere.toUtf8()))
      << "outside the measurement folder the path stays absolute";
  const QString usb = home_->file("USB stick");
  // After the rename, the stored absolute path no longer exists. The tape is found by its name
  // next to the presentation.
  ASSERT_TRUE(QDir().rename(elsewhere, usb));
  auto window = makeWindow();
  window->openFiles({usb + "/Trip.kvp"});
  EXPECT_TRUE(ui_.messages().empty());
  ASSERT_EQ(window->cluster().count(), 1);
  EXPECT_EQ(QFileInfo(window->cluster().tape(0)->fullName()).canonicalFilePath(),
            QFileInfo(usb + "/" + QFileInfo(tape).fileName()).canonicalFilePath());
  EXPECT_GT(window->dataSheet().column(1)->statisticCount(), 0);
}

TEST_F(MainWindow, PathTranslationOnlyAtTheStartAndCaseSensitive) {
  auto window = makeWindow();
  const QString m = measurements_;
  // Saving replaces the folder only as a leading prefix followed by a slash, and case-sensitively,
  // so "m2/…", "/copy…" and the lower-cased folder stay as they are. Loading takes "kvxl:" in any
  // case, but only at the start; an empty path stays empty.
  struct Case {
    int direction;
    QString in;
    QString out;
  } cases[] = {
      {TLogFileCluster::tpSaving, m + "/a.!ld", "kvxl:a.!ld"},
      {TLogFileCluster::tpSaving, m + "/sub/a.!ld", "kvxl:sub/a.!ld"},
      {TLogFileCluster::tpSaving, m.toLower() + "/a.!ld", m.toLower() + "/a.!ld"},
      {TLogFileCluster::tpSaving, "/copy" + m + "/a.!ld", "/copy" + m + "/a.!ld"},
      {TLogFileCluster::tpSaving, m + "2/a.!ld", m + "2/a.!ld"},
      {TLogFileCluster::tpLoading, "kvxl:a.!ld", m + "/a.!ld"},
      {TLogFileCluster::tpLoading, "KVXL:a.!ld", m + "/a.!ld"},
      {TLogFileCluster::tpLoading, "/x/kvxl:a.!ld", "/x/kvxl:a.!ld"},
      {TLogFileCluster::tpLoading, "", ""},
  };
  for (const Case &c : cases) {
    QString path = c.in;
    // The path is translated in place.
    window->translateTapePath(c.direction, path);
    EXPECT_EQ(path, c.out) << c.direction << " " << c.in.toStdString();
  }
}

/// A presentation file written by hand, up to the given version.
void writeOldPresentation(const QString &fileName, int version, std::int32_t type = fileTypeId("TGVP")) {
  // Writes a header of the given type, then the version, then an empty cluster, sheet and graph.
  // Nothing newer follows, so the fields of later versions are absent.
  TLongNameWriter writer(fileName);
  writer.setHeaderValue(hfFileType, type);
  writer.writeHeader();
  writer.writeInteger(version);
  TLogFileCluster cluster;
  cluster.write(writer);
  TDataSheet sheet;
  sheet.write(writer);
  TDataGraph graph;
  graph.writeData(writer);
  writer.close();
}

TEST_F(MainWindow, VersionOnePresentationKeepsTheRest) {
  const QString file = measurements_ + "/Old.kvp";
  writeOldPresentation(file, 1);
  auto window = makeWindow();
  // A version 1 file holds no constants, margins or title, so the values set here before opening
  // must survive.
  window->constants().add("c", "", 3.0f);
  window->setPageMargins(QMargins(1, 2, 3, 4));
  window->setCustomTitle("Kept");
  window->setTitleKind(1);
  window->openFiles({file});
  EXPECT_TRUE(ui_.messages().empty());
  EXPECT_EQ(window->presentationPath(), file);
  EXPECT_EQ(window->pageMargins(), QMargins(1, 2, 3, 4));
  EXPECT_EQ(window->customTitle(), "Kept");
  EXPECT_EQ(window->titleKind(), 1);
  EXPECT_NE(window->constants().find("c"), nullptr);
  // Only the time column is left, since the file's sheet is empty.
  EXPECT_EQ(window->dataSheet().columnCount(), 1);
}

TEST_F(MainWindow, DamagedPresentationsEndWithTheirMessage) {
  auto window = makeWindow();
  const QString tape = makeTape(measurements_, QStringLiteral("T"), {{"Temp", "\u00b0C"}});
  // A file of another type, and one whose stream breaks off.
  const QString wrongType = measurements_ + "/Wrong.kvp";
  // The file has a valid version, 4, but the type id of another kind of file.
  writeOldPresentation(wrongType, 4, fileTypeId("CNST"));
  const QString truncated = measurements_ + "/Truncated.kvp";
  writeOldPresentation(truncated, 4);
  QByteArray bytes = kvtest::readFile(truncated);
  // chop removes size − 300 bytes from the end, leaving the file's first 300 bytes.
  bytes.chop(bytes.size() - 300);
  kvtest::writeFile(truncated, bytes);

  struct Case {
    QString file;
    QString message;
  } cases[] = {{wrongType, "File not recognized. It may be corrupt."}, {truncated, ""}};
  for (const Case &c : cases) {
    // A tape is opened each round, so there is content for the failed open to discard.
    window->openTape(tape);
    // Earlier boxes are cleared, and one Ok is queued for the error box this round expects.
    ui_.clear();
    ui_.queueMessageResult(mrOk);
    window->openFiles({c.file});
    ASSERT_EQ(ui_.messages().size(), 1u) << c.file.toStdString();
    EXPECT_EQ(ui_.messages()[0].request.type, mtError);
    if (!c.message.isEmpty()) {
      EXPECT_EQ(ui_.messages()[0].request.text, c.message);
    }
    EXPECT_EQ(window->dataSheet().columnCount(), 1) << "an empty presentation stays";
    EXPECT_EQ(window->cluster().count(), 0);
    EXPECT_FALSE(window->modified());
    EXPECT_TRUE(window->presentationPath().isEmpty()) << "Save must ask for a name";
    // No busy cursor is left behind after the failure.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // Saving now asks for a name instead of overwriting the damaged file.
  ui_.queueFileCancel();
  EXPECT_FALSE(window->savePresentation(false));
  EXPECT_EQ(ui_.fileDialogs().size(), 1u);
}

TEST_F(MainWindow, UnsavedChangesQuestion) {
  const QString tape = makeTape(measurements_, QStringLiteral("T"), {{"Temp", "\u00b0C"}});
  const QString other = measurements_ + "/Other.kvp";
  writeOldPresentation(other, 1);
  auto window = makeWindow();
  window->openTape(tape);
  window->setCustomTitle("Mine");
  window->setTitleKind(1);
  window->setModified(true);

  // Cancel keeps everything, still modified.
  ui_.queueMessageResult(mrCancel);
  EXPECT_FALSE(window->openPresentationFile(other));
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].request.type, mtConfirmation);
  EXPECT_EQ(ui_.messages()[0].request.buttons, mbYesNoCancel);
  EXPECT_EQ(ui_.messages()[0].request.text,
            "The presentation \"Mine\" has been modified.\rdo you want to save the changes?");
  EXPECT_EQ(window->dataSheet().columnCount(), 2);
  EXPECT_TRUE(window->modified());
  EXPECT_TRUE(window->presentationPath().isEmpty());

  // Yes, then the save dialog cancelled: the save failed, nothing is read.
  ui_.queueMessageResult(mrYes);
  ui_.queueFileCancel();
  EXPECT_FALSE(window->openPresentationFile(other));
  EXPECT_EQ(window->dataSheet().columnCount(), 2);
  EXPECT_TRUE(window->modified());

  // Cancel on New keeps it too; No discards.
  ui_.queueMessageResult(mrCancel);
  EXPECT_FALSE(window->newPresentationCommand());
  EXPECT_EQ(window->dataSheet().columnCount(), 2);
  ui_.queueMessageResult(mrNo);
  EXPECT_TRUE(window->openPresentationFile(other));
  EXPECT_EQ(window->presentationPath(), other);
  EXPECT_FALSE(window->modified());

  // Yes saves first, then opens.
  window->openTape(tape);
  window->setModified(true);
  const QString saved = measurements_ + "/Saved.kvp";
  ui_.queueMessageResult(mrYes);
  ui_.queueFileResult({saved});
  EXPECT_TRUE(window->openPresentationFile(other));
  EXPECT_TRUE(QFileInfo(saved).isFile());
  EXPECT_EQ(window->presentationPath(), other);
}

TEST_F(MainWindow, ToolBarButtonsShowPicturesAndWholeCaptions) {
  auto window = makeWindow();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto *bar = window->findChild<QToolBar *>(QStringLiteral("ToolBar"));
  ASSERT_NE(bar, nullptr);
  for (const char *name : {"OpenBA", "PrintBA", "StartLoggerBA", "DumpLoggerBA", "ShowOnLineBA", "SetupBA",
                           "ZoomOutBA", "HelpBA"}) {
    SCOPED_TRACE(name);
    QAction *action = window->action(QString::fromLatin1(name));
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
    ASSERT_NE(button, nullptr);
    // Every listed button is at least 52 pixels wide and high.
    EXPECT_GE(button->width(), 52);
    EXPECT_GE(button->height(), 52);
    // The caption is not cut short: it fits inside the button's frame.
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    EXPECT_GE(button->width() - 2 * frame, button->fontMetrics().horizontalAdvance(button->text()));
    EXPECT_LE(button->geometry().bottom(), bar->contentsRect().bottom());
    const QImage normal = action->icon().pixmap(QSize(32, 32)).toImage();
    ASSERT_EQ(normal.size(), QSize(32, 32));
    // The corners' alpha values must add to zero, meaning both are fully transparent, while the
    // middle pixel is opaque.
    EXPECT_EQ(qAlpha(normal.pixel(0, 0)) + qAlpha(normal.pixel(31, 31)), 0) << "a transparent background";
    EXPECT_EQ(qAlpha(normal.pixel(16, 16)), 255) << "the picture at its middle";
    // The disabled mode must give a picture of the same size that differs from the normal one.
    const QImage disabled = action->icon().pixmap(QSize(32, 32), QIcon::Disabled).toImage();
    EXPECT_EQ(disabled.size(), normal.size());
    EXPECT_NE(disabled, normal) << "disabled buttons show a greyed picture";
  }
}

TEST(ToolBarPictures, RenderedAheadOnAnotherThreadLookTheSame) {
  const QImage direct = toolBarIcon(QStringLiteral("dump")).pixmap(QSize(32, 32)).toImage();
  // The pictures are rendered on another thread and joined. The picture asked for afterwards must
  // equal the one rendered directly on this thread.
  std::thread(prerenderToolBarPictures).join();
  const QImage ahead = toolBarIcon(QStringLiteral("dump")).pixmap(QSize(32, 32)).toImage();
  EXPECT_EQ(ahead, direct);
  // Other sizes are rendered when asked for.
  EXPECT_EQ(toolBarIcon(QStringLiteral("dump")).pixmap(QSize(48, 48)).size(), QSize(48, 48));
}

TEST_F(MainWindow, TitleKindZeroGivesAnEmptyTitle) {
  auto window = makeWindow();
  window->setCustomTitle("Custom");
  window->setTitleKind(0);
  EXPECT_EQ(window->presentationTitle(), "");
  window->setTitleKind(1);
  EXPECT_EQ(window->presentationTitle(), "Custom");
}

TEST_F(MainWindow, ClosingWhileLoadingAbortsAndUnbinds) {
  const QString tape = makeTape(measurements_, QStringLiteral("T"), {{"Temp", "\u00b0C"}, {"Hum", "%"}});
  auto window = makeWindow();
  window->openTape(tape);
  TDataSheet &sheet = window->dataSheet();
  // Two steps leave the recalculation part-way through, which the status check confirms.
  ASSERT_TRUE(sheet.beginRecalculation());
  sheet.recalculationStep();
  sheet.recalculationStep();
  ASSERT_NE(sheet.status(), TDataSheet::dsIdle);

  window->show();
  // Closing succeeds even while loading: it ends the recalculation, empties the cluster and
  // unbinds every logged column.
  EXPECT_TRUE(window->close());
  EXPECT_EQ(sheet.status(), TDataSheet::dsIdle);
  EXPECT_EQ(window->cluster().count(), 0);
  for (int i = 1; i < sheet.columnCount(); ++i)
    EXPECT_EQ(static_cast<TLoggedValues *>(sheet.column(i))->dataFile(), nullptr);
  sheet.recalculate(); // nothing reads a freed tape
}

TEST_F(MainWindow, PresentationSettingsDialogTakesTheTitle) {
  auto window = makeWindow();
  window->setCustomTitle("Old");
  window->setTitleKind(0);
  window->show();
  // singleShot(0) fires once trigger below is blocked in the dialog's modal loop, so the dialog is
  // the active modal widget by then.
  QTimer::singleShot(0, [] {
    QWidget *dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    auto *edit = dialog->findChild<QLineEdit *>("TitleEdit");
    auto *custom = dialog->findChild<QRadioButton *>("CustomTitleR");
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isEnabled()) << "disabled while the name is chosen";
    custom->setChecked(true);
    EXPECT_TRUE(edit->isEnabled());
    edit->setText("New title");
    dialog->findChild<QPushButton *>("OkBtn")->click();
  });
  window->action("PresentationPreferences")->trigger();
  EXPECT_EQ(window->customTitle(), "New title");
  EXPECT_EQ(window->titleKind(), 1);
  // Changing the title through the dialog does not mark the presentation modified.
  EXPECT_FALSE(window->modified());
}

TEST_F(MainWindow, InsertCalculationAddsOrRemovesTheColumn) {
  const QString tape = makeTape(measurements_, QStringLiteral("T"), {{"Temp", "\u00b0C"}});
  auto window = makeWindow();
  window->openTape(tape);
  window->show();
  struct Case {
    bool ok;
    int columns;
    QStringList variables;
  } cases[] = {{true, 3, {"T"}}, {false, 3, {"Calculation", "T"}}};
  for (const Case &c : cases) {
    QStringList variables;
    // Capturing c and variables by reference is valid, because trigger returns only after the
    // dialog has closed.
    QTimer::singleShot(0, [&] {
      auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto *vars = dialog->findChild<QListWidget *>("VarList");
      for (int i = 0; i < vars->count(); ++i)
        variables << vars->item(i)->text();
      dialog->findChild<QLineEdit *>("FormulaMemo")->setText("T+1");
      dialog->findChild<QPushButton *>(c.ok ? "OkBtn" : "CancelBtn")->click();
    });
    window->action("InsertCalculation")->trigger();
    EXPECT_EQ(variables, c.variables) << "the other columns' titles";
    EXPECT_EQ(window->dataSheet().columnCount(), c.columns);
  }
  auto *calc = dynamic_cast<TCalcValues *>(window->dataSheet().column(2));
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(calc->title(), "Calculation");
  EXPECT_EQ(calc->printOptions(), kAllPrintOptions);
  TValues *temp = window->dataSheet().column(1);
  for (int row = 0; row < calc->size(); ++row)
    if (temp->rowState(row) == TValues::kValid) {
      EXPECT_DOUBLE_EQ(calc->value(row), temp->value(row) + 1);
    }
}

TEST_F(MainWindow, TimeIntervalFromTheMainWindow) {
  const QString tape = makeTape(measurements_, QStringLiteral("T"), {{"Temp", "\u00b0C"}});
  auto window = makeWindow();
  window->openTape(tape);
  window->show();
  TTimeValues *time = window->dataSheet().timeColumn();
  QTimer::singleShot(0, [] {
    auto *dialog = qobject_cast<TSelectTimeIntervalDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->customRadio()->setChecked(true);
    // A custom interval of 0 days, 2 hours, 0 minutes and 0 seconds.
    const std::pair<const char *, double> fields[] = {
        {"DaysEdit", 0}, {"HoursEdit", 2}, {"MinutesEdit", 0}, {"SecondsEdit", 0}};
    for (const auto &[name, value] : fields)
      dialog->findChild<TNumEdit *>(name)->setValue(value);
    // The dialog's state is updated after setting the fields, so OK reflects them before it is
    // checked.
    dialog->updateState();
    ASSERT_TRUE(dialog->okButton()->isEnabled());
    dialog->okButton()->click();
  });
  window->action("SetTimeInterval")->trigger();
  EXPECT_FALSE(time->autoInterval());
  // Two hours is 2/24 ≈ 0.0833 of a day.
  EXPECT_NEAR(time->interval(), 2.0 / 24, 1e-12);
  const double min = window->graph()->timeAxis()->min();
  // The axis minimum must be a whole multiple of that interval.
  EXPECT_NEAR(std::fmod(min, 2.0 / 24), 0.0, 1e-9) << "the time axis starts on a whole interval";
  EXPECT_GT(window->dataSheet().column(1)->statisticCount(), 5);
}

TEST_F(MainWindow, HandedOverFilesOpenInOrderPastErrors) {
  const QString damaged = measurements_ + "/Damaged.!ld";
  kvtest::writeFile(damaged, QByteArray(300, 'x'));
  const QString good = makeTape(measurements_, QStringLiteral("Good"), {{"Temp", "\u00b0C"}});
  auto window = makeWindow();
  ui_.queueMessageResult(mrOk);
  // The absent presentation is passed over without a box. The 300 bytes of 'x' give exactly one
  // error. The good tape still opens after both.
  window->receiveParameters({home_->file("absent.kvp"), damaged, good});
  ASSERT_EQ(ui_.messages().size(), 1u) << "the damaged tape's error";
  EXPECT_EQ(ui_.messages()[0].request.type, mtError);
  EXPECT_EQ(columnTitles(window->dataSheet()), QStringList({"Good"}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindow, WinPosWiderThanTheScreenIsCut) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The width is the work area plus 500; for a 1920-wide area, 2420 is cut to 1920 and the window
  // moves to the left edge.
  TIniFile(registryFileName())
      .writeString("Global", "WinPos", QStringLiteral("10,20,%1,450,0").arg(area.width() + 500));
  auto window = makeWindow();
  EXPECT_EQ(window->geometry().width(), area.width());
  EXPECT_EQ(window->geometry().left(), area.left());
  EXPECT_EQ(window->geometry().height(), 450);
}

TEST_F(MainWindow, WinPosOffEveryScreenComesBackOnScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Positions beyond the right and bottom, far to the left, and above the top. Each is moved
  // inside with its 700 × 500 size kept.
  for (const char *winPos : {"5000,6000,700,500,0", "-3000,-40,700,500,0", "100,-300,700,500,0"}) {
    SCOPED_TRACE(winPos);
    TIniFile(registryFileName()).writeString("Global", "WinPos", winPos);
    auto window = makeWindow();
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y();
    EXPECT_EQ(window->frameGeometry().size(), QSize(700, 500));
  }
}

TEST_F(MainWindow, FirstWindowFrameLiesOnScreenUnderAWindowManager) {
  // On a real X server with openbox: the first start's frame, title bar
  // included, is 800 x 600 in the middle of a 1600 x 1000 screen, and that
  // frame is what is stored when the window manager closes the window.
  QStringList missing;
  for (const char *tool : {"xvfb-run", "openbox", "xwininfo", "wmctrl"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      missing << QString::fromLatin1(tool);
  if (!missing.isEmpty()) {
    // Under CI, missing tools fail the test; elsewhere the test is skipped.
    if (qEnvironmentVariableIsSet("CI"))
      FAIL() << "not installed: " << missing.join(' ').toStdString();
    GTEST_SKIP() << "not installed: " << missing.join(' ').toStdString();
  }
  settingsWithFolder(measurements_);
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  process.setProcessEnvironment(env);
  // The channels are kept separate, so FRAME lines are parsed from stdout alone.
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(QStringLiteral("xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                 QStringLiteral(KV_SOURCE_DIR "/tests/app/frame_on_screen.sh"),
                 QStringLiteral(KV_BIN_DIR "/kvlt"), QStringLiteral("-ns")});
  ASSERT_TRUE(process.waitForStarted(10000));
  const bool ended = process.waitForFinished(180000);
  const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
  ASSERT_TRUE(ended) << output.toStdString();
  QStringList frame;
  // If several FRAME lines appear, the last one wins.
  for (const QString &line : output.split('\n'))
    if (line.startsWith("FRAME "))
      frame = line.split(' ').mid(1);
  ASSERT_EQ(frame.size(), 4) << output.toStdString() << process.readAllStandardError().constData();
  const QRect rect(frame[0].toInt(), frame[1].toInt(), frame[2].toInt(), frame[3].toInt());
  // Worked: ((1600 − 800) / 2, (1000 − 600) / 2) = (400, 200), with the title bar inside the 800 ×
  // 600 frame.
  EXPECT_EQ(rect, QRect(400, 200, 800, 600)) << output.toStdString();
  EXPECT_TRUE(output.contains("EXIT 0")) << output.toStdString();
  // The stored WinPos is the frame itself, with state 0 for not maximized.
  EXPECT_EQ(TIniFile(registryFileName()).readString("Global", "WinPos", ""), "400,200,800,600,0");
}

TEST_F(MainWindow, NewPresentationResetsTheTimeAxisToToday) {
  // The tape lies in 2024; after a new presentation the graph, like the table, shows today.
  auto window = makeWindow({makeTape(measurements_, QStringLiteral("Old"), {{"Temp", "\u00b0C"}})});
  window->show();
  processEventsFor(200);
  TAxis *time = window->graph()->timeAxis();
  // Before the new presentation, the time axis still ends within the tape's own days.
  ASSERT_LT(time->max(), encodeDate(2024, 3, 7));
  window->newPresentation();
  // Time values count in days, so the floor of now is the start of today.
  const double today = std::floor(nowLocal());
  EXPECT_DOUBLE_EQ(window->dataSheet().timeColumn()->startTime(), today);
  EXPECT_LE(time->min(), today);
  EXPECT_GE(time->max(), today + 1.0);
  // The axis covers today and spans less than two days.
  EXPECT_LT(time->max() - time->min(), 2.0) << "the axis spans today, not the old tape";
}

TEST_F(MainWindow, StatisticsLabelsAndTimeTitleInGerman) {
  // The guard loads German for this test's scope; loaded() reports whether that worked.
  kvtest::GermanLanguage german;
  ASSERT_TRUE(german.loaded());
  auto window = makeWindow();
  auto *strip = window->findChild<TDataSheetStatusGrid *>(QStringLiteral("DataStatusGrid"));
  ASSERT_NE(strip, nullptr);
  // The strip's labels are joined with '|'.
  EXPECT_EQ(strip->labels(), QStringLiteral("Max|Min|Mittelwert|Summe"));
  EXPECT_EQ(window->dataSheet().timeColumn()->title(), QStringLiteral("Zeit"));
}

TEST_F(MainWindow, LastSampleOfADumpedLoggerIsInTheTable) {
  // kvsim's default logger: 200 samples of sine:20,5 over 200 samples, one a
  // minute, the newest taken now; dumped by kvtool through the real plug-in.
  constexpr int kPort = 241;
  // With no arguments the simulator runs its default logger. kPort differs from the port the
  // logger-command tests use.
  kvtest::KvsimProcess sim({}, kPort);
  ASSERT_TRUE(sim.error().isEmpty()) << sim.error().toStdString();
  QProcess kvtool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // An empty sysfs root, as in the logger-command tests, so no USB adapter is found.
  env.insert("KVD2XX_SYSFS_ROOT", home_->file("sysfs")); // no USB adapters
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  kvtool.setProcessEnvironment(env);
  kvtool.start(QStringLiteral(KV_BIN_DIR "/kvtool"),
               {"dump", "--folder", measurements_, "--com", QString::number(kPort)});
  ASSERT_TRUE(kvtool.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(kvtool.readAllStandardOutput()).trimmed();
  ASSERT_EQ(kvtool.exitCode(), 0) << kvtool.readAllStandardError().constData();
  // The last line of kvtool's output names the tape it wrote.
  const QString tape = output.split('\n').last().trimmed();
  ASSERT_TRUE(QFileInfo::exists(tape)) << output.toStdString();

  auto window = makeWindow({tape});
  window->show();
  TDataSheet &sheet = window->dataSheet();
  QElapsedTimer waited;
  waited.start();
  // Waits up to 20 s until the logged column exists and has statistics.
  while ((sheet.columnCount() < 2 || sheet.column(1)->statisticCount() == 0) && waited.elapsed() < 20000)
    processEventsFor(50);
  ASSERT_EQ(sheet.columnCount(), 2);
  const TValues *column = sheet.column(1);
  const int last = sheet.timeColumn()->size() - 1;
  // The newest sample: 20 + 5 sin(2 pi 199 / 200), within the A/D step of the range -40..140.
  const double newest = 20.0 + 5.0 * std::sin(2.0 * M_PI * 199.0 / 200.0);
  ASSERT_EQ(column->rowState(last), TValues::kValid);
  EXPECT_NEAR(column->value(last), newest, 0.05);
  // The grid's row for sheet row last is last + 2.
  const QString shown = window->dataGrid()->cellText(1, last + 2);
  EXPECT_NEAR(shown.toDouble(), newest, 0.05) << shown.toStdString();
  // The Sum is that of the rows shown, the last one included; no row reads 0.
  double sum = 0.0;
  for (int row = 0; row <= last; ++row) {
    if (column->rowState(row) != TValues::kValid)
      continue;
    // The sine 20 ± 5 never drops below 15, so any value not above 14 means a row was read
    // wrongly.
    EXPECT_GT(column->value(row), 14.0) << row;
    sum += column->value(row);
  }
  // The column's sum must match the sum of its valid rows, the last row included.
  EXPECT_NEAR(column->sum(), sum, 1e-3);
}

} // namespace
