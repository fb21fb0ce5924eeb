#include "views/TXLGrid.h"

#include "platform/Format.h"
#include "xls/TXLSheet.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <array>

namespace kv {

namespace {

/// Text widths summed from the advances of single characters: the widths of
/// tens of thousands of cells are found without shaping each text.
class CharWidths {
public:
  explicit CharWidths(const QFontMetrics &metrics) : metrics_(metrics) {
    for (char16_t c = 0; c < ascii_.size(); ++c)
      ascii_[c] = metrics.horizontalAdvance(QChar(c));
  }
  int width(const QString &text) {
    int sum = 0;
    for (const QChar c : text) {
      if (c.unicode() < ascii_.size()) {
        sum += ascii_[c.unicode()];
      } else {
        auto it = other_.find(c);
        if (it == other_.end())
          it = other_.insert(c, metrics_.horizontalAdvance(c));
        sum += *it;
      }
    }
    return sum;
  }

private:
  const QFontMetrics &metrics_;
  std::array<int, 128> ascii_{};
  QHash<QChar, int> other_;
};

} // namespace

TXLGrid::TXLGrid(QWidget *parent) : TCustomGrid(parent) {
  setObjectName(QStringLiteral("XLGrid"));
  setOptions(options() | goColSizing);
  layOut();
}

TXLGrid::~TXLGrid() = default;

void TXLGrid::setXLSheet(std::shared_ptr<TXLSheet> sheet) {
  sheet_ = std::move(sheet);
  layOut();
}

void TXLGrid::setXLSheetOf(const TXLGrid &other) {
  sheet_ = other.sheet_;
  std::vector<int> widths;
  for (int col = 0; col < other.colCount(); ++col)
    widths.push_back(other.colWidth(col));
  layOut(&widths);
}

QString TXLGrid::columnLetter(int sheetColumn) {
  return QString(QChar(static_cast<char16_t>(u'A' + sheetColumn)));
}

QString TXLGrid::cellText(int col, int row) const {
  if (row == 0)
    return col == 0 ? QString() : columnLetter(col - 1);
  if (col == 0)
    return QString::number(row);
  if (!sheet_)
    return {};
  const int c = col - 1;
  const int r = row - 1;
  switch (sheet_->kind(c, r)) {
  case TXLSheet::ckText:
  case TXLSheet::ckFormula:
    return sheet_->text(c, r);
  case TXLSheet::ckDateTime:
    return DateTimeToStr(sheet_->value(c, r));
  case TXLSheet::ckNumber:
    return Format(QStringLiteral("%.5g"), {sheet_->value(c, r)});
  case TXLSheet::ckBoolean:
    return sheet_->boolean(c, r) ? QStringLiteral("True") : QStringLiteral("False");
  default:
    return {};
  }
}

void TXLGrid::layOut(const std::vector<int> *widths) {
  const int columns = sheet_ ? sheet_->colCount() : 0;
  const int rows = sheet_ ? sheet_->rowCount() : 0;
  const QFontMetrics metrics(font());
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics boldMetrics(bold);
  setColCount(columns + 1);
  setRowCount(rows + 1);
  setFixedCols(1);
  setFixedRows(1);
  setDefaultRowHeight(metrics.boundingRect(QStringLiteral("Wg")).height() + 4);
  if (widths && static_cast<int>(widths->size()) == colCount()) {
    for (int col = 0; col < colCount(); ++col)
      setColWidth(col, (*widths)[static_cast<std::size_t>(col)]);
  } else {
    setColWidth(0, boldMetrics.horizontalAdvance(QString::number(rows)) + 12);
    CharWidths charWidths(metrics);
    for (int col = 1; col <= columns; ++col) {
      int widest = boldMetrics.horizontalAdvance(columnLetter(col - 1));
      for (int row = 1; row <= rows; ++row)
        widest = std::max(widest, charWidths.width(cellText(col, row)));
      setColWidth(col, widest + 8);
    }
  }
  viewport()->update();
}

void TXLGrid::drawCell(QPainter &painter, int col, int row, const QRect &rect, int state) {
  const QString text = cellText(col, row);
  if (state & gdFixed) {
    painter.fillRect(rect, palette().button());
    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(palette().buttonText().color());
    painter.drawText(rect, Qt::AlignCenter, text);
    return;
  }
  const bool selected = state & gdSelected;
  painter.fillRect(rect, selected ? palette().highlight() : palette().base());
  painter.setPen(selected ? palette().highlightedText().color() : palette().text().color());
  const bool number = sheet_ && sheet_->kind(col - 1, row - 1) == TXLSheet::ckNumber;
  painter.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft),
                   text);
}

void TXLGrid::changeEvent(QEvent *event) {
  TCustomGrid::changeEvent(event);
  if (event->type() == QEvent::FontChange)
    layOut();
}

} // namespace kv
