#pragma once
// TConfigDialog: the plug-in's settings. The COM port used when no USB logger
// is attached (a USB logger's own virtual port is not offered) and the style
// of the start dialog. OK tests the chosen port by opening it once.

#include "plugin/TCiaComPort.h"

#include <QComboBox>
#include <QDialog>
#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kv {

/// A combo box that tells when its list is about to drop down.
class TPortComboBox : public QComboBox {
public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override;
};

class TConfigDialog : public QDialog {
public:
  /// The caption is "%s Settings" with the plug-in name.
  explicit TConfigDialog(const QString &pluginName, const QString &helpFile, QWidget *parent = nullptr);

  /// Lists the present COM ports without a USB logger's own port; empty when
  /// the USB search found several loggers or the devices changed meanwhile.
  /// A port the user may not open carries a note.
  void FillPortList();
  /// Selects the entry of that port, else none.
  void SelectPort(int port);
  /// Port number of the selected entry, 0 when none.
  int SelectedPort() const;
  bool WizardChecked() const;
  void SetWizardChecked(bool wizard);

  QLabel *InfotextLbl;
  TPortComboBox *PortCombo;
  QGroupBox *StartGroup;
  QRadioButton *ClassicR;
  QLabel *ClassicL;
  QRadioButton *WizardR;
  QLabel *WizardL;
  QPushButton *OkBtn;
  QPushButton *CancelBtn;
  QPushButton *HelpBtn;
  /// Used only by the port test.
  TCiaComPort CiaComPort;

private:
  void PortComboChange();
  void PortComboDropDown();
  void OkBtnClick();
  void HelpBtnClick();

  QString helpFile_;
};

} // namespace kv
