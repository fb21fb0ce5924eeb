#pragma once
// The UI service of kvtool: every message box is printed on standard error
// and answered without a person: with a queued answer when one was given,
// else with the box's most cautious button (OK, No, Abort, Cancel, in that
// order). File, folder and printer dialogs are cancelled.

#include "platform/UiService.h"

#include <QTextStream>
#include <deque>

namespace kv {

class ConsoleUiService : public IUiService {
public:
  void queueAnswer(TModalResult result) { answers_.push_back(result); }
  void beep(TMsgDlgType) override {}
  int boxCount() const { return boxes_; }

protected:
  TModalResult showMessageBox(const TMessageBoxRequest &request) override;
  TFileDialogResult showFileDialog(const TFileDialogRequest &request) override;
  std::optional<QString> showFolderDialog(const TFolderDialogRequest &request) override;
  TPrintDialogResult showPrintDialog(const TPrintDialogRequest &request) override;
  void openHelp(const QString &, int) override {}

private:
  std::deque<TModalResult> answers_;
  int boxes_ = 0;
};

} // namespace kv
