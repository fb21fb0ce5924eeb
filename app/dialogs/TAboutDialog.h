#pragma once
// The about dialog: picture, product name, file version and the links to the
// web site and the support e-mail address.

#include <QDialog>

class QLabel;

namespace kv {

class TAboutDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr const char *kWebSite = "https://www.kalvor-lt.example/";
  static constexpr const char *kEmail = "support@kalvor-lt.example";

  explicit TAboutDialog(QWidget *parent = nullptr);

  /// "4.0.0.1".
  static QString fileVersion();
  /// Asks the desktop to open a link target (overridable for tests).
  static void setLinkOpener(void (*opener)(const QString &target));

private:
  QLabel *makeLink(const char *name, const QString &text, const QString &target);
};

/// The main window's "About..." command.
void ShowAboutBox(QWidget *parent = nullptr);

} // namespace kv
