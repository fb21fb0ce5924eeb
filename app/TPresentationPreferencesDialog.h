#pragma once
// The presentation settings dialog: the page title printed on each page,
// either the presentation's name or a title of the user's own.

#include <QDialog>

class QLabel;
class QLineEdit;
class QRadioButton;

namespace kv {

class TPresentationPreferencesDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kHelpTopic = 19000;

  /// titleKind: 0 the presentation name, 1 the custom title.
  TPresentationPreferencesDialog(const QString &presentationName, const QString &customTitle, int titleKind,
                                 QWidget *parent = nullptr);

  QString customTitle() const;
  int titleKind() const;

  QRadioButton *fileTitleRadio() const { return fileTitleR_; }
  QRadioButton *customTitleRadio() const { return customTitleR_; }
  QLineEdit *titleEdit() const { return titleEdit_; }

private:
  void updateState();

  QRadioButton *fileTitleR_;
  QRadioButton *customTitleR_;
  QLabel *presentationNameL_;
  QLineEdit *titleEdit_;
};

/// Shows the dialog; on OK the title and its kind are taken. The modified
/// flag of the presentation is the caller's and is not changed here.
bool EditPresentationPreferences(const QString &presentationName, QString &customTitle, int &titleKind,
                                 QWidget *parent = nullptr);

} // namespace kv
