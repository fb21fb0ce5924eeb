/*
 * Builds the logger and plug-in commands from the kCommands table, both when the actions are made
 * and whenever their enabled or visible state is worked out, so a row's menu action and tool-bar
 * twin always share one handler and one rule. The constructor hooks the manager's callbacks to the
 * host's dialogs and to the tapeAvailable signal. refreshPluginsMenu fills the plug-in box and the
 * radio entries of the plug-in menu from the manager's list, and synchronizeControls then marks
 * the active plug-in in both. Picking in either control goes back to the manager, with
 * synchronizing_ keeping the box's own rebuilding from counting as a pick. Each command handler
 * checks for an active plug-in and calls it; after shutDown the manager is gone and most methods
 * then do nothing.
 */
#include "app/TLoggerCommands.h"
#include "host/PrintLoggerProperties.h"

#include "app/TMainWnd.h"
#include "app/dialogs/DialogHelpers.h"
#include "app/print/TStartInfoPrintForm.h"
#include "host/TDumpStatusWnd.h"
#include "host/TDuplicateTapeDialog.h"
#include "host/TLoggerPlugin.h"
#include "host/TLoggerPluginManager.h"
#include "host/TStartInfoDialog.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/VardaMultiLang.h"
#include "platform/Version.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <algorithm>
#include <cstddef>

namespace kv {

namespace {

/// The window's manager: its dump window belongs to the main window, so that
/// it stays over it and is centred on it.
class TWindowPluginManager : public TLoggerPluginManager {
public:
  // The window outlives this manager: the manager belongs to TLoggerCommands, whose QObject parent
  // is that same window.
  explicit TWindowPluginManager(QWidget &window) : window_(window) {}
  // Each dump gets a new status window parented to the main window; the caller owns it through the
  // returned pointer.
  std::unique_ptr<IDumpProgress> CreateDumpProgress() override {
    return std::make_unique<TDumpStatusWnd>(&window_);
  }

private:
  QWidget &window_;
};

/// Without an active plug-in no capability is there.
bool hasCapability(const TLoggerPlugin *plugin, std::int32_t bits) {
  // A null plug-in gives false, so after shutDown or with nothing active every capability rule
  // switches its commands off.
  return plugin != nullptr && plugin->HasCapability(bits);
}

} // namespace

/// One row of the command table: the menu action, its tool-bar twin (if any),
/// the capability that enables both, and the handler.
struct TLoggerCommands::TCommand {
  // Chooses what updateUI does with a row: ruleVisible shows or hides the actions, the other three
  // enable or disable them.
  enum TRule {
    ruleCapability, ///< enabled with the capability
    ruleVisible,    ///< visible with the capability
    ruleActive,     ///< enabled with an active plug-in
    ruleAlways      ///< always enabled
  };
  // The action's object name, the key under which the window stores it and updateUI finds it
  // again.
  const char *name;
  const char *caption;
  // The text number handed to the window's addAction, as with the twin's twinTag.
  int tag;
  // A Qt key code; 0 gives an empty key sequence and so no shortcut.
  int key;
  // Null when the row has no tool-bar button; twinCaption and twinTag are then unused.
  const char *twin;
  const char *twinCaption;
  int twinTag;
  TRule rule;
  // Read only for ruleCapability and ruleVisible rows.
  std::int32_t capability;
  // Called on this object from the lambda the constructor makes, for the menu action and the twin
  // alike.
  void (TLoggerCommands::*handler)();
};

// Rows are created in this order. For example, the first row gives two actions, StartDefaultPlugIn
// with F10 and text number 18061 and StartLoggerBA with 18202, both calling start and both enabled
// only while the active plug-in has pcStart.
const TLoggerCommands::TCommand TLoggerCommands::kCommands[] = {
    {"StartDefaultPlugIn", "S&tart...", 18061, Qt::Key_F10, "StartLoggerBA", "Start...", 18202,
     TCommand::ruleCapability, pcStart, &TLoggerCommands::start},
    {"DumpDefaultPlugIn", "&Dump", 18062, Qt::Key_F11, "DumpLoggerBA", "Dump", 18203,
     TCommand::ruleCapability, pcDump, &TLoggerCommands::dump},
    {"ShowValueDefaultPlugIn", "S&how", 18063, Qt::Key_F12, "ShowOnLineBA", "Show", 18204,
     TCommand::ruleCapability, pcOnLine, &TLoggerCommands::showOnLine},
    {"AboutLogger", "&Show Properties...", 18064, 0, nullptr, nullptr, 0, TCommand::ruleActive, 0,
     &TLoggerCommands::showProperties},
    {"PrintLoggerProperties", "&Print Properties", 18065, 0, nullptr, nullptr, 0, TCommand::ruleVisible,
     pcPrintInfo, &TLoggerCommands::printProperties},
    {"CalibrateLogger", "&Calibrate...", 18066, 0, nullptr, nullptr, 0, TCommand::ruleCapability, pcCalibrate,
     &TLoggerCommands::calibrate},
    {"SetupSelectedPlugIn", "Set&up...", 18081, 0, "SetupBA", "Setup...", 18205, TCommand::ruleCapability,
     pcConfigure, &TLoggerCommands::setup},
    {"AboutSelectedPlugin", "&About...", 18082, 0, nullptr, nullptr, 0, TCommand::ruleActive, 0,
     &TLoggerCommands::aboutPlugin},
    {"EditPlugIns", "&Plug-in Manager...", 18083, 0, nullptr, nullptr, 0, TCommand::ruleAlways, 0,
     &TLoggerCommands::pluginManager},
    {"ViewLoggerDatabase", "&Started loggers...", 18035, 0, nullptr, nullptr, 0, TCommand::ruleAlways, 0,
     &TLoggerCommands::startedLoggers},
};

TLoggerCommands::TLoggerCommands(TMainWnd &window, const TAddAction &addAction)
    : QObject(&window), window_(window), manager_(std::make_unique<TWindowPluginManager>(window)) {
  for (const TCommand &command : kCommands) {
    // The member pointer is copied into the lambda, so one small function object serves both the
    // menu action and its twin.
    const auto handler = [this, method = command.handler] { (this->*method)(); };
    addAction(command.name, QString::fromUtf8(command.caption), command.tag,
              command.key ? QKeySequence(command.key) : QKeySequence(), handler);
    // The twin gets no shortcut, so a key never belongs to two actions at once.
    if (command.twin)
      addAction(command.twin, QString::fromUtf8(command.twinCaption), command.twinTag, QKeySequence(),
                handler);
  }
  // The path arrives by reference, so the manager goes on with whatever path AskDuplicateTape
  // leaves in it.
  manager_->OnDuplicateFiles = [this](TLoggerPluginManager &, QString &path) {
    AskDuplicateTape(path, &window_);
  };
  // The start information's Print button prints the program's sheet.
  SetStartInfoPrinter(
      [](const TLoggerInfo &logger, const TStartInfo &start) { return PrintStartInfo(logger, start); });
  // The box about the stored tape comes first; the window, connected to tapeAvailable, then opens
  // the tape.
  manager_->OnTapeAvail = [this](TLoggerPluginManager &, const QString &path) {
    ShowTapeStored(path);
    emit tapeAvailable(path);
  };
  // The answer of the start-information box is passed back to the manager.
  manager_->OnShowStartInfo = [this](const TLoggerInfo &logger, const TStartInfo &start, bool startAnother) {
    return ShowStartInfo(logger, start, startAnother, &window_);
  };
}

// If shutDown already ran, manager_ is null and this second call returns at once.
TLoggerCommands::~TLoggerCommands() {
  shutDown();
}

// Host information goes to the manager before LoadPlugins, and the menu is built after it from the
// list the scan produced.
void TLoggerCommands::initialize() {
  manager_->SetHostDocFolder(window_.settings().measurementFolder);
  manager_->SetHostIniFile(settingsFileName());
  manager_->SetHostName(QString::fromLatin1(kProductName));
  manager_->SetHostVersion(QString::fromLatin1(kProductVersion));
  manager_->SetHostRegistryRoot(TAppSettings::registryRoot());
  manager_->LoadPlugins();
  refreshPluginsMenu();
}

// A busy manager makes this return with everything kept, so it may be called again later; nothing
// is unloaded halfway.
void TLoggerCommands::shutDown() {
  // The manager saves the default plug-in and unloads every plug-in as it goes.
  if (!manager_ || manager_->Busy())
    return;
  // The menu entries go first; deleting a QAction also takes it out of the menu and the action
  // group.
  for (QAction *entry : pluginEntries_)
    delete entry;
  pluginEntries_.clear();
  manager_.reset();
}

// After shutDown the new folder is simply not passed on.
void TLoggerCommands::setMeasurementFolder(const QString &folder) {
  if (manager_)
    manager_->SetHostDocFolder(folder);
}

// With no manager left nothing can be running, so closing is allowed.
bool TLoggerCommands::canClose() const {
  return !manager_ || manager_->CanClose();
}

// ---------------------------------------------------------------------------
// Plug-in box and menu

void TLoggerCommands::refreshPluginsMenu() {
  // Does nothing after shutDown.
  if (!manager_)
    return;
  auto names = manager_->GetPluginNames();
  // Names are ordered by the user's locale; stable_sort keeps the manager's order among equal
  // names.
  std::stable_sort(names.begin(), names.end(), [](const auto &a, const auto &b) {
    return QString::localeAwareCompare(a.first, b.first) < 0;
  });
  // The box is found by object name; without it only the menu is rebuilt.
  if (auto *box = window_.findChild<QComboBox *>(QStringLiteral("ActivePluginCB"))) {
    // While set, activePluginCBChange ignores the box, so clearing and refilling it never changes
    // the active plug-in.
    synchronizing_ = true;
    box->clear();
    for (const auto &[name, plugin] : names)
      box->addItem(name, QVariant::fromValue(static_cast<void *>(plugin)));
    synchronizing_ = false;
    // The kvWired property marks a box already connected, so repeated refreshes add no second
    // connection and a pick runs the handler once.
    if (box->property("kvWired").isNull()) {
      box->setProperty("kvWired", true);
      connect(box, &QComboBox::activated, this, &TLoggerCommands::activePluginCBChange);
    }
  }
  // All old entries are dropped and made again, so a plug-in added or removed in the manager shows
  // after the next refresh.
  for (QAction *entry : pluginEntries_)
    delete entry;
  pluginEntries_.clear();
  auto *menu = window_.findChild<QMenu *>(QStringLiteral("PluginMnu"));
  if (menu) {
    // Made once and owned by this object; as an exclusive group it makes the entries radio
    // entries.
    if (!pluginGroup_)
      pluginGroup_ = new QActionGroup(this);
    // The first action of the menu is the PluginsMenuBreak separator, so the plug-in entries land
    // above it.
    QAction *before = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    // Walking backwards and inserting each entry before the one just added leaves the menu sorted:
    // for names A, B, C, C goes above the separator, then B above C, then A above B. Prepending
    // keeps pluginEntries_ in that same A, B, C order.
    for (int i = static_cast<int>(names.size()) - 1; i >= 0; --i) {
      const auto &[name, plugin] = names[static_cast<std::size_t>(i)];
      auto *entry = new QAction(name, menu);
      // The name holds the entry's index in the sorted list, e.g. PIMnu0 for the first.
      entry->setObjectName(QStringLiteral("PIMnu%1").arg(i));
      // The plug-in's id rides on its own property: "tag" is a text number here.
      entry->setProperty("pluginId", plugin->Id());
      entry->setCheckable(true);
      pluginGroup_->addAction(entry);
      menu->insertAction(before, entry);
      before = entry;
      // The connection dies with the entry when a later refresh deletes it.
      connect(entry, &QAction::triggered, this, [this, entry] { pluginMenuClick(entry); });
      pluginEntries_.prepend(entry);
    }
  }
  // The new entries start unchecked, so the active plug-in is marked now.
  synchronizeControls();
  window_.updateUI();
}

void TLoggerCommands::synchronizeControls() {
  // No manager counts as no active plug-in.
  const TLoggerPlugin *active = manager_ ? manager_->ActivePlugin() : nullptr;
  if (auto *box = window_.findChild<QComboBox *>(QStringLiteral("ActivePluginCB"))) {
    synchronizing_ = true;
    // A plug-in not in the box gives index -1 from findData and an empty box.
    box->setCurrentIndex(
        box->findData(QVariant::fromValue(static_cast<void *>(const_cast<TLoggerPlugin *>(active)))));
    // With no active plug-in the box is cleared explicitly, even if an item matches a null
    // pointer.
    if (!active)
      box->setCurrentIndex(-1);
    synchronizing_ = false;
  }
  // Matching goes by the plug-in's id, so at most one entry with that id is checked, and none when
  // nothing is active.
  for (QAction *entry : pluginEntries_)
    entry->setChecked(active != nullptr && entry->property("pluginId").toInt() == active->Id());
}

// Connected to activated, so it runs when the user picks an item.
void TLoggerCommands::activePluginCBChange(int index) {
  if (synchronizing_ || !manager_)
    return;
  auto *box = window_.findChild<QComboBox *>(QStringLiteral("ActivePluginCB"));
  // A missing box or an item without a pointer gives null, which leaves the active plug-in
  // unchanged.
  auto *plugin = box ? static_cast<TLoggerPlugin *>(box->itemData(index).value<void *>()) : nullptr;
  // Picking the plug-in that is already active does not call SetActivePlugin again.
  if (plugin != nullptr && plugin != manager_->ActivePlugin())
    manager_->SetActivePlugin(plugin);
  synchronizeControls();
  window_.updateUI();
  // Focus leaves the box for the page control.
  if (QTabWidget *pages = window_.pageControl())
    pages->setFocus();
}

// The plug-in is looked up by the id kept on the entry, so an id the manager no longer knows
// changes nothing.
void TLoggerCommands::pluginMenuClick(QAction *entry) {
  if (!manager_)
    return;
  if (TLoggerPlugin *plugin = manager_->FindById(entry->property("pluginId").toInt());
      plugin != nullptr && plugin != manager_->ActivePlugin())
    manager_->SetActivePlugin(plugin);
  synchronizeControls();
  window_.updateUI();
}

// Each rule sets both actions of a row. For example, when the active plug-in lacks pcDump,
// DumpDefaultPlugIn and DumpLoggerBA are both disabled; when it lacks pcPrintInfo,
// PrintLoggerProperties is hidden instead.
void TLoggerCommands::updateUI() {
  const TLoggerPlugin *active = manager_ ? manager_->ActivePlugin() : nullptr;
  for (const TCommand &command : kCommands) {
    QAction *menuAction = window_.action(QString::fromLatin1(command.name));
    QAction *twin = command.twin ? window_.action(QString::fromLatin1(command.twin)) : nullptr;
    // ruleAlways keeps this true, so such rows stay enabled even without a manager.
    bool on = true;
    switch (command.rule) {
    case TCommand::ruleCapability:
    case TCommand::ruleVisible:
      on = hasCapability(active, command.capability);
      break;
    case TCommand::ruleActive:
      on = active != nullptr;
      break;
    case TCommand::ruleAlways:
      break;
    }
    // A row without a twin has a null twin here, which the loop skips.
    for (QAction *action : {menuAction, twin}) {
      if (!action)
        continue;
      if (command.rule == TCommand::ruleVisible)
        action->setVisible(on);
      else
        action->setEnabled(on);
    }
  }
  // The Plug-in Manager's entry stays hidden in the menu; its action works.
  if (QAction *editPlugIns = window_.action(QStringLiteral("EditPlugIns")))
    editPlugIns->setVisible(false);
  // Status panel 2 shows the active plug-in's name, or nothing when none is active.
  if (auto *panel = window_.findChild<QLabel *>(QStringLiteral("StatusPanel2")))
    panel->setText(active ? active->Name() : QString());
}

// ---------------------------------------------------------------------------
// Commands

bool TLoggerCommands::requireActive() const {
  if (manager_ && manager_->ActivePlugin())
    return true;
  // Shown for every command that finds no active plug-in, including after shutDown.
  MessageDialog(Translate(QStringLiteral("No Plugin is set active!"), 18139), mtError, {mbOK});
  return false;
}

// repaint draws the pressed button at once, before the plug-in call that follows runs.
void TLoggerCommands::repaintButton(const char *twin) const {
  auto *bar = window_.findChild<QToolBar *>(QStringLiteral("ToolBar"));
  QAction *action = window_.action(QString::fromLatin1(twin));
  if (bar && action)
    if (QWidget *button = bar->widgetForAction(action))
      button->repaint();
}

// An empty setting or a path that is not a folder counts as unusable.
bool TLoggerCommands::measurementFolderUsable() {
  const QString folder = window_.settings().measurementFolder;
  if (!folder.isEmpty() && QFileInfo(folder).isDir())
    return true;
  const QString product = QString::fromLatin1(kProductName);
  MessageDialog(
      Format(
          Translate(QStringLiteral("It seems like the folder where %s automatically stores your measurements "
                                   "have been renamed, moved or deleted: \"%s\".\r\nPlease specify where "
                                   "you want %s to store your measurements by choosing a folder in the "
                                   "next dialog."),
                    18136),
          {product, folder, product}),
      mtError, {mbOK});
  // Even when a folder is chosen here the command still stops; the user gives it again.
  window_.chooseFolder();
  return false;
}

void TLoggerCommands::start() {
  if (!requireActive())
    return;
  repaintButton("StartLoggerBA");
  manager_->ActivePlugin()->StartLoggers();
}

void TLoggerCommands::dump() {
  // The folder is checked first, so with neither folder nor active plug-in only the folder message
  // appears.
  if (!measurementFolderUsable() || !requireActive())
    return;
  repaintButton("DumpLoggerBA");
  manager_->ActivePlugin()->Dump();
}

void TLoggerCommands::showOnLine() {
  if (!requireActive())
    return;
  repaintButton("ShowOnLineBA");
  manager_->ActivePlugin()->ShowOnLineValues();
}

void TLoggerCommands::showProperties() {
  if (requireActive())
    manager_->ActivePlugin()->ShowLoggerInfo();
}

void TLoggerCommands::printProperties() {
  if (!requireActive())
    return;
  // The settings live on the stack, so the pointer the plug-in gets is valid only during this
  // call.
  TPrintSettings settings = MakePrintSettings(window_.printerOrientation(), window_.pageMargins());
  manager_->ActivePlugin()->PrintProperties(&settings);
}

void TLoggerCommands::calibrate() {
  if (requireActive())
    manager_->ActivePlugin()->Calibrate();
}

void TLoggerCommands::setup() {
  if (requireActive())
    manager_->ActivePlugin()->Configure();
}

void TLoggerCommands::aboutPlugin() {
  if (requireActive())
    manager_->ActivePlugin()->ShowAbout();
}

// Needs no active plug-in, only the manager.
void TLoggerCommands::pluginManager() {
  if (!manager_)
    return;
  manager_->ShowPluginManager(&window_);
  // The plug-in list may have changed in the manager's dialog, so the box and menu are rebuilt.
  refreshPluginsMenu();
}

void TLoggerCommands::startedLoggers() {
  if (requireActive())
    manager_->ShowStartedLoggers(&window_);
}

} // namespace kv
