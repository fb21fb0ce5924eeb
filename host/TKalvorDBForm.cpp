#include "host/TKalvorDBForm.h"

#include "platform/DesignScale.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"
#include "tape/TKVDatabase.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace kv {

namespace {

QString logStartText(const TKVDBItem &item) {
  if (item.StartButton)
    return Translate(QStringLiteral("Start button"), 18544);
  return FormatDateTime(QStringLiteral("ddddd tt"), item.StartTime);
}

QString logDoneText(const TKVDBItem &item) {
  if (item.StopTime == 0)
    return Translate(QStringLiteral("never"), 18545);
  if (!item.StartButton)
    return FormatDateTime(QStringLiteral("ddddd tt"), item.StopTime);
  // Relative to the button press: whole days, then the time of day.
  int hour, minute, second, millisecond;
  decodeTime(item.StopTime, hour, minute, second, millisecond);
  const QChar separator = formatSettings().timeSeparator;
  return Format(QStringLiteral("%.0fd "), {std::floor(item.StopTime)}) +
         QStringLiteral("%1%2%3%4%5")
             .arg(hour, 2, 10, QLatin1Char('0'))
             .arg(separator)
             .arg(minute, 2, 10, QLatin1Char('0'))
             .arg(separator)
             .arg(second, 2, 10, QLatin1Char('0'));
}

} // namespace

TKalvorDBForm::TKalvorDBForm(TKVDatabase &database, QWidget *parent) : QDialog(parent), database_(database) {
  setObjectName(QStringLiteral("KalvorDBForm"));
  setWindowTitle(QStringLiteral("Started loggers"));
  DataListView = new QTreeWidget(this);
  DataListView->setObjectName(QStringLiteral("DataListView"));
  DataListView->setRootIsDecorated(false);
  DataListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  DataListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DataListView->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Type"), QStringLiteral("Serial #"),
                                 QStringLiteral("Started"), QStringLiteral("Log start"),
                                 QStringLiteral("Log done"), QStringLiteral("Interval")});
  const int widths[] = {150, 125, 80, 100, 115, 115, 55};
  for (int column = 0; column < 7; ++column)
    DataListView->setColumnWidth(column, widths[column]);
  RemoveBtn = new QPushButton(QStringLiteral("&Remove"), this);
  RemoveBtn->setObjectName(QStringLiteral("RemoveBtn"));
  CloseBtn = new QPushButton(QStringLiteral("&Close"), this);
  CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
  CloseBtn->setProperty("tag", 1009);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(DataListView);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(RemoveBtn);
  buttons->addWidget(CloseBtn);
  layout->addLayout(buttons);
  resize(designSize(780, 300));
  connect(RemoveBtn, &QPushButton::clicked, this, &TKalvorDBForm::RemoveBtnClick);
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
  TranslateComponent(this);
  FillList();
}

void TKalvorDBForm::FillList() {
  DataListView->clear();
  for (int index = 0; index < database_.count(); ++index) {
    const TKVDBItem &item = *database_.item(index);
    auto *row = new QTreeWidgetItem(DataListView);
    row->setText(0, item.Title);
    row->setText(1, Format(QStringLiteral("%s %s"), {item.Name, item.Article}));
    row->setText(2, item.SerialNumber);
    row->setText(3, FormatDateTime(QStringLiteral("ddddd t"), item.Started));
    row->setText(4, logStartText(item));
    row->setText(5, logDoneText(item));
    row->setText(6, FormatDateTime(QStringLiteral("hh:nn:ss"), item.Interval));
    row->setData(0, Qt::UserRole, index);
  }
  if (DataListView->topLevelItemCount() > 0)
    DataListView->setCurrentItem(DataListView->topLevelItem(0));
  RemoveBtn->setEnabled(database_.count() > 0);
}

void TKalvorDBForm::RemoveBtnClick() {
  QTreeWidgetItem *current = DataListView->currentItem();
  if (current == nullptr)
    return;
  TKVDBItem *item = database_.item(current->data(0, Qt::UserRole).toInt());
  if (item == nullptr)
    return;
  if (MessageDialog(
          Format(Translate(QStringLiteral("Do you want to remove %s with serialnumber \"%s\" from the "
                                          "list with started loggers?"),
                           18543),
                 {item->Name, item->SerialNumber}),
          mtConfirmation, {mbYes, mbNo}) != mrYes)
    return;
  database_.remove(item);
  FillList();
}

} // namespace kv
