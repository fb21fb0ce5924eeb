#pragma once
// The Plug-in Manager: lists the installed plug-ins (the active one in bold),
// installs one from its ".inf" description, removes one, and opens the
// active plug-in's set-up and about boxes.

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace kv {

class TLoggerPlugin;
class TLoggerPluginManager;

class TPluginManagementDialog : public QDialog {
  Q_OBJECT
public:
  explicit TPluginManagementDialog(TLoggerPluginManager &manager, QWidget *parent = nullptr);

  void FillList();
  void PluginSelected();
  TLoggerPlugin *SelectedPlugin() const;
  void InstallPIClick();
  void RemovePIClick();
  /// Closing is allowed with no plug-ins or an active one, else only when confirmed.
  bool FormCloseQuery();

  QLabel *InfoLbl;
  QLabel *ListLbl;
  QListWidget *PluginsList;
  QPushButton *InstallPI;
  QPushButton *ConfigurePlugin;
  QPushButton *AboutPlugIn;
  QPushButton *RemovePI;
  QPushButton *OkBtn;

public slots:
  void done(int result) override;

private:
  TLoggerPluginManager &manager_;
};

} // namespace kv
