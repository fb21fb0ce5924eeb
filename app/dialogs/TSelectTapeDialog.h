#pragma once
// Picks one of the open tapes by its title (the raw tape export uses it).

#include <QDialog>
#include <optional>

class QListWidget;
class QPushButton;

namespace kv {

class TLogFileCluster;

class TSelectTapeDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kHelpTopic = 18600;

  explicit TSelectTapeDialog(const QStringList &titles, QWidget *parent = nullptr);

  /// The selected title; empty when none.
  QString selectedTitle() const;
  QListWidget *tapesList() const { return tapesList_; }
  QPushButton *okButton() const { return okBtn_; }

private:
  QListWidget *tapesList_;
  QPushButton *okBtn_;
};

/// The title of one of the cluster's tapes, or nothing when cancelled.
std::optional<QString> SelectTape(const TLogFileCluster &cluster, QWidget *parent = nullptr);

} // namespace kv
