#pragma once
// The page setup dialog: the four margins in millimetres and the orientation
// of printed sheets (A4). Margins that leave no room for the page header,
// the footer and one row are refused.

#include <QDialog>
#include <QMargins>

class QDoubleSpinBox;
class QRadioButton;

namespace kv {

class TPageSetupDialog : public QDialog {
  Q_OBJECT
public:
  /// Margins in hundredths of a millimetre; orientation 0 portrait, 1 landscape.
  TPageSetupDialog(const QMargins &margins, int orientation, QWidget *parent = nullptr);

  QMargins margins() const;
  int orientation() const;

  void accept() override;

private:
  QDoubleSpinBox *edits_[4] = {};
  QRadioButton *PortraitRB = nullptr;
  QRadioButton *LandscapeRB = nullptr;
};

} // namespace kv
