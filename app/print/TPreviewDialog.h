#pragma once
// The print preview: the pages of a sheet over Qt's print preview, with page
// navigation, the page label, a Print button and the zoom list.

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPrintPreviewWidget;
class QPrinter;
class QToolButton;
class QPushButton;

namespace kv {

class TPreviewDialog : public QDialog {
  Q_OBJECT
public:
  /// paint draws the sheet on the printer it is given; print shows the
  /// printer dialog and prints (the Print button).
  TPreviewDialog(QPrinter &printer, std::function<void(QPrinter *)> paint, std::function<void()> print,
                 QWidget *parent = nullptr);

  QPrintPreviewWidget *preview() const { return Preview; }
  int currentPage() const;
  int pageCount() const;
  /// Lays the pages out now (they are otherwise made when the dialog is shown).
  void updatePreview();

private:
  void updateControls();
  void applyZoom();
  void goToPage(int page);

  QPrintPreviewWidget *Preview = nullptr;
  QToolButton *FirstPageBtn = nullptr;
  QToolButton *PrevPageBtn = nullptr;
  QToolButton *NextPageBtn = nullptr;
  QToolButton *LastPageBtn = nullptr;
  QLabel *PageLbl = nullptr;
  QPushButton *PrintBtn = nullptr;
  QPushButton *SavePdfBtn = nullptr;
  QComboBox *ZoomCB = nullptr;
  QString pageFormat_;
  std::function<void()> print_;
  bool zooming_ = false;
};

} // namespace kv
