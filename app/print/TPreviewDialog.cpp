/*
 * Wraps QPrintPreviewWidget in a maximised dialog with its own toolbar. The widget calls the given
 * paint function whenever it needs the pages. Each previewChanged signal reapplies the chosen zoom
 * and refreshes the page label and navigation buttons. Navigation, the zoom list and the Print
 * button all act on this one widget, and printing itself is left to the print callback.
 */
#include "app/print/TPreviewDialog.h"

#include "app/dialogs/DialogHelpers.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

// Makes an auto-raised tool button with an icon from the parent's style and a translated tooltip.
QToolButton *navigationButton(QWidget *parent, const char *name, const QString &hint, int hintNumber,
                              QStyle::StandardPixmap icon) {
  auto *button = tagged(new QToolButton(parent), name, 0);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setToolTip(Translate(hint, hintNumber));
  button->setAutoRaise(true);
  return button;
}

} // namespace

TPreviewDialog::TPreviewDialog(QPrinter &printer, std::function<void(QPrinter *)> paint,
                               std::function<void()> print, QWidget *parent)
    : QDialog(parent), print_(std::move(print)) {
  setObjectName(QStringLiteral("PreviewDialog"));
  setTag(this, 18560);
  setWindowTitle(QStringLiteral("Print preview"));
  setWindowState(windowState() | Qt::WindowMaximized);

  // The preview widget keeps a pointer to the caller's printer, so that printer must outlive the
  // dialog.
  Preview = tagged(new QPrintPreviewWidget(&printer, this), "Preview", 0);
  // paint is copied into the lambda, so it stays callable for as long as the connection lives.
  connect(Preview, &QPrintPreviewWidget::paintRequested, this, [paint](QPrinter *p) { paint(p); });
  connect(Preview, &QPrintPreviewWidget::previewChanged, this, [this] {
    applyZoom();
    updateControls();
  });

  FirstPageBtn = navigationButton(this, "FirstPageBtn", QStringLiteral("First page"), 18565,
                                  QStyle::SP_MediaSkipBackward);
  PrevPageBtn = navigationButton(this, "PrevPageBtn", QStringLiteral("Previous page"), 18566,
                                 QStyle::SP_MediaSeekBackward);
  NextPageBtn =
      navigationButton(this, "NextPageBtn", QStringLiteral("Next page"), 18567, QStyle::SP_MediaSeekForward);
  LastPageBtn =
      navigationButton(this, "LastPageBtn", QStringLiteral("Last page"), 18568, QStyle::SP_MediaSkipForward);
  // The translated format is fetched once and filled with the current page and count in
  // updateControls.
  pageFormat_ = Translate(QStringLiteral("page %d of %d"), 18564);
  PageLbl = makeLabel(this, "PageLbl", QString(), 0);
  PrintBtn = makeButton(this, "PrintBtn", QStringLiteral("Print"), 18569);
  SavePdfBtn = makeButton(this, "SavePdfBtn", QStringLiteral("PDF"), 0);
  // The PDF button is laid out but hidden and has no connection here.
  SavePdfBtn->setVisible(false);
  ZoomCB = tagged(new QComboBox(this), "ZoomCB", 0);
  // The first two items are fit modes. Each later item is a percentage text whose trailing % sign
  // applyZoom strips, so new items must keep that form.
  ZoomCB->addItems({Translate(QStringLiteral("Fit to page"), 18562),
                    Translate(QStringLiteral("Fit to width"), 18561), QStringLiteral("200%"),
                    QStringLiteral("150%"), QStringLiteral("100%"), QStringLiteral("75%"),
                    QStringLiteral("50%"), QStringLiteral("25%")});
  ZoomCB->setCurrentIndex(0);

  connect(FirstPageBtn, &QToolButton::clicked, this, [this] { goToPage(1); });
  // Targets out of range, such as page 0 from Previous on page 1, are ignored by goToPage.
  connect(PrevPageBtn, &QToolButton::clicked, this, [this] { goToPage(currentPage() - 1); });
  connect(NextPageBtn, &QToolButton::clicked, this, [this] { goToPage(currentPage() + 1); });
  connect(LastPageBtn, &QToolButton::clicked, this, [this] { goToPage(pageCount()); });
  connect(ZoomCB, &QComboBox::currentIndexChanged, this, [this] { applyZoom(); });
  connect(PrintBtn, &QPushButton::clicked, this, [this] {
    if (print_)
      print_();
  });

  auto *tools = new QHBoxLayout;
  tools->addWidget(FirstPageBtn);
  tools->addWidget(PrevPageBtn);
  tools->addWidget(NextPageBtn);
  tools->addWidget(LastPageBtn);
  tools->addSpacing(8);
  tools->addWidget(PageLbl);
  tools->addSpacing(8);
  tools->addWidget(PrintBtn);
  tools->addWidget(SavePdfBtn);
  tools->addWidget(ZoomCB);
  tools->addStretch(1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addLayout(tools);
  layout->addWidget(Preview, 1);
  TranslateComponent(this);
  resize(900, 700);
}

int TPreviewDialog::currentPage() const {
  return Preview->currentPage();
}

int TPreviewDialog::pageCount() const {
  return Preview->pageCount();
}

void TPreviewDialog::updatePreview() {
  Preview->updatePreview();
}

void TPreviewDialog::goToPage(int page) {
  // Pages are numbered from 1. A request outside 1 to pageCount does nothing, and so does any
  // request on an empty preview.
  if (page < 1 || page > pageCount())
    return;
  Preview->setCurrentPage(page);
  updateControls();
  applyZoom();
}

void TPreviewDialog::updateControls() {
  const int page = currentPage();
  const int count = pageCount();
  // Example: on page 2 of 5 all four buttons are enabled; on page 1 of 1 all four are disabled.
  PageLbl->setText(Format(pageFormat_, {page, count}));
  FirstPageBtn->setEnabled(page > 1);
  PrevPageBtn->setEnabled(page > 1);
  NextPageBtn->setEnabled(page < count);
  LastPageBtn->setEnabled(page < count);
}

void TPreviewDialog::applyZoom() {
  // Zooming announces a changed preview, which zooms again.
  if (zooming_)
    return;
  // The flag is cleared only after the zoom call returns, so a previewChanged emitted inside it
  // reaches applyZoom and returns at once.
  zooming_ = true;
  switch (ZoomCB->currentIndex()) {
  case 0:
    Preview->fitInView();
    break;
  case 1:
    Preview->fitToWidth();
    break;
  default: {
    // Example: "150%" is chopped to "150" and gives a zoom factor of 1.5.
    const double percent = ZoomCB->currentText().chopped(1).toDouble();
    Preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    Preview->setZoomFactor(percent / 100.0);
    break;
  }
  }
  zooming_ = false;
}

} // namespace kv
