#pragma once
// The grid options dialog of the graph and the component that runs it:
// which grid lines are drawn (at major or minor ticks), the value axis the
// horizontal lines follow, and the grid colour.

#include <QColor>
#include <QDialog>
#include <QObject>

class QCheckBox;
class QFrame;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace kv {

class TCustomGraph;

class TGraphOptionsDlg : public QDialog {
  Q_OBJECT
public:
  explicit TGraphOptionsDlg(QWidget *parent);
  void loadFrom(const TCustomGraph &graph);
  void applyTo(TCustomGraph &graph) const;
  QColor color() const { return color_; }
  void setColor(const QColor &color);
  void updateControls();

private:
  QCheckBox *vertCB_;
  QCheckBox *vertTightCB_;
  QCheckBox *horzCB_;
  QCheckBox *horzTightCB_;
  QGroupBox *alignRG_;
  QRadioButton *leftRB_;
  QRadioButton *rightRB_;
  QFrame *colorShape_;
  QPushButton *colorBtn_;
  QColor color_;
};

/// Runs TGraphOptionsDlg for a graph; true after OK.
class TGraphOptDlg : public QObject {
  Q_OBJECT
public:
  explicit TGraphOptDlg(QObject *parent = nullptr) : QObject(parent) {}
  bool execute(TCustomGraph &graph);
};

} // namespace kv
