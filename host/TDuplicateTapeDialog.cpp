#include "host/TDuplicateTapeDialog.h"

#include "host/TLoggerPlugin.h"
#include "host/TLoggerPluginManager.h"
#include "platform/DesignScale.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv {

namespace {
template <typename T> T *named(T *widget, const char *name, int tag) {
  widget->setObjectName(QString::fromLatin1(name));
  if (tag != 0)
    widget->setProperty("tag", tag);
  return widget;
}

QString baseNameOf(const QString &path) {
  return QFileInfo(path).completeBaseName();
}
} // namespace

TDuplicateTapeDialog::TDuplicateTapeDialog(const QString &path, QWidget *parent)
    : QDialog(parent), path_(path) {
  setObjectName(QStringLiteral("DuplicateTapeDialog"));
  setProperty("tag", 18460);
  setWindowTitle(QStringLiteral("Tape already exists"));
  resize(designSize(361, 280));
  const QFileInfo info(path);
  folder_ = info.absolutePath() + QLatin1Char('/');
  const QString fileName = info.fileName();
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  extension_ = dot >= 0 ? fileName.mid(dot) : QString();
  const QString name = baseNameOf(path);
  auto_ = baseNameOf(TLoggerPluginManager::UniqueFileName(path));

  MessageL = named(new QLabel(this), "MessageL", 0);
  MessageL->setWordWrap(true);
  MessageL->setText(
      Format(Translate(QStringLiteral("A tape with the name \"%s\" already exists in %s. Please "
                                      "select the action you want to take."),
                       18461),
             {name, info.absolutePath()}));
  ReplaceR = named(new QRadioButton(QStringLiteral("&Overwrite the existing tape"), this), "ReplaceR", 18462);
  ReplaceL = named(new QLabel(name, this), "ReplaceL", 0);
  AutoRenameR =
      named(new QRadioButton(QStringLiteral("Rename tape &automatically"), this), "AutoRenameR", 18463);
  AutoRenameL = named(new QLabel(auto_, this), "AutoRenameL", 0);
  RenameR = named(new QRadioButton(QStringLiteral("Rename tape &manually"), this), "RenameR", 18464);
  NewNameE = named(new QLineEdit(name, this), "NewNameE", 0);
  OkBtn = named(new QPushButton(QStringLiteral("OK"), this), "OkBtn", 1001);
  HelpBtn = named(new QPushButton(QStringLiteral("&Help"), this), "HelpBtn", 1008);
  OkBtn->setDefault(true);
  AutoRenameR->setChecked(true);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(MessageL);
  for (auto [radio, detail] : {std::pair<QRadioButton *, QWidget *>{ReplaceR, ReplaceL},
                               {AutoRenameR, AutoRenameL},
                               {RenameR, NewNameE}}) {
    layout->addWidget(radio);
    auto *row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(detail);
    layout->addLayout(row);
    connect(radio, &QRadioButton::clicked, this, &TDuplicateTapeDialog::RadioClick);
  }
  layout->addStretch();
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(HelpBtn);
  layout->addLayout(buttons);
  connect(OkBtn, &QPushButton::clicked, this, &TDuplicateTapeDialog::accept);
  connect(HelpBtn, &QPushButton::clicked, this, [] { uiService().showHelp(HelpFile(), 18460); });
  TranslateComponent(this);
  RadioClick();
}

void TDuplicateTapeDialog::RadioClick() {
  ReplaceL->setEnabled(ReplaceR->isChecked());
  AutoRenameL->setEnabled(AutoRenameR->isChecked());
  const bool manual = RenameR->isChecked();
  const bool wasEnabled = NewNameE->isEnabled();
  NewNameE->setEnabled(manual);
  if (manual && !wasEnabled)
    NewNameE->setFocus();
}

bool TDuplicateTapeDialog::CheckName() {
  if (!RenameR->isChecked())
    return true;
  // The whole text counts: a name with a folder in it could reach outside the measurement folder.
  const QString name = NewNameE->text();
  if (name.trimmed().isEmpty() || HasInvalidFileNameChars(name)) {
    MessageDialog(QStringLiteral("A filename cannot include any of the following characters:\r\n") +
                      QString::fromLatin1(kInvalidFileNameChars),
                  mtError, {mbOK});
    return false;
  }
  return true;
}

void TDuplicateTapeDialog::accept() {
  if (CheckName())
    QDialog::accept();
}

void TDuplicateTapeDialog::reject() {
  // Closing the window is the same as OK: the choice shown is taken.
  if (CheckName())
    QDialog::reject();
}

QString TDuplicateTapeDialog::ResultPath() const {
  if (ReplaceR->isChecked())
    return path_;
  if (RenameR->isChecked())
    return folder_ + NewNameE->text() + extension_;
  return folder_ + auto_ + extension_;
}

void AskDuplicateTape(QString &path, QWidget *parent) {
  TDuplicateTapeDialog dialog(path, parent);
  dialog.exec();
  path = dialog.ResultPath();
}

} // namespace kv
