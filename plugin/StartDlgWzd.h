#pragma once
// TStartWizard: the start choices over five pages (title and templates, start
// options, memory-full behaviour, time options, finish), beside a picture.
// Next on the last page ("Finish") closes only when an at-time start still
// lies in the future.

#include "plugin/StartDialog.h"

class QStackedWidget;

namespace kv {

class TStartWizard : public TStartDialog {
  Q_OBJECT
public:
  explicit TStartWizard(QWidget *parent = nullptr);

  void NextBtnClick();
  void BackBtnClick();
  QWidget *CurrentPage() const;

  QStackedWidget *PageControl;
  QWidget *TitleTab;
  QWidget *StartOptTab;
  QWidget *FullMemTab;
  QWidget *TimeTab;
  QWidget *FinishTab;
  QLabel *StartMsg;
  QLabel *FullMemMsg;
  QLabel *FinishMsg1;
  QPushButton *BackBtn;
  QPushButton *NextBtn;

protected:
  void refreshOwn() override;
  void titleChanged() override;
  void showStartTimePage() override;
  void showEvent(QShowEvent *event) override;

private:
  void showPage(QWidget *page);
  void prepareStartTime();
  void TimeTabShow();

  bool shown_ = false;
};

} // namespace kv
