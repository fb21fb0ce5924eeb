#pragma once
// TEditLarmLimitsDialog: per-channel alarm levels, edited in a grid (channel
// and unit fixed, then the lower and upper alarm level). It can be hosted by
// a start dialog, whose extended templates keep the levels; when the start
// dialog closes, levels confirmed with OK are handed to the editor's owner.

#include "plugin/StartDialog.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QPushButton;

namespace kv {

class TVardaGrid;

/// One channel's alarm levels: the first level is the lower alarm limit, the
/// second the upper one.
struct TLarmLimit {
  QString Channel;
  QString Unit;
  float FirstLevel = 0;
  float SecondLevel = 0;
};

class TEditLarmLimitsDialog : public QDialog, public TAlarmLevelEditor {
  Q_OBJECT
public:
  static constexpr int kRows = 8;

  explicit TEditLarmLimitsDialog(QWidget *parent = nullptr);

  /// The channels and their levels (at most 8 shown).
  void SetLimits(const std::vector<TLarmLimit> &limits);
  const std::vector<TLarmLimit> &Limits() const { return limits_; }

  int LevelCount() const override { return static_cast<int>(limits_.size()); }
  float FirstLevel(int index) const override;
  float SecondLevel(int index) const override;
  void SetFirstLevel(int index, float value) override;
  void SetSecondLevel(int index, float value) override;
  void ShowEditor() override;
  void HandOver() override;

  /// The owner's level event: the editor, the count and the levels.
  std::function<void(TEditLarmLimitsDialog &sender, int count, const std::vector<TLarmLimit> &limits)>
      OnLevels;

  TVardaGrid *LimitsGrid;
  QPushButton *OkBtn;
  QPushButton *CancelBtn;
  QPushButton *HelpBtn;

private:
  QString LimitsGridGetEditText(int col, int row) const;
  void LimitsGridEditComplete(int col, const QString &value, int row);
  void HelpBtnClick();

  std::vector<TLarmLimit> limits_;
  std::vector<TLarmLimit> edited_; ///< the grid's copy while the editor is shown
  bool confirmed_ = false;
};

} // namespace kv
