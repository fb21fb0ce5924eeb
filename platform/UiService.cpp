#include "platform/UiService.h"

#include "platform/WaitCursor.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace kv {

namespace {

struct ButtonInfo {
  const char *name;
  const char *text;
  TModalResult result;
  QMessageBox::ButtonRole role;
};

// Index TMsgDlgBtn; the texts are the original's built-in English ones.
constexpr std::array<ButtonInfo, kMsgDlgBtnCount> kButtons{{
    {"Yes", "&Yes", mrYes, QMessageBox::YesRole},
    {"No", "&No", mrNo, QMessageBox::NoRole},
    {"OK", "OK", mrOk, QMessageBox::AcceptRole},
    {"Cancel", "Cancel", mrCancel, QMessageBox::RejectRole},
    {"Abort", "&Abort", mrAbort, QMessageBox::RejectRole},
    {"Retry", "&Retry", mrRetry, QMessageBox::AcceptRole},
    {"Ignore", "&Ignore", mrIgnore, QMessageBox::AcceptRole},
    {"All", "&All", mrAll, QMessageBox::YesRole},
    {"NoToAll", "N&o to All", mrNoToAll, QMessageBox::NoRole},
    {"YesToAll", "Yes to &All", mrYesToAll, QMessageBox::YesRole},
    {"Help", "&Help", mrNone, QMessageBox::HelpRole},
}};

QString describe(const TMessageBoxRequest &request) {
  QStringList buttons;
  for (TMsgDlgBtn button : request.buttons.list())
    buttons << buttonName(button);
  return QString("%1 box \"%2\": %3 [%4]")
      .arg(messageTypeName(request.type), request.caption, request.text, buttons.join(','));
}

QString describe(const TFileDialogRequest &request) {
  return QString("%1 dialog \"%2\" in %3")
      .arg(request.kind == TFileDialogKind::Open ? "open" : "save", request.caption, request.initialDir);
}

/// "Tapes|*.!ld|All files|*.*" -> {"Tapes (*.!ld)", "All files (*)"}.
QStringList qtNameFilters(const QString &filter) {
  QStringList result;
  const QStringList parts = filter.split('|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString &pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == "*.*")
        pattern = "*"; // the original's "all files" also means names without a dot
    }
    result << QString("%1 (%2)").arg(parts[i].trimmed(), patterns.join(' '));
  }
  return result;
}

/// The active window, else the program's visible main window: boxes shown
/// before the window is activated still belong to it.
QWidget *dialogParent() {
  if (QWidget *active = QApplication::activeWindow())
    return active;
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->inherits("QMainWindow"))
      return widget;
  return nullptr;
}

} // namespace

std::vector<TMsgDlgBtn> TMsgDlgButtons::list() const {
  std::vector<TMsgDlgBtn> result;
  for (int i = 0; i < kMsgDlgBtnCount; ++i)
    if (contains(static_cast<TMsgDlgBtn>(i)))
      result.push_back(static_cast<TMsgDlgBtn>(i));
  return result;
}

TModalResult modalResultOf(TMsgDlgBtn button) {
  return kButtons[button].result;
}
QString defaultButtonText(TMsgDlgBtn button) {
  return QString::fromLatin1(kButtons[button].text);
}
QString buttonName(TMsgDlgBtn button) {
  return QString::fromLatin1(kButtons[button].name);
}

QString messageTypeName(TMsgDlgType type) {
  switch (type) {
  case mtWarning:
    return "warning";
  case mtError:
    return "error";
  case mtInformation:
    return "information";
  case mtConfirmation:
    return "confirmation";
  case mtCustom:
    break;
  }
  return "custom";
}

QString TMessageBoxRequest::buttonText(TMsgDlgBtn button) const {
  return buttonTexts[button].isEmpty() ? defaultButtonText(button) : buttonTexts[button];
}

std::optional<TMsgDlgBtn> TMessageBoxRequest::effectiveDefaultButton() const {
  if (defaultButton && buttons.contains(*defaultButton))
    return defaultButton;
  for (TMsgDlgBtn candidate : {mbOK, mbYes, mbRetry})
    if (buttons.contains(candidate))
      return candidate;
  const auto all = buttons.list();
  return all.empty() ? std::nullopt : std::optional<TMsgDlgBtn>(all.front());
}

std::optional<TMsgDlgBtn> TMessageBoxRequest::effectiveEscapeButton() const {
  if (escapeButton && buttons.contains(*escapeButton))
    return escapeButton;
  for (TMsgDlgBtn candidate : {mbCancel, mbNo, mbOK})
    if (buttons.contains(candidate))
      return candidate;
  return std::nullopt;
}

// ---------------------------------------------------------------------------

TModalResult IUiService::messageBox(const TMessageBoxRequest &request) {
  TArrowCursor arrow;
  return showMessageBox(request);
}

TFileDialogResult IUiService::fileDialog(const TFileDialogRequest &request) {
  TArrowCursor arrow;
  return showFileDialog(request);
}

std::optional<QString> IUiService::folderDialog(const TFolderDialogRequest &request) {
  TArrowCursor arrow;
  return showFolderDialog(request);
}

TPrintDialogResult IUiService::printDialog(const TPrintDialogRequest &request) {
  TArrowCursor arrow;
  return showPrintDialog(request);
}

namespace {
TQtPrintDialog &qtPrintDialog() {
  static TQtPrintDialog dialog;
  return dialog;
}
} // namespace

void setQtPrintDialog(TQtPrintDialog dialog) {
  qtPrintDialog() = std::move(dialog);
}

TPrintDialogResult QtUiService::showPrintDialog(const TPrintDialogRequest &request) {
  return qtPrintDialog() ? qtPrintDialog()(request) : TPrintDialogResult{};
}

void IUiService::showHelp(const QString &helpFile, int helpContext) {
  openHelp(helpFile, helpContext);
}

// ---------------------------------------------------------------------------

void QtUiService::beep(TMsgDlgType type) {
  if (type != mtCustom)
    QApplication::beep();
}

TModalResult QtUiService::showMessageBox(const TMessageBoxRequest &request) {
  static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::Warning, QMessageBox::Critical,
                                                 QMessageBox::Information, QMessageBox::Question,
                                                 QMessageBox::NoIcon};
  // Messages are plain text (file names may hold '<'); the original's "\r\n" becomes one line break.
  QString text = request.text;
  text.replace("\r\n", "\n");
  QMessageBox box(kIcons[request.type], request.caption, text, QMessageBox::NoButton, dialogParent());
  box.setTextFormat(Qt::PlainText);
  std::array<QPushButton *, kMsgDlgBtnCount> pushButtons{};
  for (TMsgDlgBtn button : request.buttons.list()) {
    pushButtons[button] = box.addButton(request.buttonText(button), kButtons[button].role);
    pushButtons[button]->setObjectName(buttonName(button));
  }
  if (auto button = request.effectiveDefaultButton())
    box.setDefaultButton(pushButtons[*button]);
  if (auto button = request.effectiveEscapeButton())
    box.setEscapeButton(pushButtons[*button]);

  box.adjustSize();
  const QWidget *owner = box.parentWidget() ? box.parentWidget()->window() : nullptr;
  const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    // Centred on the window it belongs to (on the screen without one), and kept on the screen.
    const QRect area = screen->availableGeometry();
    const QRect around = owner ? owner->frameGeometry() : area;
    int left = request.left >= 0 ? request.left : around.left() + (around.width() - box.width()) / 2;
    int top = request.top >= 0 ? request.top : around.top() + (around.height() - box.height()) / 2;
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() - box.width()));
    top = std::clamp(top, area.top(), std::max(area.top(), area.bottom() - box.height()));
    box.move(left, top);
  }

  // Help shows the topic and leaves the box open, as the original does.
  for (;;) {
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    if (clicked && clicked == pushButtons[mbHelp]) {
      showHelp(request.helpFile, request.helpContext);
      continue;
    }
    for (int i = 0; i < kMsgDlgBtnCount; ++i)
      if (clicked && clicked == pushButtons[i])
        return kButtons[i].result;
    return mrCancel;
  }
}

TFileDialogResult QtUiService::showFileDialog(const TFileDialogRequest &request) {
  QFileDialog dialog(dialogParent(), request.caption, request.initialDir);
  const bool open = request.kind == TFileDialogKind::Open;
  dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  if (open)
    dialog.setFileMode(request.multiSelect     ? QFileDialog::ExistingFiles
                       : request.fileMustExist ? QFileDialog::ExistingFile
                                               : QFileDialog::AnyFile);
  else
    dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, open || !request.overwritePrompt);
  const QStringList filters = qtNameFilters(request.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
      dialog.selectNameFilter(filters[request.filterIndex - 1]);
  }
  if (!request.defaultExt.isEmpty())
    dialog.setDefaultSuffix(request.defaultExt);
  if (!request.fileName.isEmpty())
    dialog.selectFile(request.fileName);

  TFileDialogResult result;
  result.filterIndex = request.filterIndex;
  if (dialog.exec() != QDialog::Accepted)
    return result;
  result.accepted = true;
  result.files = dialog.selectedFiles();
  const qsizetype selected = filters.indexOf(dialog.selectedNameFilter());
  if (selected >= 0)
    result.filterIndex = static_cast<int>(selected) + 1;
  return result;
}

std::optional<QString> QtUiService::showFolderDialog(const TFolderDialogRequest &request) {
  const QString folder = QFileDialog::getExistingDirectory(dialogParent(), request.caption,
                                                           request.initialDir, QFileDialog::ShowDirsOnly);
  if (folder.isEmpty())
    return std::nullopt;
  return folder;
}

void QtUiService::openHelp(const QString &helpFile, int helpContext) {
  // Help files are HTML pages beside the program; a topic is an anchor named by its number.
  if (helpFile.isEmpty())
    return;
  QUrl url = QUrl::fromLocalFile(helpFile);
  if (helpContext > 0)
    url.setFragment(QString::number(helpContext));
  QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------------------

void ScriptedUiService::queueFileResult(const QStringList &files, int filterIndex) {
  TFileDialogResult result;
  result.accepted = true;
  result.files = files;
  result.filterIndex = filterIndex;
  fileAnswers_.push_back(result);
}

void ScriptedUiService::queueFileCancel() {
  fileAnswers_.push_back(TFileDialogResult{});
}

bool ScriptedUiService::allAnswersUsed() const {
  return messageAnswers_.empty() && fileAnswers_.empty() && folderAnswers_.empty() && printAnswers_.empty();
}

void ScriptedUiService::clear() {
  messageAnswers_.clear();
  fileAnswers_.clear();
  folderAnswers_.clear();
  printAnswers_.clear();
  printDialogs_.clear();
  messages_.clear();
  fileDialogs_.clear();
  folderDialogs_.clear();
  beeps_.clear();
  helpRequests_.clear();
}

void ScriptedUiService::reportUnexpected(const QString &description) {
  if (unexpected_)
    unexpected_(description);
}

TModalResult ScriptedUiService::showMessageBox(const TMessageBoxRequest &request) {
  MessageRecord record;
  record.request = request;
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    if (const QCursor *cursor = QGuiApplication::overrideCursor())
      record.cursorShape = cursor->shape();
  if (!messageAnswers_.empty()) {
    record.result = messageAnswers_.front();
    messageAnswers_.pop_front();
  } else {
    reportUnexpected("unexpected " + describe(request));
    const auto button = request.effectiveDefaultButton();
    record.result = button && modalResultOf(*button) != mrNone ? modalResultOf(*button) : mrCancel;
  }
  if (echo_)
    std::fprintf(stderr, "%s\n", qPrintable(describe(request)));
  messages_.push_back(record);
  return record.result;
}

TFileDialogResult ScriptedUiService::showFileDialog(const TFileDialogRequest &request) {
  FileDialogRecord record;
  record.request = request;
  if (!fileAnswers_.empty()) {
    record.result = fileAnswers_.front();
    fileAnswers_.pop_front();
  } else {
    reportUnexpected("unexpected " + describe(request));
    record.result.filterIndex = request.filterIndex;
  }
  if (echo_)
    std::fprintf(stderr, "%s\n", qPrintable(describe(request)));
  fileDialogs_.push_back(record);
  return record.result;
}

void ScriptedUiService::queuePrintResult(TPrintDialogResult result) {
  result.accepted = true;
  printAnswers_.push_back(std::move(result));
}

TPrintDialogResult ScriptedUiService::showPrintDialog(const TPrintDialogRequest &request) {
  PrintDialogRecord record;
  record.request = request;
  if (!printAnswers_.empty()) {
    record.result = printAnswers_.front();
    printAnswers_.pop_front();
  } else {
    reportUnexpected(QString("unexpected printer dialog \"%1\"").arg(request.caption));
  }
  if (echo_)
    std::fprintf(stderr, "[printer dialog] %s\n",
                 qPrintable(record.result.accepted ? record.result.printer : QStringLiteral("cancelled")));
  printDialogs_.push_back(record);
  return record.result;
}

std::optional<QString> ScriptedUiService::showFolderDialog(const TFolderDialogRequest &request) {
  FolderDialogRecord record;
  record.request = request;
  if (!folderAnswers_.empty()) {
    record.result = folderAnswers_.front();
    folderAnswers_.pop_front();
  } else {
    reportUnexpected(QString("unexpected folder dialog \"%1\"").arg(request.caption));
  }
  folderDialogs_.push_back(record);
  return record.result;
}

void ScriptedUiService::openHelp(const QString &helpFile, int helpContext) {
  helpRequests_.push_back({helpFile, helpContext});
}

// ---------------------------------------------------------------------------

namespace {
IUiService *&installedService() {
  static IUiService *service = nullptr;
  return service;
}
} // namespace

IUiService &uiService() {
  if (IUiService *service = installedService())
    return *service;
  if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
    static QtUiService qtService;
    return qtService;
  }
  static ScriptedUiService consoleService = [] {
    ScriptedUiService service;
    service.setEcho(true);
    return service;
  }();
  return consoleService;
}

IUiService *installUiService(IUiService *service) {
  IUiService *previous = installedService();
  installedService() = service;
  return previous;
}

} // namespace kv
