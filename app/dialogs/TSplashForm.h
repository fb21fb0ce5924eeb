#pragma once
// The start screen: a borderless picture that stays on top, centred on the
// screen, with the product version in its top right corner.

#include <QElapsedTimer>
#include <QWidget>

class QLabel;

namespace kv {

class TSplashForm : public QWidget {
  Q_OBJECT
public:
  /// Shortest time the start screen stays visible.
  static constexpr int kMinimumShowMs = 3000;

  /// Raises kv::Exception "Couldn't load splash resource!" when the program
  /// holds no picture under the resource number.
  explicit TSplashForm(int resourceNumber = 202, QWidget *parent = nullptr);

  /// Milliseconds since the form was shown (0 before).
  qint64 shownFor() const { return shown_.isValid() ? shown_.elapsed() : 0; }
  QLabel *versionLabel() const { return versionLbl_; }

protected:
  void showEvent(QShowEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  QPixmap picture_;
  QLabel *versionLbl_;
  QElapsedTimer shown_;
};

} // namespace kv
