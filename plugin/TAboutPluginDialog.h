#pragma once
// TAboutPluginDialog: name, version and copyright of the plug-in.

#include <QDialog>

class QLabel;
class QPushButton;

namespace kv {

class TAboutPluginDialog : public QDialog {
public:
  TAboutPluginDialog(const QString &pluginName, const QString &version, bool tripo,
                     QWidget *parent = nullptr);

  QLabel *Image1;
  QLabel *CompanyLogo;
  QLabel *USBLogo;
  QLabel *NameL;
  QLabel *VerL;
  QLabel *CopyrightL;
  QPushButton *OkBtn;
};

/// The copyright text of the plug-in library.
QString PluginCopyright();

} // namespace kv
