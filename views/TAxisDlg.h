#pragma once
// The dialogs that edit one axis of the graph: the value axis dialog, the
// simple and the advanced time axis dialog, and the component TAxisDlg that
// picks the right one for an axis, places it at the mouse and runs it.

#include <QDialog>
#include <QObject>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;

namespace kv {

class TAxis;
class TNumEdit;
class TTimeEdit;

/// Edits a value axis: range, steps, automatic parts, unit, title, logarithm.
class TEditAxisDlg : public QDialog {
  Q_OBJECT
public:
  TEditAxisDlg(QWidget *parent, bool enableLogarithm);
  void loadFrom(const TAxis &axis);
  /// Checks the input (message box and false on a fault) and stores it.
  bool applyTo(TAxis &axis);
  /// Re-evaluates which fields are enabled and shown.
  void updateControls();

private:
  bool readInput(double &min, double &max, double &step, double &minor);

  QCheckBox *autoMaxCB_;
  QCheckBox *autoStepCB_;
  QCheckBox *autoMinorStepCB_;
  QCheckBox *autoMinCB_;
  QCheckBox *autoUnitCB_;
  QCheckBox *showMinorCB_;
  QCheckBox *logarithmCB_;
  TNumEdit *edMax_;
  TNumEdit *edMin_;
  TNumEdit *edStep_;
  TNumEdit *edMinorStep_;
  QLineEdit *edUnit_;
  QLineEdit *edTitle_;
  QPushButton *okBtn_;
  bool enableLogarithm_;
  TAxis *target_ = nullptr;
};

/// Edits an absolute time axis: from, to and title.
class TEditTimeAxisDlg : public QDialog {
  Q_OBJECT
public:
  explicit TEditTimeAxisDlg(QWidget *parent);
  void loadFrom(const TAxis &axis);
  bool applyTo(TAxis &axis);

private:
  TTimeEdit *fromEdit_;
  TTimeEdit *toEdit_;
  QLineEdit *edTitle_;
  QPushButton *okBtn_;
  TAxis *target_ = nullptr;
};

/// Edits a time axis absolute or relative, with automatic scaling and unit.
class TEditRelTimeAxisDlg : public QDialog {
  Q_OBJECT
public:
  TEditRelTimeAxisDlg(QWidget *parent, bool enableLogarithm);
  /// `timeBase`: day zero of relative time (the graph's time base).
  void loadFrom(const TAxis &axis, double timeBase);
  bool applyTo(TAxis &axis);
  /// Unit factor of the chosen entry, in days.
  double unitFactor() const;
  /// Rounds a relative range taken from the absolute page: to a step of
  /// 10^(decade of the span - 2); unrounded for an empty or reversed span.
  static void roundRelativeRange(double &from, double &to);

private:
  void unitChanged();
  void pageChanged(int page);
  void setAbsolute(bool from, double value);
  double absolute(bool from) const;
  void updateControls();

  QCheckBox *autoScaleCB_;
  QTabWidget *pageControl_;
  QDateEdit *fromDate_;
  QTimeEdit *fromTime_;
  QDateEdit *toDate_;
  QTimeEdit *toTime_;
  TNumEdit *relFromEdit_;
  TNumEdit *relToEdit_;
  QComboBox *unitCB_;
  QCheckBox *logarithmCB_;
  QLineEdit *edTitle_;
  QPushButton *okBtn_;
  double timeBase_ = 0.0;
  double shownFactor_ = 1.0;
  int shownPage_ = 1;
  TAxis *target_ = nullptr;
};

/// Runs the dialog that fits an axis.
class TAxisDlg : public QObject {
  Q_OBJECT
public:
  explicit TAxisDlg(QObject *parent = nullptr) : QObject(parent) {}

  bool advancedTimeDlg() const { return advancedTimeDlg_; }
  void setAdvancedTimeDlg(bool on) { advancedTimeDlg_ = on; }
  bool enableLogarithm() const { return enableLogarithm_; }
  void setEnableLogarithm(bool on) { enableLogarithm_ = on; }

  /// Raised when the dialog closes, with whether it changed the axis.
  std::function<void(TAxisDlg &sender, TAxis &axis, bool modified)> OnClose;

  /// Runs the dialog for the axis at the mouse position; true for OK.
  bool execute(TAxis &axis);

private:
  bool advancedTimeDlg_ = false;
  bool enableLogarithm_ = false;
};

} // namespace kv
