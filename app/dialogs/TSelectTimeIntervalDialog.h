#pragma once
// Chooses the interval of the time column: automatic, one of the named
// intervals, or a custom length in days, hours, minutes and seconds.

#include <QDialog>

class QComboBox;
class QPushButton;
class QRadioButton;

namespace kv {

class TIntervalList;
class TNumEdit;

class TSelectTimeIntervalDialog : public QDialog {
  Q_OBJECT
public:
  /// list: the main window's named intervals; intervalFileName: where they
  /// are saved after the editor changed them.
  TSelectTimeIntervalDialog(TIntervalList &list, const QString &intervalFileName, QWidget *parent = nullptr);

  /// Shows an interval in days: its whole days, hours, minutes and seconds in
  /// the custom fields, and the named entry of that length when there is one.
  void setInterval(double days);
  /// 0 for automatic, else the chosen length in days.
  double interval() const;

  QRadioButton *autoRadio() const { return autoR_; }
  QRadioButton *preDefRadio() const { return preDefR_; }
  QRadioButton *customRadio() const { return customR_; }
  QComboBox *intervalCombo() const { return intervalCombo_; }
  QPushButton *okButton() const { return okBtn_; }

  void editClick();
  /// Enables the controls of the current choice and OK.
  void updateState();

private:
  void fillCombo();
  double customInterval(bool &valid) const;

  TIntervalList &list_;
  QString intervalFileName_;
  QRadioButton *autoR_;
  QRadioButton *preDefR_;
  QRadioButton *customR_;
  QComboBox *intervalCombo_;
  QPushButton *editBtn_;
  TNumEdit *daysEdit_;
  TNumEdit *hoursEdit_;
  TNumEdit *minutesEdit_;
  TNumEdit *secondsEdit_;
  QPushButton *okBtn_;
};

/// The interval chosen (0 = automatic), or a negative value when cancelled.
double SelectTimeInterval(TIntervalList &list, const QString &intervalFileName, double current,
                          QWidget *parent = nullptr);

} // namespace kv
