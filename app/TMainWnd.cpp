/*
 * Builds the main window and drives its whole run. The constructor makes the views, then every
 * action under a unique object name in actions_, then the menus and tool bar, which only look
 * those actions up by name, so an action's enabled state holds in its menu, on its button and for
 * its key alike. Start-up restores the window, loads the language, asks for a measurement folder
 * when none is set and initializes the plug-ins; shutdown runs once, from closeEvent or the
 * destructor, guarded by closing_. Files from the command line, another instance or a dump go
 * through openFiles, which opens presentations or tapes by suffix. modified_, presentationPath_
 * and canDiscard decide when a presentation must be saved before it is replaced.
 */
#include "app/TMainWnd.h"

#include "app/TExportCommands.h"
#include "app/TImportCommands.h"
#include "app/TLoggerCommands.h"
#include "app/TPresentationFile.h"
#include "app/TPresentationPreferencesDialog.h"
#include "app/TPrintCommands.h"
#include "app/TSvgIconEngine.h"
#include "app/dialogs/DialogHelpers.h"
#include "app/dialogs/TAboutDialog.h"
#include "app/dialogs/TAppPropertiesDialog.h"
#include "app/dialogs/TEditFormulaDialog.h"
#include "app/dialogs/TSelectTimeIntervalDialog.h"
#include "app/dialogs/TTapeOpenDialog.h"
#include "app/print/TReportPager.h"
#include "data/Constants.h"
#include "data/TCalcValues.h"
#include "data/TDataSheet.h"
#include "data/TIntervalList.h"
#include "data/TLoggedValues.h"
#include "data/TTimeValues.h"
#include "data/TapeColumns.h"
#include "platform/DateTime.h"
#include "platform/DesignScale.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "platform/Version.h"
#include "platform/WaitCursor.h"
#include "tape/LongNameFile.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileCluster.h"
#include "views/TAxis.h"
#include "views/TAxisDlg.h"
#include "views/TDataGraph.h"
#include "views/TDataSheetGrid.h"
#include "views/TGraphOptionsDlg.h"
#include "xls/TXLSheetCollection.h"
#include "xls/TXLValues.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kv {

namespace {

// Turns the product's Latin-1 constant into a QString for titles and messages.
QString productName() {
  return QString::fromLatin1(kProductName);
}

/// The file name with each folder in its on-disk form (symbolic links and
/// "." or ".." resolved), the long form of a name.
QString longFileName(const QString &name) {
  // canonicalFilePath is empty for a file that does not exist, so the absolute path is used
  // instead.
  const QFileInfo info(name);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation

TMainWnd::TMainWnd(const TAppSettings &settings, const QStringList &files,
                   std::function<void()> closeStartScreen, QWidget *parent)
    : QMainWindow(parent), settings_(settings), startFiles_(files),
      closeStartScreen_(std::move(closeStartScreen)), DataSheet(std::make_unique<TDataSheet>()),
      cluster_(std::make_unique<TLogFileCluster>()), constants_(std::make_unique<TConstantList>()),
      xlSheets_(std::make_unique<TXLSheetCollection>()),
      presentationFile_(std::make_unique<TPresentationFile>(*this, *xlSheets_)) {
  // Done before any view or presentation is built.
  registerXLValuesClass();
  setObjectName(QStringLiteral("MainWnd"));
  setWindowTitle(productName());
  setTag(this, 0);
  setMinimumSize(622, 400);
  resize(614, 453);
  // Restores and records the window's position; saveSettings reads it back at the end.
  placer_ = new TFramePlacer(*this);
  DataSheet->setConstants(constants_.get());
  // Any change to the constants marks them for saving in uninitializeApp.
  constants_->OnChange = [this](TConstantList &) { constantsChanged_ = true; };
  // Order matters: the actions use Graph, the menus and tool bar look the actions up by name, and
  // the command classes bind to actions that must already exist.
  createControls();
  createActions();
  createMenus();
  createToolBar();
  exportCommands_ = new TExportCommands(*this);
  new TImportCommands(*this);
  printCommands_ = new TPrintCommands(*this);

  // FormCreate.
  restoreWindowPosition();
  // The language is loaded before welcome, so its message and folder dialog are translated.
  initLanguage();
  if (settings_.measurementFolder.isEmpty())
    welcome();
  initializeApp();
  Logger->refreshPluginsMenu();
}

TMainWnd::~TMainWnd() {
  // Runs only when closeEvent has not already shut the program down.
  if (!closing_)
    uninitializeApp();
  DataStatusGrid->viewport()->removeEventFilter(this);
  Graph->removeEventFilter(this);
  if (QWidget *page = PageControl->currentWidget())
    page->removeEventFilter(this);
  // The views go before the sheet they observe.
  Graph->setDataSheet(nullptr);
  DataGrid->setDataSheet(nullptr);
  DataStatusGrid->setDataSheet(nullptr);
  DataSheet->setConstants(nullptr);
  // A later constants change cannot call into a half-destroyed window.
  constants_->OnChange = nullptr;
}

void TMainWnd::createControls() {
  // The tagged widgets carry text numbers so that TranslateComponent can translate them.
  PageControl = tagged(new QTabWidget(this), "PageControl", 18120);
  GraphView = tagged(new QWidget, "GraphView", 0);
  TableView = tagged(new QWidget, "TableView", 0);
  Graph = tagged(new TDataGraph(GraphView), "Graph", 0);
  auto *graphLayout = new QVBoxLayout(GraphView);
  graphLayout->setContentsMargins(0, 0, 0, 0);
  graphLayout->addWidget(Graph);
  DataGrid = tagged(new TDataSheetGrid(TableView), "DataGrid", 0);
  DataStatusGrid = tagged(new TDataSheetStatusGrid(TableView), "DataStatusGrid", 0);
  // Four statistic rows with their lines and frame.
  DataStatusGrid->setFixedHeight(4 * DataStatusGrid->defaultRowHeight() + 9);
  auto *tableLayout = new QVBoxLayout(TableView);
  tableLayout->setContentsMargins(0, 0, 0, 0);
  tableLayout->setSpacing(0);
  // Stretch 1 lets the data grid take all height the status grid leaves.
  tableLayout->addWidget(DataGrid, 1);
  tableLayout->addWidget(DataStatusGrid);
  PageControl->addTab(GraphView, QStringLiteral("Graph View"));
  PageControl->addTab(TableView, QStringLiteral("Table View"));
  setCentralWidget(PageControl);

  Graph->setDataSheet(DataSheet.get());
  DataGrid->setDataSheet(DataSheet.get());
  DataStatusGrid->setDataSheet(DataSheet.get());
  DataStatusGrid->setLabels(QStringLiteral("Max|Min|Average|Sum"));
  // The statistics grid follows the data grid's columns.
  DataStatusGrid->setSyncDataGrid(DataGrid);
  AxisDlg = new TAxisDlg(this);
  AxisDlg->setAdvancedTimeDlg(true);
  Graph->setAxisDlg(AxisDlg);
  Graph->setOptionDlg(new TGraphOptDlg(this));
  // Only a change to the time axis passes true; other axes just repaint.
  AxisDlg->OnClose = [this](TAxisDlg &, TAxis &axis, bool modified) {
    axisDialogClose(modified && &axis == Graph->timeAxis());
  };
  Graph->OnZoomChanged = [this](TCustomGraph &) { graphZoomChanged(); };
  Graph->OnGraphChanged = [this](TCustomGraph &) { setModified(true); };
  // A double-click on the legend does nothing.
  Graph->OnLegendDblClick = [](TCustomGraph &) {};
  DataSheet->OnStatusChange = [this](TDataSheet &) { dataSheetStatusChange(); };
  connect(PageControl, &QTabWidget::currentChanged, this, &TMainWnd::pageControlChange);
  // eventFilter uses this to move the table's current column to the statistic clicked.
  DataStatusGrid->viewport()->installEventFilter(this);

  auto *bar = tagged(new QStatusBar(this), "Statusbar", 0);
  // Widths pass through designWidth; panel 2 alone stretches with the bar and holds the active
  // plug-in's name.
  const int widths[3] = {250, 150, 200};
  for (int i = 0; i < 3; ++i) {
    statusPanels_[i] = new QLabel(bar);
    statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    statusPanels_[i]->setMinimumWidth(designWidth(widths[i]));
    bar->addWidget(statusPanels_[i], i == 2 ? 1 : 0);
  }
  setStatusBar(bar);
}

// Every action of the window is made here, including those of TLoggerCommands.
QAction *TMainWnd::addAction(const char *name, const QString &caption, int tag, const QKeySequence &shortcut,
                             std::function<void()> handler) {
  auto *action = new QAction(caption, this);
  action->setObjectName(QString::fromLatin1(name));
  // A tag of 0 or less leaves the action untagged.
  if (tag > 0)
    setTag(action, tag);
  if (!shortcut.isEmpty()) {
    action->setShortcut(shortcut);
    // The shortcut works anywhere in this window, not only where the action's widget has focus.
    action->setShortcutContext(Qt::WindowShortcut);
  }
  // Actions without a handler are connected later by their command classes.
  if (handler)
    connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] {
      // An exception from a command becomes an error box instead of leaving the slot.
      try {
        handler();
      } catch (const Exception &error) {
        reportError(error.message());
      } catch (const std::exception &error) {
        reportError(QString::fromLocal8Bit(error.what()));
      }
    });
  // Added to the window itself, so its shortcut works even for actions in no menu or tool bar.
  QWidget::addAction(action);
  // A second action with the same name would replace the first in the map.
  actions_[QString::fromLatin1(name)] = action;
  return action;
}

// Returns null for an unknown name; most callers here dereference it directly.
QAction *TMainWnd::action(const QString &name) const {
  const auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

void TMainWnd::createActions() {
  // Files.
  addAction("OpenMeasurement", QStringLiteral("Open &measurement..."), 18000,
            QKeySequence(Qt::CTRL | Qt::Key_M), [this] { openMeasurementExecute(); });
  // The tool-bar twin runs the same command as the menu entry.
  addAction("OpenBA", QStringLiteral("Open..."), 18200, {}, [this] { openMeasurementExecute(); });
  addAction("CloseApp", QStringLiteral("E&xit"), 1208, {}, [this] { close(); });
  addAction("NewPresentation", QStringLiteral("&New presentation"), 18001, QKeySequence(Qt::CTRL | Qt::Key_N),
            [this] { newPresentationCommand(); });
  addAction("OpenPresentation", QStringLiteral("&Open presentation..."), 18002,
            QKeySequence(Qt::CTRL | Qt::Key_O), [this] { openPresentationCommand(); });
  addAction("SavePresentation", QStringLiteral("&Save presentation"), 18003,
            QKeySequence(Qt::CTRL | Qt::Key_S), [this] { savePresentation(false); });
  addAction("SavePresentationAs", QStringLiteral("Save Presentation &As..."), 18004, {},
            [this] { savePresentation(true); });
  addAction("PresentationPreferences", QStringLiteral("Pr&esentation Settings..."), 18011, {},
            [this] { presentationPreferences(); });
  // Printing, import and export are bound by their command classes.
  addAction("PageSetupAction", QStringLiteral("Pa&ge Setup..."), 18007, {}, {});
  addAction("PreviewPresentation", QStringLiteral("Pre&view"), 18008, {}, {});
  addAction("PrintPresentation", QStringLiteral("&Print"), 1207, QKeySequence(Qt::CTRL | Qt::Key_P), {});
  addAction("PrintBA", QStringLiteral("Print"), 18201, {}, {});
  addAction("ImportExcelFile", QStringLiteral("&Excel file..."), 18150, {}, {});
  addAction("ExportTape", QStringLiteral("&Raw data from tape..."), 18151, {}, {});
  addAction("ExportTable", QStringLiteral("Values in &Table View..."), 18152, {}, {});
  addAction("ExportGraph", QStringLiteral("&Graph as Image..."), 18153, {}, {});
  addAction("ExportConstants", QStringLiteral("&Constants..."), 18154, {}, {});

  // Edit and view.
  addAction("CopyGraph", QStringLiteral("Copy &Graph"), 18020, QKeySequence(Qt::CTRL | Qt::Key_C),
            [this] { Graph->copyToClipboard(); });
  addAction("CopyTable", QStringLiteral("Copy &Table"), 18021, QKeySequence(Qt::CTRL | Qt::Key_T),
            [this] { copyTable(); });
  QAction *viewGraph = addAction("ViewGraph", QStringLiteral("&Graph"), 18030, QKeySequence(Qt::Key_F8),
                                 [this] { viewPage(0); });
  QAction *viewTable = addAction("ViewTable", QStringLiteral("&Table"), 18031, QKeySequence(Qt::Key_F9),
                                 [this] { viewPage(1); });
  // An exclusive group, so checking one page entry unchecks the other; pageControlChange keeps it
  // in step with the tabs.
  auto *pages = new QActionGroup(this);
  for (QAction *a : {viewGraph, viewTable}) {
    a->setCheckable(true);
    pages->addAction(a);
  }
  viewGraph->setChecked(true);
  QAction *symbols = addAction("ViewGraphSymbols", QStringLiteral("Graph s&ymbols"), 18032, {}, {});
  symbols->setCheckable(true);
  symbols->setChecked(true);
  // The graph starts matching the checked entry.
  Graph->setPaintSymbols(true);
  connect(symbols, &QAction::toggled, this, [this](bool on) {
    Graph->setPaintSymbols(on);
    Graph->update();
  });

  // Data.
  addAction("ViewDataDialog", QStringLiteral("&Curves..."), 18041, QKeySequence(Qt::Key_F4), [] {});
  addAction("InsertCalculation", QStringLiteral("&Insert calculation..."), 18042,
            QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_C), [this] { insertCalculation(); });
  addAction("SetTimeInterval", QStringLiteral("&Time Interval..."), 18043, {}, [this] { setTimeInterval(); });

  // Graph.
  auto *modes = new QActionGroup(this);
  const char *modeNames[3] = {"GraphAverage", "GraphMinMax", "GraphMixed"};
  const QString modeCaptions[3] = {QStringLiteral("&Average"), QStringLiteral("Min/ma&x"),
                                   QStringLiteral("Average &Min/max")};
  const Qt::Key modeKeys[3] = {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7};
  for (int i = 0; i < 3; ++i) {
    // Tags run 18101 to 18103 and keys F5 to F7; the loop index is the graph mode passed to
    // graphMode.
    QAction *a = addAction(modeNames[i], modeCaptions[i], 18101 + i, QKeySequence(modeKeys[i]),
                           [this, i] { graphMode(i); });
    a->setCheckable(true);
    modes->addAction(a);
  }
  addAction("GraphZoomOut", QStringLiteral("&Zoom out"), 18104, QKeySequence(Qt::Key_Escape), [this] {
    // Repaints the tool-bar button at once, before zooming out, which may take a while.
    if (QWidget *button = ToolBar ? ToolBar->widgetForAction(action(QStringLiteral("ZoomOutBA"))) : nullptr)
      button->repaint();
    Graph->zoomOut();
  });
  addAction("ZoomOutBA", QStringLiteral("Zoom out"), 18207, {},
            [this] { action(QStringLiteral("GraphZoomOut"))->trigger(); });
  // Axis index 1 is the left axis, 2 the right and 0 the time axis, as passed to Graph->axis.
  addAction("EditLeftAxis", QStringLiteral("&Left axis..."), 18105, {}, [this] { editAxis(1); });
  addAction("EditRightAxis", QStringLiteral("&Right axis..."), 18106, {}, [this] { editAxis(2); });
  addAction("EditTimeAxis", QStringLiteral("&Time axis..."), 18107, {}, [this] { editAxis(0); });
  addAction("EditGraphOptions", QStringLiteral("&Grid..."), 18108, {}, [this] { editGraphOptions(); });

  // Logger and plug-in commands.
  Logger = new TLoggerCommands(*this, [this](const char *name, const QString &caption, int tag,
                                             const QKeySequence &key, std::function<void()> handler) {
    return addAction(name, caption, tag, key, std::move(handler));
  });
  // A tape stored by a dump is opened like any file from the command line.
  connect(Logger, &TLoggerCommands::tapeAvailable, this, [this](const QString &path) { openFiles({path}); });

  // Options and help.
  addAction("AppPrefrerences", QStringLiteral("Pre&frences..."), 18009, {}, [this] { appPreferences(); });
  // Tag 0 leaves this untagged; createMenus gives it 1251.
  addAction("ExecHelp", QStringLiteral("&Contents"), 0, QKeySequence(Qt::Key_F1), [this] { execHelp(); });
  addAction("HelpBA", QStringLiteral("Help me!"), 18208, {}, [this] { execHelp(); });
  addAction("AboutApp", QStringLiteral("&About..."), 1251, {}, [this] { ShowAboutBox(this); });
}

// Menus hold the same actions as the tool bar, so enabling in updateUI applies to both.
void TMainWnd::createMenus() {
  auto a = [this](const char *name) { return action(QString::fromLatin1(name)); };
  auto menu = [this](const char *name, const QString &title, int tag) {
    QMenu *m = menuBar()->addMenu(title);
    m->setObjectName(QString::fromLatin1(name));
    setTag(m, tag);
    return m;
  };
  QMenu *file = menu("FileMnu", QStringLiteral("&File"), 1200);
  file->addAction(a("OpenMeasurement"));
  file->addSeparator();
  file->addAction(a("NewPresentation"));
  file->addAction(a("OpenPresentation"));
  file->addAction(a("SavePresentation"));
  file->addAction(a("SavePresentationAs"));
  file->addSeparator();
  QMenu *import = file->addMenu(QStringLiteral("&Import"));
  import->setObjectName(QStringLiteral("ImportMnu"));
  setTag(import, 18005);
  import->addAction(a("ImportExcelFile"));
  QMenu *exportMenu = file->addMenu(QStringLiteral("&Export"));
  exportMenu->setObjectName(QStringLiteral("ExportMnu"));
  setTag(exportMenu, 18006);
  exportMenu->addAction(a("ExportTape"));
  exportMenu->addAction(a("ExportTable"));
  exportMenu->addAction(a("ExportGraph"));
  exportMenu->addSeparator();
  exportMenu->addAction(a("ExportConstants"));
  file->addSeparator();
  file->addAction(a("PresentationPreferences"));
  file->addAction(a("PageSetupAction"));
  file->addAction(a("PreviewPresentation"));
  file->addAction(a("PrintPresentation"));
  file->addSeparator();
  file->addAction(a("CloseApp"));

  QMenu *edit = menu("EditMnu", QStringLiteral("&Edit"), 1215);
  edit->addAction(a("CopyGraph"));
  edit->addAction(a("CopyTable"));

  QMenu *view = menu("ViewMnu", QStringLiteral("&View"), 1234);
  view->addAction(a("ViewGraph"));
  view->addAction(a("ViewTable"));
  view->addSeparator();
  view->addAction(a("ViewGraphSymbols"));
  view->addSeparator();
  // ViewLoggerDatabase is made by TLoggerCommands; its action must exist before this line.
  view->addAction(a("ViewLoggerDatabase"));

  QMenu *graph = menu("GraphMnu", QStringLiteral("&Graph"), 18100);
  graph->addAction(a("GraphAverage"));
  graph->addAction(a("GraphMinMax"));
  graph->addAction(a("GraphMixed"));
  graph->addSeparator();
  graph->addAction(a("GraphZoomOut"));
  graph->addSeparator();
  graph->addAction(a("EditLeftAxis"));
  graph->addAction(a("EditRightAxis"));
  graph->addAction(a("EditTimeAxis"));
  graph->addAction(a("EditGraphOptions"));

  QMenu *data = menu("DataMnu", QStringLiteral("&Data"), 18040);
  data->addAction(a("ViewDataDialog"));
  data->addSeparator();
  data->addAction(a("InsertCalculation"));
  data->addSeparator();
  data->addAction(a("SetTimeInterval"));

  QMenu *logger = menu("LoggerMnu", QStringLiteral("&Logger"), 18060);
  logger->addAction(a("StartDefaultPlugIn"));
  logger->addAction(a("DumpDefaultPlugIn"));
  logger->addAction(a("ShowValueDefaultPlugIn"));
  logger->addSeparator();
  logger->addAction(a("AboutLogger"));
  logger->addAction(a("PrintLoggerProperties"));
  logger->addSeparator();
  logger->addAction(a("CalibrateLogger"));

  QMenu *plugin = menu("PluginMnu", QStringLiteral("&Plug-in"), 18080);
  // This separator is the menu's first action, which refreshPluginsMenu uses as the anchor for the
  // plug-in entries.
  QAction *pluginsBreak = plugin->addSeparator();
  pluginsBreak->setObjectName(QStringLiteral("PluginsMenuBreak"));
  plugin->addAction(a("SetupSelectedPlugIn"));
  plugin->addAction(a("AboutSelectedPlugin"));
  plugin->addSeparator()->setVisible(false);
  plugin->addAction(a("EditPlugIns"));
  // TLoggerCommands::updateUI hides it again on each update.
  a("EditPlugIns")->setVisible(false);

  QMenu *options = menu("OptionsMnu", QStringLiteral("&Options"), 1255);
  options->addAction(a("AppPrefrerences"));

  QMenu *help = menu("HelpMnu", QStringLiteral("&Help"), 1250);
  QAction *contents = a("ExecHelp");
  // The menu entry carries its own text number; the action has none.
  contents->setText(QStringLiteral("&Contents"));
  // ExecHelp was created untagged and AboutApp with 1251; here they become 1251 and 1254.
  setTag(contents, 1251);
  help->addAction(contents);
  help->addSeparator()->setVisible(false);
  help->addAction(a("AboutApp"));
  setTag(a("AboutApp"), 1254);
}

void TMainWnd::createToolBar() {
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  ToolBar->setIconSize(kToolBarPictureSize);
  ToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // Fits the 52-pixel buttons set below, plus 4 pixels.
  ToolBar->setFixedHeight(52 + 4);
  auto a = [this](const char *name) { return action(QString::fromLatin1(name)); };
  const std::pair<const char *, const char *> pictures[] = {
      {"OpenBA", "open"},       {"PrintBA", "print"}, {"StartLoggerBA", "start"}, {"DumpLoggerBA", "dump"},
      {"ShowOnLineBA", "show"}, {"SetupBA", "setup"}, {"ZoomOutBA", "zoomout"},   {"HelpBA", "help"}};
  // Every name listed here must exist as an action, since the result is used without a check.
  for (const auto &[actionName, picture] : pictures)
    a(actionName)->setIcon(toolBarIcon(QString::fromLatin1(picture)));
  ToolBar->addAction(a("OpenBA"));
  ToolBar->addAction(a("PrintBA"));
  ToolBar->addSeparator();
  ToolBar->addAction(a("StartLoggerBA"));
  ToolBar->addAction(a("DumpLoggerBA"));
  ToolBar->addAction(a("ShowOnLineBA"));
  ToolBar->addSeparator();
  auto *panel = new QWidget(ToolBar);
  panel->setObjectName(QStringLiteral("ActivePluginPanel"));
  auto *panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(4, 2, 4, 2);
  panelLayout->setSpacing(2);
  ActivePluginLbl = makeLabel(panel, "ActivePluginLbl", QStringLiteral("Logger type (Plugin)"), 18209);
  // TLoggerCommands finds this box by its object name ActivePluginCB.
  ActivePluginCB = tagged(new QComboBox(panel), "ActivePluginCB", 0);
  QFont bold = ActivePluginCB->font();
  bold.setBold(true);
  ActivePluginCB->setFont(bold);
  panelLayout->addWidget(ActivePluginLbl);
  panelLayout->addWidget(ActivePluginCB);
  ToolBar->addWidget(panel);
  ToolBar->addAction(a("SetupBA"));
  ToolBar->addSeparator();
  ToolBar->addAction(a("ZoomOutBA"));
  ToolBar->addSeparator();
  ToolBar->addAction(a("HelpBA"));
  // Only tool buttons get the 52 by 52 size; the plug-in panel is a plain widget and keeps its
  // own.
  for (QAction *act : ToolBar->actions())
    if (QWidget *button = ToolBar->widgetForAction(act); qobject_cast<QToolButton *>(button))
      button->setMinimumSize(52, 52);
  addToolBar(Qt::TopToolBarArea, ToolBar);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void TMainWnd::restoreWindowPosition() {
  // Without a stored position the window takes the default of a zero size:
  // 800 x 600 in the middle of the screen.
  const TWindowPlacement current = settings_.winPos.isEmpty() ? TWindowPlacement{} : placer_->current();
  // The stored text is read with the current placement as fallback for anything it lacks.
  placer_->place(parseWinPos(settings_.winPos, current));
}

void TMainWnd::initLanguage() {
  SetLanguageBaseName(QStringLiteral("VardaMultiLang"));
  LoadLanguage();
  // Data classes translate their texts through the same language file as the window.
  setDataTranslator([](const QString &text, int number) { return Translate(text, number); });
  SetHelpFile(LanguageFileName(programFolder() + QStringLiteral("kvlt.chm"), true));
  translateWindow();
}

void TMainWnd::translateWindow() {
  // Texts set in code are translated again after TranslateComponent, with their own numbers.
  TranslateComponent(this);
  PageControl->setTabText(0, Translate(QStringLiteral("Graph View"), 18137));
  PageControl->setTabText(1, Translate(QStringLiteral("Table View"), 18138));
  DataStatusGrid->setLabels(Translate(QStringLiteral("Max|Min|Average|Sum"), 18121));
  if (TTimeValues *time = DataSheet->timeColumn())
    time->setTitle(Translate(QStringLiteral("Time"), 18122));
  // Only an idle sheet says Ready; otherwise dataSheetStatusChange's text stays.
  if (DataSheet->status() == TDataSheet::dsIdle)
    statusPanels_[0]->setText(Translate(QStringLiteral("Ready"), 13100));
  // The filter is a description and a pattern separated by a vertical bar.
  tapeDialogFilter_ =
      Translate(QStringLiteral("Tapes"), 18125) + QStringLiteral("|*.") + QStringLiteral("!ld");
}

void TMainWnd::welcome() {
  // The start screen is closed once and the callback dropped, so a later welcome never calls it
  // again.
  if (closeStartScreen_) {
    closeStartScreen_();
    closeStartScreen_ = nullptr;
  }
  const QString product = productName();
  MessageDialog(
      Format(Translate(QStringLiteral("Welcome to %s!\r\nPlaease choose a folder for your %s files. %s "
                                      "will automatically store your measurements in this folder when "
                                      "you empty a logger. As default the folder for \"My documents\" "
                                      "is suggested."),
                       18133),
             {product, product, product}),
      mtInformation, {mbOK});
  chooseFolder();
}

// The documents folder is made first, since the dialog opens there.
void TMainWnd::chooseFolder() {
  const QString documents = documentsFolder();
  QDir().mkpath(documents);
  TFolderDialogRequest request;
  request.caption = Format(Translate(QStringLiteral("Select the folder to store your %s files in."), 18126),
                           {productName()});
  request.initialDir = documents;
  QString folder = documents;
  // A cancelled dialog keeps the documents folder as the choice.
  if (const std::optional<QString> chosen = uiService().folderDialog(request))
    folder = *chosen;
  folder = withoutTrailingDelimiter(folder);
  // An empty result is stored as it is, without creating a folder.
  if (!folder.isEmpty())
    QDir().mkpath(folder);
  settings_.measurementFolder = folder;
  // The setting is saved at once, before the views follow the new folder.
  saveSettings();
  pointFileDialogsAtFolder();
}

void TMainWnd::pointFileDialogsAtFolder() {
  tapeDialogFolder_ = settings_.measurementFolder;
  Logger->setMeasurementFolder(settings_.measurementFolder);
  // The global constants live in the measurement folder.
  if (constants_ && !settings_.measurementFolder.isEmpty()) {
    try {
      // A failing load of the constants is reported, not thrown, so the new folder still takes
      // effect.
      constants_->setFolder(settings_.measurementFolder + QLatin1Char('/'));
      constants_->refresh();
    } catch (const Exception &error) {
      reportError(error.message());
    }
  }
}

void TMainWnd::saveSettings() {
  // The current window position is saved with every other setting.
  settings_.winPos = formatWinPos(placer_->current());
  try {
    settings_.save();
  } catch (const Exception &error) {
    reportError(error.message());
  }
}

void TMainWnd::initializeApp() {
  QApplication::setApplicationName(productName());
  tapeDialogFolder_ = settings_.measurementFolder;
  // Tape paths are translated through the presentation file.
  cluster_->OnTapePath = [this](TLogFileCluster &, int direction, QString &path) {
    translateTapePath(direction, path);
  };
  // Graph defaults: relative time counts in seconds; the right axis scales itself.
  Graph->timeAxis()->setRelTimeFactor(1.0 / 86400.0);
  Graph->axis(2)->setOptions(31);
  printerOrientation_ = 1;
  // Gives an empty presentation before any file opens.
  newPresentation();
  intervals_ = std::make_unique<TIntervalList>();
  // The interval list lives in the application data folder, the same file setTimeInterval writes.
  intervals_->load(appDataFolder() + QStringLiteral("intervals.sys"));
  if (!settings_.measurementFolder.isEmpty()) {
    try {
      constants_->setFolder(settings_.measurementFolder + QLatin1Char('/'));
      constants_->refresh();
    } catch (const Exception &error) {
      reportError(error.message());
    }
  }
  // Reset after the load, so only changes made after start-up count.
  constantsChanged_ = false;
  // The plug-ins are loaded after the folder and constants are set.
  Logger->initialize();
  translateWindow();
  updateUI();
}

void TMainWnd::uninitializeApp() {
  // Set first, so closeEvent and the destructor do not run this a second time.
  closing_ = true;
  // Unchanged constants stay as they are on disk (another program may have written them meanwhile).
  if (constantsChanged_ && !settings_.measurementFolder.isEmpty() &&
      QFileInfo(settings_.measurementFolder).isDir()) {
    try {
      constants_->save();
    } catch (const Exception &) {
      // The constants are the user's; a folder that cannot be written must not stop the program ending.
    }
  }
  intervals_.reset();
  // Plug-ins unload before the settings, including the window position, are saved.
  Logger->shutDown();
  saveSettings();
  // Columns drop their tape files before the cluster frees the tapes.
  unbindTapeColumns();
  cluster_->clear();
}

void TMainWnd::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (shownOnce_)
    return;
  // Later shows, e.g. after a restore, open nothing.
  shownOnce_ = true;
  // FormShow: the command-line files, once the window is on the screen.
  QTimer::singleShot(0, this, [this] {
    // The list is copied and cleared first, so the files open only once.
    const QStringList files = startFiles_;
    startFiles_.clear();
    openFiles(files);
    startFilesOpened_ = true;
    // The filters and forced updates make eventFilter see a paint after the files have opened.
    if (quitAfterPaint_) {
      Graph->installEventFilter(this);
      PageControl->currentWidget()->installEventFilter(this);
      PageControl->currentWidget()->update();
      Graph->update();
    }
  });
}

bool TMainWnd::eventFilter(QObject *watched, QEvent *event) {
  // The table's current column follows the column clicked in the statistics.
  if (watched == DataStatusGrid->viewport() && event->type() == QEvent::MouseButtonPress) {
    int col = 0;
    int row = 0;
    // A click beyond the table's last column moves nothing.
    if (DataStatusGrid->cellAt(static_cast<QMouseEvent *>(event)->position().toPoint(), col, row) &&
        col < DataGrid->colCount())
      DataGrid->setCol(col);
  }
  // Quits on the first paint after the start files opened; the quit is queued so that paint
  // finishes.
  if (quitAfterPaint_ && startFilesOpened_ && event->type() == QEvent::Paint) {
    quitAfterPaint_ = false;
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  }
  // The event is never consumed here.
  return QMainWindow::eventFilter(watched, event);
}

void TMainWnd::closeEvent(QCloseEvent *event) {
  // A dump writes a tape that the program must finish; closing waits for it.
  if (!Logger->canClose()) {
    // Closing is refused while the plug-in manager says it cannot close.
    event->ignore();
    return;
  }
  // Closing never asks to save.
  modified_ = false;
  if (!closing_) {
    // A sheet still loading reads from the tapes about to be freed.
    DataSheet->abort();
    uninitializeApp();
  }
  event->accept();
}

// Brings the window forward, then opens the files passed in.
void TMainWnd::receiveParameters(const QStringList &parameters) {
  if (isMinimized())
    showNormal();
  raise();
  activateWindow();
  openFiles(parameters);
}

// ---------------------------------------------------------------------------
// Opening files

void TMainWnd::openFiles(const QStringList &names) {
  // Each file's error is reported on its own and the rest still open.
  for (const QString &name : names) {
    try {
      openFile(name);
    } catch (const Exception &error) {
      reportError(error.message());
    } catch (const std::exception &error) {
      reportError(QString::fromLocal8Bit(error.what()));
    }
  }
}

void TMainWnd::openFile(const QString &name) {
  // Empty names, missing files and folders are skipped without a message.
  if (name.isEmpty() || !QFileInfo(name).isFile())
    return;
  const QString path = longFileName(name);
  // Holds the file name, whose ending is compared case-insensitively: "Run.KVP" opens as a
  // presentation.
  const QString suffix = QFileInfo(path).fileName();
  if (suffix.endsWith(QLatin1String(".kvp"), Qt::CaseInsensitive))
    openPresentationFile(path);
  else if (suffix.endsWith(QLatin1String(".!ld"), Qt::CaseInsensitive))
    openTape(path);
}

void TMainWnd::openTape(const QString &fileName) {
  TWaitCursor wait;
  // Modified is cleared before newPresentation, so a tape replaces the presentation without
  // asking.
  setModified(false);
  newPresentation();
  // The tape joins the cluster and its columns are added to the sheet.
  AddTapeColumns(*DataSheet, *cluster_->tape(cluster_->addTape(fileName)));
  DataSheet->notifySheetChanged();
  updateUI();
}

// ---------------------------------------------------------------------------
// Presentations

QString TMainWnd::presentationTitle() const {
  // A titleKind_ of 1 gives the custom title; any other kind gives an empty string.
  return titleKind_ == 1 ? customTitle_ : QString();
}

void TMainWnd::setModified(bool modified) {
  modified_ = modified;
  // Every change of the flag refreshes the commands.
  updateUI();
}

bool TMainWnd::canDiscard() {
  if (!modified_)
    return true;
  // Yes saves, No discards, and any other answer cancels.
  const TModalResult answer = MessageDialog(
      Format(Translate(QStringLiteral(
                           "The presentation \"%s\" has been modified.\rdo you want to save the changes?"),
                       18132),
             {presentationTitle()}),
      mtConfirmation, mbYesNoCancel);
  if (answer == mrNo)
    return true;
  if (answer != mrYes)
    return false;
  savePresentation(false);
  // A save cancelled in its dialog or failed leaves modified_ set, so discarding is refused.
  return !modified_;
}

bool TMainWnd::newPresentationCommand() {
  if (!canDiscard())
    return false;
  newPresentation();
  return true;
}

void TMainWnd::newPresentation() {
  presentationPath_.clear();
  setWindowTitle(productName());
  // A load still running is stopped before the columns it fills are cleared.
  DataSheet->abort();
  Graph->clearSeries();
  Graph->setTimeAsRelative(false);
  // Columns drop their tape files before the columns and then the tapes are freed.
  unbindTapeColumns();
  DataSheet->clearColumns();
  TTimeValues *time = DataSheet->timeColumn();
  time->setRelative(false);
  // Times are counted in days, so flooring gives today's start: a now of 100.75 gives an origin of
  // 100 and an end of 101.
  const double today = std::floor(nowLocal());
  // The data range goes too: the time axis scales over it.
  time->setOrigin(today);
  time->setDataEnd(today + 1.0);
  time->setDataDuration(1.0);
  time->setStartTime(today);
  time->setEndTime(today + 1.0);
  cluster_->clear();
  Graph->resetAxes();
  Graph->axis(1)->setMin(0.0);
  Graph->axis(1)->setMax(100.0);
  DataSheet->notifySheetChanged();
  // The guard keeps the switch to the first page from marking the presentation modified.
  pageGuard_ = true;
  PageControl->setCurrentIndex(0);
  pageGuard_ = false;
  setModified(false);
}

void TMainWnd::openPresentationCommand() {
  TFileDialogRequest request;
  request.kind = TFileDialogKind::Open;
  request.filter = productName() + QLatin1Char(' ') + Translate(QStringLiteral("Presentations"), 18131) +
                   QStringLiteral("|*.kvp");
  request.defaultExt = QStringLiteral("kvp");
  request.initialDir = settings_.measurementFolder;
  const TFileDialogResult result = uiService().fileDialog(request);
  // A cancelled dialog or an empty name opens nothing.
  if (result.accepted && !result.fileName().isEmpty())
    openPresentationFile(result.fileName());
}

bool TMainWnd::openPresentationFile(const QString &fileName) {
  // The current presentation stays, still modified, unless it may go.
  if (!canDiscard())
    return false;
  TWaitCursor wait;
  // The old presentation is cleared before reading, so a failed read leaves an empty one.
  newPresentation();
  try {
    readPresentation(fileName);
  } catch (const Exception &error) {
    // Save must not overwrite a file it could not read: it asks for a name.
    presentationPath_.clear();
    modified_ = false;
    TArrowCursor arrow;
    reportError(error.message());
  }
  // Returns true even when reading failed, since the old presentation was already dropped.
  setModified(false);
  return true;
}

void TMainWnd::readPresentation(const QString &fileName) {
  presentationFile_->read(fileName);
}

void TMainWnd::unbindTapeColumns() {
  // Starts at index 1, leaving column 0 as it is; only TLoggedValues columns are unbound.
  for (int i = 1; i < DataSheet->columnCount(); ++i)
    if (auto *column = dynamic_cast<TLoggedValues *>(DataSheet->column(i)))
      column->setDataFile(nullptr);
}

bool TMainWnd::dropUnusedTapes() {
  return presentationFile_->dropUnusedTapes();
}

void TMainWnd::writePresentation(const QString &fileName) {
  presentationFile_->write(fileName);
}

bool TMainWnd::savePresentation(bool saveAs) {
  if (saveAs || presentationPath_.isEmpty()) {
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Save;
    request.filter = productName() + QLatin1Char(' ') + Translate(QStringLiteral("Presentations"), 18131) +
                     QStringLiteral("|*.kvp");
    request.defaultExt = QStringLiteral("kvp");
    request.initialDir = settings_.measurementFolder;
    request.overwritePrompt = true;
    // A presentation never saved suggests its custom title as file name.
    if (presentationPath_.isEmpty())
      request.fileName = customTitle_;
    else
      request.fileName = presentationPath_;
    const TFileDialogResult result = uiService().fileDialog(request);
    if (!result.accepted || result.fileName().isEmpty())
      return false;
    // The new path is kept before writing, so after a failed write the next Save uses it without
    // asking.
    presentationPath_ = result.fileName();
    setWindowTitle(productName());
  }
  try {
    TWaitCursor wait;
    writePresentation(presentationPath_);
  } catch (const Exception &error) {
    reportError(error.message());
    return false;
  }
  // Only a successful write clears modified.
  setModified(false);
  return true;
}

void TMainWnd::presentationPreferences() {
  EditPresentationPreferences(QString(), customTitle_, titleKind_, this);
}

void TMainWnd::translateTapePath(int direction, QString &path) const {
  presentationFile_->translatePath(direction, path);
}

// ---------------------------------------------------------------------------
// Commands

void TMainWnd::reportError(const QString &message) {
  // The arrow cursor replaces any wait cursor while the box is shown.
  TArrowCursor arrow;
  MessageDialog(message, mtError, {mbOK});
}

void TMainWnd::openMeasurementExecute() {
  TTapeOpenDialog dialog(this);
  dialog.setDefaultExt(QStringLiteral("!ld"));
  dialog.setFilter(tapeDialogFilter_);
  // The first time, the dialog opens in the measurement folder.
  dialog.setInitialDir(tapeDialogFolder_.isEmpty() ? settings_.measurementFolder : tapeDialogFolder_);
  if (!dialog.execute())
    return;
  // The dialog's last folder is remembered for the next open.
  tapeDialogFolder_ = dialog.initialDir();
  openFile(dialog.fileName());
}

void TMainWnd::viewPage(int page) {
  PageControl->setCurrentIndex(page);
  // Switching pages is a change to the presentation; pageControlChange marks it too.
  setModified(true);
}

void TMainWnd::pageControlChange(int page) {
  // Keeps the checked View entry in step when the tab itself is clicked.
  if (QAction *a = action(page == 0 ? QStringLiteral("ViewGraph") : QStringLiteral("ViewTable")))
    a->setChecked(true);
  // pageGuard_ is set only while newPresentation switches pages.
  if (!pageGuard_)
    setModified(true);
}

void TMainWnd::graphMode(int mode) {
  // The index matches the order of the three mode actions.
  Graph->setMode(static_cast<TGraphMode>(mode));
  Graph->update();
  setModified(true);
}

void TMainWnd::copyTable() {
  // Lines of the table are joined with CR LF.
  QApplication::clipboard()->setText(DataSheet->copyAsText().join(QStringLiteral("\r\n")));
}

void TMainWnd::insertCalculation() {
  // The column is added before the dialog so it gets a unique title and an evaluator to copy.
  auto *column = DataSheet->addColumn<TCalcValues>();
  column->setPrintOptions(kAllPrintOptions);
  column->setTitle(DataSheet->uniqueTitle(Translate(QStringLiteral("Calculation"), 18147), column));
  DataSheet->notifyColumnChanged(*column, coRenamed);
  TEditFormulaDialog dialog(this);
  QStringList titles;
  // The titles passed exclude the new column itself.
  for (const auto &[title, other] : DataSheet->columnTitles({column}))
    titles << title;
  dialog.setVariables(titles);
  dialog.setConstants(constants_.get());
  dialog.evaluator().assign(column->evaluator());
  dialog.setFormula(column->expression());
  if (dialog.exec() == QDialog::Accepted)
    column->setExpression(dialog.formula());
  else
    DataSheet->removeColumn(column);
  DataSheet->recalculate();
  DataSheet->notifySheetChanged();
  updateUI();
}

void TMainWnd::setTimeInterval() {
  TTimeValues *time = DataSheet->timeColumn();
  // An automatic interval is passed as 0.
  const double current = time->autoInterval() ? 0.0 : time->interval();
  const double x =
      SelectTimeInterval(*intervals_, appDataFolder() + QStringLiteral("intervals.sys"), current, this);
  // A negative result means the dialog was cancelled.
  if (x < 0)
    return;
  // 0 turns the automatic interval on; a positive value fixes the interval.
  time->setAutoInterval(!(x > 0));
  if (x > 0) {
    time->setInterval(x);
    TAxis *axis = Graph->timeAxis();
    // The axis start is truncated to a whole number of intervals: interval 0.25 and min 10.6 give
    // trunc(42.4) = 42 and min 10.5.
    axis->setMin(x * std::trunc(axis->min() / x));
  }
  DataSheet->recalculate();
  DataSheet->notifySheetChanged();
}

void TMainWnd::editAxis(int index) {
  Graph->axis(index)->edit();
}

void TMainWnd::editGraphOptions() {
  Graph->editOptions();
}

void TMainWnd::appPreferences() {
  TAppPreferences preferences;
  preferences.measurementFolder = settings_.measurementFolder;
  preferences.folderFixed = settings_.folderFixed;
  preferences.showStartScreen = settings_.showStartScreen;
  preferences.exportOnDump = settings_.exportOnDump;
  if (!ShowPreferences(preferences, this))
    return;
  // A fixed folder keeps its path whatever the dialog returned.
  if (!settings_.folderFixed)
    settings_.measurementFolder = withoutTrailingDelimiter(preferences.measurementFolder);
  settings_.showStartScreen = preferences.showStartScreen;
  settings_.exportOnDump = preferences.exportOnDump;
  saveSettings();
  // Dialogs, plug-ins and constants follow the saved folder.
  pointFileDialogsAtFolder();
}

void TMainWnd::execHelp() {
  if (QWidget *button = ToolBar->widgetForAction(action(QStringLiteral("HelpBA"))))
    button->repaint();
  // Help opens at context 0 in the file set by initLanguage.
  uiService().showHelp(HelpFile(), 0);
}

void TMainWnd::dataSheetStatusChange() {
  static const char *const texts[4] = {"Ready", "Initializing update", "WORKING...", "Update done"};
  const int status = DataSheet->status();
  // Status 0 to 3 maps to text numbers 13100 to 13103, e.g. status 2 gives "WORKING..." with
  // 13102; other values leave the text.
  if (status >= 0 && status < 4)
    statusPanels_[0]->setText(Translate(QString::fromLatin1(texts[status]), 13100 + status));
  // One busy cursor of our own on top of any wait cursor, taken off again at idle.
  if (status != TDataSheet::dsIdle && !busyCursor_) {
    // busyCursor_ keeps exactly one override of ours on the stack, so one restore at idle removes
    // it.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    busyCursor_ = true;
  } else if (status == TDataSheet::dsIdle && busyCursor_) {
    QApplication::restoreOverrideCursor();
    busyCursor_ = false;
  }
}

void TMainWnd::axisDialogClose(bool timeAxisChanged) {
  if (timeAxisChanged) {
    // The factor times 86400 gives seconds per unit: a factor of 1/1440 gives 60 and minutes.
    // Values outside the four bands leave the format unchanged.
    const double seconds = std::nearbyint(Graph->timeAxis()->relTimeFactor() * 86400.0);
    TTimeValues *time = DataSheet->timeColumn();
    if (seconds > 86398 && seconds <= 86401)
      time->setRelativeFormat(rfDays);
    else if (seconds > 3598 && seconds <= 3601)
      time->setRelativeFormat(rfHours);
    else if (seconds > 58 && seconds <= 61)
      time->setRelativeFormat(rfMinutes);
    else if (seconds >= 0 && seconds <= 2)
      time->setRelativeFormat(rfSeconds);
  }
  Graph->update();
}

void TMainWnd::graphZoomChanged() {
  const bool zoomed = Graph->isZoomed();
  // Zooming out is possible only while zoomed.
  action(QStringLiteral("GraphZoomOut"))->setEnabled(zoomed);
  action(QStringLiteral("ZoomOutBA"))->setEnabled(zoomed);
  setModified(true);
}

void TMainWnd::updateUI() {
  // Returns before createControls has made the status panels.
  if (!statusPanels_[1])
    return;
  statusPanels_[1]->clear();
  const char *modeNames[3] = {"GraphAverage", "GraphMinMax", "GraphMixed"};
  const int mode = Graph->mode();
  // The checked mode entry follows the graph's mode.
  for (int i = 0; i < 3; ++i)
    action(QString::fromLatin1(modeNames[i]))->setChecked(i == mode);
  const bool zoomed = Graph->isZoomed();
  action(QStringLiteral("GraphZoomOut"))->setEnabled(zoomed);
  action(QStringLiteral("ZoomOutBA"))->setEnabled(zoomed);
  // Commands that are not part of the program yet.
  if (printCommands_)
    printCommands_->updateUI();
  // These are switched off first; TLoggerCommands::updateUI below then enables them by its own
  // rules, so it has the last word.
  for (const char *name :
       {"StartDefaultPlugIn", "StartLoggerBA", "DumpDefaultPlugIn", "DumpLoggerBA", "ShowValueDefaultPlugIn",
        "ShowOnLineBA", "AboutLogger", "CalibrateLogger", "SetupSelectedPlugIn", "SetupBA",
        "AboutSelectedPlugin", "EditPlugIns", "ViewLoggerDatabase"})
    action(QString::fromLatin1(name))->setEnabled(false);
  if (exportCommands_)
    exportCommands_->updateUI();
  // Hidden here, then shown again by TLoggerCommands::updateUI when the active plug-in has the
  // capability.
  action(QStringLiteral("PrintLoggerProperties"))->setVisible(false);
  // The logger and plug-in commands follow the active plug-in.
  Logger->updateUI();
}

} // namespace kv
