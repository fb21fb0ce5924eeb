#include "app/dialogs/TExportTapeDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "platform/WaitCursor.h"
#include "tape/TLogFile.h"
#include "xls/SheetExport.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace kv {

TExportTapeDialog::TExportTapeDialog(const QString &tapePath, QWidget *parent)
    : QDialog(parent), tape_(std::make_unique<TLogFile>()) {
  tape_->setReadOnly(true);
  tape_->setFileName(tapePath);
  tape_->setActive(true);
  if (!tape_->active())
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\".").arg(tapePath));

  setObjectName("ExportTapeDialog");
  setTag(this, kHelpTopic);
  setWindowTitle("Export raw data from tape");
  auto *label5 =
      makeLabel(this, "Label5",
                "This dialog lets you export the raw data stored in a tape to an Excel file or a text "
                "file. NOTE! This is NOT the values you see in the Table View.",
                18521);
  auto *label6 = makeLabel(
      this, "Label6", "Select the file you want to export to by clicking on the Browse... button.", 18522);
  for (QLabel *label : {label5, label6})
    label->setWordWrap(true);
  auto *toFileLbl = makeLabel(this, "ToFileLbl", "&Export to", 18523);
  ToFile = tagged(new QLineEdit(this), "ToFile", 0);
  // Room for a whole target path of the measurement folder, in the dialog's font.
  ToFile->setMinimumWidth(ToFile->fontMetrics().averageCharWidth() * kPathChars);
  toFileLbl->setBuddy(ToFile);
  auto *browseBtn = makeButton(this, "BrowseBtn", "&Browse...", tagBrowse);
  auto *chListLbl = makeLabel(this, "ChListLbl", "&Channels", 18524);
  ChList = tagged(new QListWidget(this), "ChList", 0);
  chListLbl->setBuddy(ChList);
  for (const QString &name : tape_->channelNames()) {
    auto *item = new QListWidgetItem(name, ChList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  auto *selAllBtn = makeButton(this, "SelAllBtn", "Select &all", 18527);
  auto *selNoneBtn = makeButton(this, "SelNoneBtn", "Select &none", 18528);
  const TFormatSettings &settings = formatSettings();
  auto *dateLbl = makeLabel(this, "DateFormatLbl", "&Date format", 18525);
  DateFormat = tagged(new QComboBox(this), "DateFormat", 0);
  DateFormat->setEditable(true);
  DateFormat->addItems(
      {settings.shortDateFormat, QStringLiteral("yyyy-mm-dd"), QStringLiteral("dd.mm.yyyy")});
  DateFormat->setCurrentText(settings.shortDateFormat);
  dateLbl->setBuddy(DateFormat);
  auto *timeLbl = makeLabel(this, "TimeFormatLbl", "&Time format", 18526);
  TimeFormat = tagged(new QComboBox(this), "TimeFormat", 0);
  TimeFormat->setEditable(true);
  TimeFormat->addItems({settings.longTimeFormat, QStringLiteral("hh:nn:ss"), QStringLiteral("hh:nn")});
  TimeFormat->setCurrentText(settings.longTimeFormat);
  timeLbl->setBuddy(TimeFormat);
  OKBtn = makeButton(this, "OKBtn", "OK", tagOk);
  auto *cancelBtn = makeButton(this, "CancelBtn", "Cancel", tagCancel);
  auto *helpBtn = makeButton(this, "HelpBtn", "&Help", tagHelp);
  OKBtn->setDefault(true);
  OKBtn->setEnabled(false);

  auto *target = new QHBoxLayout;
  target->addWidget(ToFile, 1);
  target->addWidget(browseBtn);
  auto *selection = new QHBoxLayout;
  selection->addWidget(selAllBtn);
  selection->addWidget(selNoneBtn);
  selection->addStretch(1);
  auto *formats = new QGridLayout;
  formats->addWidget(dateLbl, 0, 0);
  formats->addWidget(DateFormat, 0, 1);
  formats->addWidget(timeLbl, 1, 0);
  formats->addWidget(TimeFormat, 1, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(cancelBtn);
  buttons->addWidget(helpBtn);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(label5);
  layout->addWidget(label6);
  layout->addWidget(toFileLbl);
  layout->addLayout(target);
  layout->addWidget(chListLbl);
  layout->addWidget(ChList, 1);
  layout->addLayout(selection);
  layout->addLayout(formats);
  layout->addLayout(buttons);

  connect(ToFile, &QLineEdit::textChanged, this,
          [this](const QString &text) { OKBtn->setEnabled(!text.isEmpty()); });
  connect(browseBtn, &QPushButton::clicked, this, [this] {
    if (!OnBrowse)
      return;
    if (const std::optional<QString> chosen = OnBrowse(ToFile->text()))
      ToFile->setText(*chosen);
  });
  connect(selAllBtn, &QPushButton::clicked, this, [this] { checkAll(true); });
  connect(selNoneBtn, &QPushButton::clicked, this, [this] { checkAll(false); });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpBtn, &QPushButton::clicked, this, [] { uiService().showHelp(HelpFile(), kHelpTopic); });
  TranslateComponent(this);
  setWindowTitle(windowTitle() + QStringLiteral(": ") + QFileInfo(tapePath).fileName());
}

TExportTapeDialog::~TExportTapeDialog() = default;

void TExportTapeDialog::checkAll(bool checked) {
  for (int i = 0; i < ChList->count(); ++i)
    ChList->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QStringList TExportTapeDialog::checkedChannels() const {
  QStringList names;
  for (int i = 0; i < ChList->count(); ++i)
    if (ChList->item(i)->checkState() == Qt::Checked)
      names << ChList->item(i)->text();
  return names;
}

QString TExportTapeDialog::fileName() const {
  return ToFile->text();
}

QString TExportTapeDialog::dateFormat() const {
  return DateFormat->currentText();
}

QString TExportTapeDialog::timeFormat() const {
  return TimeFormat->currentText();
}

void TExportTapeDialog::exportData() {
  TWaitCursor wait;
  ExportRawTape(*tape_, checkedChannels(), fileName(), dateFormat(), timeFormat());
}

} // namespace kv
