#include "app/TExportCommands.h"

#include "app/TMainWnd.h"
#include "app/dialogs/TExportConstantDialog.h"
#include "app/dialogs/TExportTapeDialog.h"
#include "app/dialogs/TSelectTapeDialog.h"
#include "data/Constants.h"
#include "data/TDataSheet.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/VardaMultiLang.h"
#include "platform/WaitCursor.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileCluster.h"
#include "views/TCustomGraph.h"
#include "views/TDataGraph.h"
#include "views/TGraphCanvas.h"
#include "xls/SheetExport.h"

#include <QAction>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cmath>

namespace kv {

namespace {

bool hasExtension(const QString &fileName, const char *extension) {
  return QFileInfo(fileName).fileName().endsWith(QLatin1String(extension), Qt::CaseInsensitive);
}

void reportError(const QString &message) {
  TArrowCursor arrow;
  MessageDialog(message, mtError, {mbOK});
}

} // namespace

TExportCommands::TExportCommands(TMainWnd &window) : QObject(&window), window_(window) {
  const std::pair<const char *, void (TExportCommands::*)()> commands[] = {
      {"ExportTape", &TExportCommands::exportTape},
      {"ExportTable", &TExportCommands::exportTable},
      {"ExportGraph", &TExportCommands::exportGraph},
      {"ExportConstants", &TExportCommands::exportConstants}};
  for (const auto &entry : commands)
    if (QAction *action = window_.action(QString::fromLatin1(entry.first)))
      connect(action, &QAction::triggered, this, [this, command = entry.second] { run(command); });
}

void TExportCommands::run(void (TExportCommands::*command)()) {
  try {
    (this->*command)();
  } catch (const Exception &error) {
    reportError(error.message());
  } catch (const std::exception &error) {
    reportError(QString::fromLocal8Bit(error.what()));
  }
}

void TExportCommands::updateUI() {
  const bool data = window_.dataSheet().columnCount() > 1;
  for (const char *name : {"ExportTape", "ExportTable", "ExportGraph"})
    if (QAction *action = window_.action(QString::fromLatin1(name)))
      action->setEnabled(data);
  if (QAction *action = window_.action(QStringLiteral("ExportConstants")))
    action->setEnabled(window_.constants().count() > 0);
}

TFileDialogRequest TExportCommands::spreadsheetSaveRequest() const {
  TFileDialogRequest request;
  request.kind = TFileDialogKind::Save;
  request.filter = Translate(QStringLiteral("Excel files"), 18128) + QStringLiteral("|*.xls|") +
                   Translate(QStringLiteral("Tab separated text"), 19590) + QStringLiteral("|*.txt|") +
                   Translate(QStringLiteral("Excel workbook"), 19591) + QStringLiteral("|*.xlsx");
  request.defaultExt = QStringLiteral("xls");
  request.initialDir = window_.settings().measurementFolder;
  request.overwritePrompt = true;
  return request;
}

TFileDialogRequest TExportCommands::graphSaveRequest() const {
  TFileDialogRequest request;
  request.kind = TFileDialogKind::Save;
  request.filter = Translate(QStringLiteral("Metafiles"), 18129) + QStringLiteral("|*.emf|") +
                   Translate(QStringLiteral("Bitmaps"), 18130) + QStringLiteral("|*.bmp|") +
                   Translate(QStringLiteral("PNG pictures"), 19592) + QStringLiteral("|*.png|") +
                   Translate(QStringLiteral("SVG drawings"), 19593) + QStringLiteral("|*.svg");
  request.defaultExt = QStringLiteral("emf");
  request.initialDir = window_.settings().measurementFolder;
  request.overwritePrompt = true;
  return request;
}

// ---------------------------------------------------------------------------
// Raw data from a tape

void TExportCommands::exportTape() {
  TLogFileCluster &cluster = window_.cluster();
  if (cluster.count() == 0)
    return;
  int index = 0;
  if (cluster.count() > 1) {
    const std::optional<QString> title = SelectTape(cluster, &window_);
    if (!title)
      return;
    index = -1;
    for (int i = 0; i < cluster.count() && index < 0; ++i)
      if (cluster.title(i) == *title)
        index = i;
    if (index < 0)
      return;
  }
  const TLogFile *tape = cluster.tape(index);
  const QString path = tape->fullName();
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    reportError(Format(Translate(QStringLiteral("\"%s\" is not a real tape. You can replace it in the same "
                                                "dialog as you edit the curve's properties."),
                                 18145),
                       {cluster.title(index)}));
    return;
  }
  TExportTapeDialog dialog(path, &window_);
  dialog.OnBrowse = [this](const QString &current) -> std::optional<QString> {
    TFileDialogRequest request = spreadsheetSaveRequest();
    request.fileName = current;
    const TFileDialogResult result = uiService().fileDialog(request);
    if (!result.accepted || result.fileName().isEmpty())
      return std::nullopt;
    return result.fileName();
  };
  if (dialog.exec() == QDialog::Accepted)
    dialog.exportData();
}

// ---------------------------------------------------------------------------
// Values in the table view

TTableFormat TExportCommands::tableFormat(const QString &fileName, int filterIndex) {
  if (hasExtension(fileName, ".xls"))
    return TTableFormat::Xls;
  if (hasExtension(fileName, ".xlsx"))
    return TTableFormat::Xlsx;
  if (hasExtension(fileName, ".txt"))
    return TTableFormat::Text;
  switch (filterIndex) {
  case 2:
    return TTableFormat::Text;
  case 3:
    return TTableFormat::Xlsx;
  default:
    return TTableFormat::Xls;
  }
}

void TExportCommands::writeTable(const TDataSheet &sheet, const QString &fileName, TTableFormat format) {
  switch (format) {
  case TTableFormat::Xls:
    ExportDataSheetToXLS(sheet, fileName);
    break;
  case TTableFormat::Xlsx:
    ExportDataSheetToXLSX(sheet, fileName);
    break;
  case TTableFormat::Text:
    ExportDataSheetToText(sheet, fileName);
    break;
  }
}

void TExportCommands::exportTable() {
  const TFileDialogResult result = uiService().fileDialog(spreadsheetSaveRequest());
  if (!result.accepted || result.fileName().isEmpty())
    return;
  TWaitCursor wait;
  writeTable(window_.dataSheet(), result.fileName(), tableFormat(result.fileName(), result.filterIndex));
}

// ---------------------------------------------------------------------------
// The graph as a picture

TPictureFormat TExportCommands::pictureFormat(const QString &fileName) {
  if (hasExtension(fileName, ".emf"))
    return TPictureFormat::Metafile;
  if (hasExtension(fileName, ".png"))
    return TPictureFormat::Png;
  if (hasExtension(fileName, ".svg"))
    return TPictureFormat::Svg;
  return TPictureFormat::Bitmap;
}

QSize TExportCommands::pictureSize() {
  const double ratio = static_cast<double>(graphpage::kWidth) / graphpage::kHeight;
  return QSize(kPictureWidth, static_cast<int>(std::nearbyint(kPictureWidth / ratio)));
}

void TExportCommands::writeGraph(TCustomGraph &graph, const QString &fileName) {
  const QSize size = pictureSize();
  const auto cannotCreate = [&fileName] {
    return EFCreateError(QStringLiteral("Cannot create file \"%1\".").arg(fileName));
  };
  switch (pictureFormat(fileName)) {
  case TPictureFormat::Metafile:
    graph.asMetafile(false).saveToFile(fileName);
    break;
  case TPictureFormat::Bitmap:
    if (!graph.asBitmap(size.width(), size.height(), false).save(fileName, "BMP"))
      throw cannotCreate();
    break;
  case TPictureFormat::Png:
    if (!graph.asBitmap(size.width(), size.height(), false).save(fileName, "PNG"))
      throw cannotCreate();
    break;
  case TPictureFormat::Svg: {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
      throw cannotCreate();
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    // The size is written in millimetres; at 90 dots per inch, the unit
    // SVG readers take for them, it reads back as the bitmap's pixels.
    generator.setResolution(90);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QStringLiteral("Graph"));
    {
      QPainter painter(&generator);
      graph.paintPicture(painter, QRectF(QPointF(0, 0), QSizeF(size)), false);
    }
    if (file.error() != QFileDevice::NoError)
      throw EWriteError(QStringLiteral("Error writing file \"%1\". %2").arg(fileName, file.errorString()));
    break;
  }
  }
}

void TExportCommands::exportGraph() {
  const TFileDialogResult result = uiService().fileDialog(graphSaveRequest());
  if (!result.accepted || result.fileName().isEmpty())
    return;
  TWaitCursor wait;
  writeGraph(*window_.graph(), result.fileName());
}

// ---------------------------------------------------------------------------
// Constants

void TExportCommands::exportConstants() {
  TExportConstantDialog dialog(window_.constants(), &window_);
  dialog.exec();
}

} // namespace kv
