#pragma once
// "Started loggers": the records of the started-loggers file, with a button
// to remove one by hand.

#include <QDialog>

class QPushButton;
class QTreeWidget;

namespace kv {

class TKVDatabase;

class TKalvorDBForm : public QDialog {
  Q_OBJECT
public:
  explicit TKalvorDBForm(TKVDatabase &database, QWidget *parent = nullptr);

  void FillList();
  void RemoveBtnClick();

  QTreeWidget *DataListView;
  QPushButton *RemoveBtn;
  QPushButton *CloseBtn;

private:
  TKVDatabase &database_;
};

} // namespace kv
