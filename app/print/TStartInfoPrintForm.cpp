#include "app/print/TStartInfoPrintForm.h"

#include "app/print/TQtPrintDialog.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "platform/Version.h"
#include "platform/WaitCursor.h"

#include <QPainter>
#include <QPrinter>

#include <cmath>

namespace kv {

TStartInfoPrintForm::TStartInfoPrintForm(const TLoggerInfo &logger, const TStartInfo &start)
    : logger_(logger), start_(start) {}

QString TStartInfoPrintForm::durationText(TDateTime duration, bool withDays) {
  const double days = std::floor(duration);
  const QString time = FormatDateTime(QStringLiteral("hh:nn:ss"), duration - days);
  if (withDays && duration > 1.0)
    return Format(QStringLiteral("%dd  %s"), {static_cast<int>(days), time});
  return time;
}

QString TStartInfoPrintForm::startTimeText() const {
  if (start_.StartTime > 0)
    return FormatDateTime(QStringLiteral("ddddd tt"), start_.StartTime);
  return QStringLiteral("Button");
}

QString TStartInfoPrintForm::stopTimeText() const {
  if (start_.StopTime > 0) {
    if (start_.StartTime > 0)
      return FormatDateTime(QStringLiteral("ddddd tt"), start_.StopTime);
    return QStringLiteral("+ ") + durationText(start_.StopTime, true);
  }
  return QStringLiteral("?");
}

QString TStartInfoPrintForm::intervalText() const {
  if (start_.Interval != 0)
    return durationText(start_.Interval, false);
  return Translate(QStringLiteral("Eventlogging"), 0);
}

QStringList TStartInfoPrintForm::lines() const {
  return {Translate(QStringLiteral("Measurement Title:"), 18991),
          logger_.Title.text(),
          Translate(QStringLiteral("Logger type:"), 18992),
          logger_.Name.text(),
          Translate(QStringLiteral("Type No.:"), 18993),
          logger_.Article.text(),
          Translate(QStringLiteral("Serial No.:"), 18994),
          logger_.SerialNumber.text(),
          Translate(QStringLiteral("Log start time:"), 18995),
          startTimeText(),
          Translate(QStringLiteral("Log interval:"), 18996),
          intervalText(),
          Translate(QStringLiteral("Estimated stop time:"), 18997),
          stopTimeText()};
}

void TStartInfoPrintForm::print(QPrinter &printer) {
  TReportSetup setup;
  setup.title = Translate(QStringLiteral("Start information"), 18990);
  setup.footer = QString::fromLatin1(kProductName);
  setup.footerKind = TReportSetup::fkProductLeftDateRight;
  setup.orientation = 0;
  TReportPager pager(printer, setup);
  QPainter &p = pager.painter();
  const double mm = pager.pixelsPerMm();
  const QRectF body = pager.body();
  const QFont plain = TReportPager::font(QStringLiteral("Arial"), 10);
  const double line = QFontMetricsF(plain, &printer).height() * 1.6;
  const QStringList texts = lines();
  const double valueX = body.left() + 40 * mm;
  const double secondX = body.left() + body.width() / 2;
  const double secondValueX = secondX + 40 * mm;
  p.setPen(QPen(Qt::black, 0));
  // First column: the logger; the title bold italic, the type bold.
  for (int i = 0; i < 4; ++i) {
    const double y = body.top() + 4 * mm + i * line;
    p.setFont(plain);
    p.drawText(QPointF(body.left(), y), texts[2 * i]);
    QFont value = plain;
    value.setBold(i <= 1);
    value.setItalic(i == 0);
    p.setFont(value);
    p.drawText(QPointF(valueX, y), texts[2 * i + 1]);
  }
  // Second column: start, interval, estimated stop.
  p.setFont(plain);
  for (int i = 4; i < 7; ++i) {
    const double y = body.top() + 4 * mm + (i - 4) * line;
    p.drawText(QPointF(secondX, y), texts[2 * i]);
    p.drawText(QPointF(secondValueX, y), texts[2 * i + 1]);
  }
  const double commentTop = body.top() + 4 * mm + 5 * line;
  p.drawText(QPointF(body.left(), commentTop), Translate(QStringLiteral("Comment"), 18999));
  const QRectF comment(body.left(), commentTop + 2 * mm, body.width(), 60 * mm);
  p.drawRect(comment);
  const double signatureY = comment.bottom() + 20 * mm;
  p.drawText(QPointF(body.left(), signatureY), Translate(QStringLiteral("Signature"), 18998));
  p.drawLine(QPointF(valueX, signatureY), QPointF(valueX + 80 * mm, signatureY));
  pager.finish();
}

bool PrintStartInfo(const TLoggerInfo &logger, const TStartInfo &start) {
  installQtPrintDialog();
  TWaitCursor wait;
  TStartInfoPrintForm form(logger, start);
  TPrintDialogRequest request;
  request.printers = installedPrinters();
  request.printer = request.printers.value(0);
  request.allowPageRange = false;
  const TPrintDialogResult chosen = uiService().printDialog(request);
  if (!chosen.accepted)
    return false;
  try {
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, 0, &chosen);
    form.print(printer);
    return true;
  } catch (const Exception &error) {
    MessageDialog(error.message(), mtError, {mbOK});
  } catch (const std::exception &error) {
    MessageDialog(QString::fromLocal8Bit(error.what()), mtError, {mbOK});
  }
  return false;
}

} // namespace kv
