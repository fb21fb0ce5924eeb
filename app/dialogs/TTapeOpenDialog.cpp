#include "app/dialogs/TTapeOpenDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "platform/DesignScale.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "tape/TLogFile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kv {

TTapeOpenDialog::TTapeOpenDialog(QWidget *parent) : QDialog(parent) {
  setObjectName("TapeOpenDialog");
  fileDialog_ = new QFileDialog(this);
  fileDialog_->setObjectName("FileDialog");
  fileDialog_->setWindowFlags(Qt::Widget);
  fileDialog_->setOption(QFileDialog::DontUseNativeDialog, true);
  fileDialog_->setFileMode(QFileDialog::ExistingFile);
  fileDialog_->setAcceptMode(QFileDialog::AcceptOpen);
  fileDialog_->setSizeGripEnabled(false);

  panel_ = tagged(new QWidget(this), "PreviewPanel", 0);
  auto *startLbl = makeLabel(panel_, "StartTimeLbl", "Starttime:", 18646);
  auto *endLbl = makeLabel(panel_, "EndTimeLbl", "Endtime:", 18647);
  auto *notesLbl = makeLabel(panel_, "NotesLbl", "Notes:", 18648);
  startTimeValue_ = tagged(new QLabel(panel_), "StartTimeValue", 0);
  endTimeValue_ = tagged(new QLabel(panel_), "EndTimeValue", 0);
  QFont bold = startTimeValue_->font();
  bold.setBold(true);
  startTimeValue_->setFont(bold);
  endTimeValue_->setFont(bold);
  notesMemo_ = tagged(new QPlainTextEdit(panel_), "NotesMemo", 0);
  notesMemo_->setReadOnly(true);
  notesMemo_->setFixedSize(designSize(390, 55));
  notesMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  notesMemo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  notesMemo_->setTabChangesFocus(true);
  QPalette pal = notesMemo_->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  notesMemo_->setPalette(pal);
  notesMemo_->installEventFilter(this);

  auto *grid = new QGridLayout(panel_);
  grid->addWidget(startLbl, 0, 0);
  grid->addWidget(startTimeValue_, 0, 1);
  grid->addWidget(endLbl, 0, 2);
  grid->addWidget(endTimeValue_, 0, 3);
  grid->addWidget(notesLbl, 1, 0, 1, 4);
  grid->addWidget(notesMemo_, 2, 0, 1, 4);
  grid->setColumnStretch(3, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(fileDialog_, 1);
  layout->addWidget(panel_);

  connect(fileDialog_, &QFileDialog::currentChanged, this, &TTapeOpenDialog::showPreview);
  connect(fileDialog_, &QFileDialog::accepted, this, &QDialog::accept);
  connect(fileDialog_, &QFileDialog::rejected, this, &QDialog::reject);
  setFilter(QStringLiteral("Tapes|*.!ld"));
  TranslateComponent(this);
}

QStringList TTapeOpenDialog::nameFilters(const QString &filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), ' '));
  return filters;
}

void TTapeOpenDialog::setFilter(const QString &filter) {
  filter_ = filter;
  fileDialog_->setNameFilters(nameFilters(filter));
}

void TTapeOpenDialog::showPreview(const QString &path) {
  startTimeValue_->clear();
  endTimeValue_->clear();
  notesMemo_->clear();
  if (path.isEmpty() || !QFileInfo(path).isFile())
    return;
  try {
    TLogFile tape;
    tape.setReadOnly(true);
    tape.setFileName(path);
    tape.setActive(true);
    if (!tape.active())
      return;
    const TDateTime start = tape.displayTime(0);
    const TDateTime end = tape.displayTime(1);
    const QStringList notes = tape.text(1);
    tape.setActive(false);
    startTimeValue_->setText(start != 0 ? DateTimeToStr(start) : QString());
    endTimeValue_->setText(end != 0 ? DateTimeToStr(end) : QString());
    notesMemo_->setPlainText(notes.join(QLatin1Char('\n')));
  } catch (const std::exception &) {
    // An unreadable tape shows no times and no notes.
    startTimeValue_->clear();
    endTimeValue_->clear();
    notesMemo_->clear();
  }
}

bool TTapeOpenDialog::eventFilter(QObject *watched, QEvent *event) {
  if (watched == notesMemo_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
    reject();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool TTapeOpenDialog::execute() {
  if (!dynamic_cast<QtUiService *>(&uiService())) {
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Open;
    request.caption = title_;
    request.filter = filter_;
    request.initialDir = initialDir_;
    request.fileName = fileName_;
    request.defaultExt = defaultExt_;
    const TFileDialogResult result = uiService().fileDialog(request);
    if (!result.accepted || result.fileName().isEmpty())
      return false;
    fileName_ = result.fileName();
    initialDir_ = QFileInfo(fileName_).absolutePath();
    return true;
  }
  if (!title_.isEmpty())
    setWindowTitle(title_);
  panel_->setVisible(!oldStyle_);
  fileDialog_->setDirectory(initialDir_);
  fileDialog_->setDefaultSuffix(defaultExt_);
  if (!fileName_.isEmpty())
    fileDialog_->selectFile(fileName_);
  if (exec() != QDialog::Accepted)
    return false;
  const QStringList files = fileDialog_->selectedFiles();
  if (files.isEmpty())
    return false;
  fileName_ = files.front();
  initialDir_ = QFileInfo(fileName_).absolutePath();
  return true;
}

} // namespace kv
