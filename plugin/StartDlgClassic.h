#pragma once
// TStartClassic: the start dialog with every choice in one window. OK is
// enabled while the title is not empty and closes only when an at-time start
// still lies in the future.

#include "plugin/StartDialog.h"

class QGroupBox;

namespace kv {

class TStartClassic : public TStartDialog {
  Q_OBJECT
public:
  explicit TStartClassic(QWidget *parent = nullptr);

  void OkBtnClick();

  QGroupBox *StartOptGroup;
  QGroupBox *StopOptGroup;
  QGroupBox *TimeGroup;
  QGroupBox *TemplateGroup;
  QPushButton *OkBtn;

protected:
  void refreshOwn() override;
  void titleChanged() override;
  void showEvent(QShowEvent *event) override;

private:
  bool shown_ = false;
};

} // namespace kv
