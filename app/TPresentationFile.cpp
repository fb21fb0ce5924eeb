/*
 * Loads and saves presentation files for the main window, working directly on its private fields
 * as a friend class. read checks the file type and then reads, in order, the tape cluster, the
 * data sheet, the graph data, and further sections gated by the stored version. It then links tape
 * columns to tapes, drops tapes no column uses, rebinds workbook columns and resizes the time
 * column. write emits the same sections in the same order, so the two must change together.
 * translatePath maps workbook paths to and from a "kvxl:" form relative to the measurement folder.
 */
#include "app/TPresentationFile.h"
#include "app/print/TReportPager.h"

#include "app/TMainWnd.h"
#include "data/Constants.h"
#include "data/TDataSheet.h"
#include "data/TLoggedValues.h"
#include "data/TTimeValues.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/UiService.h"
#include "platform/VardaMultiLang.h"
#include "platform/Version.h"
#include "platform/WaitCursor.h"
#include "tape/LongNameFile.h"
#include "tape/TLogFile.h"
#include "tape/TLogFileCluster.h"
#include "views/TDataGraph.h"
#include "xls/TXLSheetCollection.h"
#include "xls/TXLValues.h"

#include <QFileInfo>
#include <QTabWidget>

#include <cmath>
#include <utility>
#include <vector>

namespace kv {

namespace {

/// Removes the handler on every way out of a scope.
template <class T> class ScopedHandler {
public:
  // The handler is stored in the slot for the guard's lifetime and cleared in the destructor, so a
  // read that throws leaves no prompt installed on the cluster or constants.
  ScopedHandler(T &slot, T handler) : slot_(slot) { slot_ = std::move(handler); }
  ~ScopedHandler() { slot_ = nullptr; }
  ScopedHandler(const ScopedHandler &) = delete;
  ScopedHandler &operator=(const ScopedHandler &) = delete;

private:
  T &slot_;
};

/// The imported columns of a sheet.
std::vector<TXLValues *> importedColumns(TDataSheet &sheet) {
  std::vector<TXLValues *> columns;
  // Column 0 is skipped; only columns whose dynamic type is TXLValues are collected.
  for (int i = 1; i < sheet.columnCount(); ++i)
    if (auto *column = dynamic_cast<TXLValues *>(sheet.column(i)))
      columns.push_back(column);
  return columns;
}

} // namespace

void TPresentationFile::read(const QString &fileName) {
  TMainWnd &w = window_;
  // The path is set before anything is read so that translatePath can look beside the presentation
  // while loading.
  w.presentationPath_ = fileName;
  w.setWindowTitle(QString::fromLatin1(kProductName));
  TLongNameReader reader(fileName);
  if (reader.headerValue(hfFileType) != fileTypeId(kPresentationFileType))
    throw EFileFormatError(QStringLiteral("File not recognized. It may be corrupt."));
  // The stored version gates the later sections: 2 adds the page index, 3 the constants, 4 the
  // margins, orientation and title.
  const int version = reader.readInteger();
  TLogFileCluster &cluster = w.cluster();
  {
    // This prompt is active only while the cluster reads; a missing tape with an empty path raises
    // no message.
    ScopedHandler<TLogFileCluster::TTapeMissingEvent> missing(cluster.OnTapeMissing, [](TLogFileCluster &,
                                                                                        const QString &path) {
      if (path.isEmpty())
        return;
      TArrowCursor arrow;
      MessageDialog(Format(Translate(QStringLiteral("The tape \"%s\" cannot be found. You can replace it "
                                                    "in the same dialog as you edit the curve's properties."),
                                     18144),
                           {path}),
                    mtError, {mbOK});
    });
    cluster.read(reader);
  }
  TDataSheet &sheet = w.dataSheet();
  sheet.read(reader);
  w.graph()->readData(reader);
  // An index outside the tab range leaves the current page unchanged.
  if (version >= 2) {
    const int page = reader.readInteger();
    if (page >= 0 && page < w.pageControl()->count()) {
      // pageGuard_ is true only for the duration of this change of page made by the reader.
      w.pageGuard_ = true;
      w.pageControl()->setCurrentIndex(page);
      w.pageGuard_ = false;
    }
  }
  if (version >= 3) {
    TConstantList &constants = w.constants();
    ScopedHandler<TModifyConstantEvent> differs(
        constants.OnModifyConstant, [](TConstantList &, const QString &name, const QString &unit,
                                       float current, float newValue, bool &allowChange) {
          const QString text = Format(
              Translate(QStringLiteral("There constant \"%s\" had a different value when this presentation "
                                       "were saved. Do you want to change \"%s\" to the new value?"),
                        0) +
                  QStringLiteral("\r\n\r\n") + Translate(QStringLiteral("Current value"), 0) +
                  QStringLiteral(": %.5g %s\r\n") + Translate(QStringLiteral("New value"), 0) +
                  QStringLiteral(": %.5g %s"),
              {name, name, static_cast<double>(current), unit, static_cast<double>(newValue), unit});
          TArrowCursor arrow;
          // allowChange becomes true only when the user answers Yes, so No keeps the current
          // constant value.
          allowChange = MessageDialog(text, mtConfirmation, {mbYes, mbNo}) == mrYes;
        });
    // Constants from the file are both added when new and updated when present, each update
    // passing through the prompt above.
    constants.readContent(reader, crmAddNew | crmUpdate);
  }
  if (version >= 4) {
    const int left = reader.readInteger();
    const int top = reader.readInteger();
    const int right = reader.readInteger();
    const int bottom = reader.readInteger();
    // Margins that leave no room for a page are brought back into it.
    w.pageMargins_ = limitMargins(QMargins(left, top, right, bottom));
    const int orientation = reader.readInteger();
    // The orientation is always read to keep the stream in step, but it is applied only when a
    // printer exists.
    if (printerInstalled())
      w.printerOrientation_ = orientation == 0 ? 0 : 1;
    w.customTitle_ = reader.readString();
    w.titleKind_ = reader.readInteger();
  }
  // Binding must come before dropping, or every tape would look unused and be removed.
  bindTapeColumns();
  dropUnusedTapes();
  rebindImportedColumns();
  TTimeValues *time = sheet.timeColumn();
  if (time->interval() > 0) {
    // Example: start 0, end 10, interval 0.5 gives 20 rows; a negative count or one above kMaxRows
    // leaves the size as read.
    const double rows = std::nearbyint((time->endTime() - time->startTime()) / time->interval());
    if (rows >= 0 && rows <= TDataSheet::kMaxRows)
      time->setSize(static_cast<int>(rows));
  }
  sheet.recalculate();
  sheet.notifySheetChanged();
  w.updateUI();
}

void TPresentationFile::bindTapeColumns() {
  TDataSheet &sheet = window_.dataSheet();
  TLogFileCluster &cluster = window_.cluster();
  for (int i = 1; i < sheet.columnCount(); ++i) {
    auto *column = dynamic_cast<TLoggedValues *>(sheet.column(i));
    // Columns that already have a tape are left alone; an index outside the cluster binds nullptr.
    if (!column || column->dataFile())
      continue;
    const int index = column->tapeIndex();
    column->setDataFile(index >= 0 && index < cluster.count() ? cluster.tape(index) : nullptr);
  }
}

void TPresentationFile::rebindImportedColumns() {
  TDataSheet &sheet = window_.dataSheet();
  // Paths are turned back into full names before the sheets are rebound, so rebinding sees real
  // file locations.
  for (TXLValues *column : importedColumns(sheet))
    translatePath(TLogFileCluster::tpLoading, column->FileName);
  // A missing or damaged workbook must not stop the presentation: the
  // message names it, and its column stays empty until the file is back.
  const QStringList errors = sheets_.rebind(sheet);
  // Each failure gets its own error box, and the presentation still opens.
  for (const QString &message : errors) {
    TArrowCursor arrow;
    MessageDialog(message, mtError, {mbOK});
  }
}

bool TPresentationFile::dropUnusedTapes() {
  TDataSheet &sheet = window_.dataSheet();
  TLogFileCluster &cluster = window_.cluster();
  bool dropped = false;
  // Walks from last to first so removing a tape does not shift the indices still to visit.
  for (int t = cluster.count() - 1; t >= 0; --t) {
    TLogFile *tape = cluster.tape(t);
    bool used = false;
    // The inner loop stops at the first tape column that uses this tape.
    for (int i = 1; i < sheet.columnCount() && !used; ++i)
      if (auto *column = dynamic_cast<TLoggedValues *>(sheet.column(i)))
        used = column->dataFile() == tape;
    if (!used) {
      cluster.removeTape(tape);
      dropped = true;
    }
  }
  return dropped;
}

void TPresentationFile::write(const QString &fileName) {
  TMainWnd &w = window_;
  TDataSheet &sheet = w.dataSheet();
  // Unused tapes are dropped before writing, and the sheet is recalculated only when something was
  // removed.
  if (dropUnusedTapes()) {
    sheet.recalculate();
    sheet.notifySheetChanged();
  }
  // Workbooks are stored with the same path translation as tapes; the columns
  // keep their full names in memory.
  struct SavedNames {
    std::vector<std::pair<TXLValues *, QString>> names;
    // The destructor restores the full names on every way out, including when writing throws.
    ~SavedNames() {
      for (auto &[column, name] : names)
        column->FileName = name;
    }
  } saved;
  for (TXLValues *column : importedColumns(sheet)) {
    saved.names.emplace_back(column, column->FileName);
    translatePath(TLogFileCluster::tpSaving, column->FileName);
  }
  TLongNameWriter writer(fileName);
  writer.setHeaderValue(hfFileType, fileTypeId(kPresentationFileType));
  writer.setHeaderName(QFileInfo(fileName).completeBaseName());
  writer.setHeaderValue(hfReserved, 0);
  writer.setHeaderValue(hfMajor, kFileVersionMajor);
  writer.setHeaderValue(hfMinor, kFileVersionMinor);
  writer.setHeaderValue(hfBuild, kFileVersionRelease);
  writer.writeHeader();
  // The sections below follow the order read expects; a new section needs a higher version and a
  // matching gate in read.
  writer.writeInteger(kPresentationVersion);
  w.cluster().write(writer);
  sheet.write(writer);
  w.graph()->writeData(writer);
  writer.writeInteger(w.pageControl()->currentIndex());
  w.constants().writeContent(writer);
  writer.writeInteger(w.pageMargins_.left());
  writer.writeInteger(w.pageMargins_.top());
  writer.writeInteger(w.pageMargins_.right());
  writer.writeInteger(w.pageMargins_.bottom());
  // Without a printer, landscape (1) is written whatever the window holds.
  writer.writeInteger(printerInstalled() ? w.printerOrientation_ : 1);
  writer.writeString(w.customTitle_);
  writer.writeInteger(w.titleKind_);
  writer.close();
}

void TPresentationFile::translatePath(int direction, QString &path) const {
  const QString folder = window_.settings().measurementFolder;
  if (direction == TLogFileCluster::tpSaving) {
    // Nothing is shortened when no measurement folder is set.
    if (folder.isEmpty())
      return;
    const QString prefix = withoutTrailingDelimiter(folder) + QLatin1Char('/');
    // Example: folder "/m" and path "/m/a/b.xls" give "kvxl:a/b.xls"; the prefix test is
    // case-sensitive, and other paths stay full.
    if (path.startsWith(prefix, Qt::CaseSensitive))
      path = QStringLiteral("kvxl:") + path.mid(prefix.size());
    return;
  }
  if (direction != TLogFileCluster::tpLoading)
    return;
  // The prefix is matched without regard to case, and mid(5) drops its five characters.
  if (path.startsWith(QLatin1String("kvxl:"), Qt::CaseInsensitive) && !folder.isEmpty())
    path = withoutTrailingDelimiter(folder) + QLatin1Char('/') + path.mid(5);
  const QString presentationPath = window_.presentationPath();
  // When the path still names no file, the last path segment is tried beside the presentation; for
  // example "C:\data\x.xls" becomes "<presentation folder>/x.xls" if that file exists.
  if (!path.isEmpty() && !QFileInfo(path).isFile() && !presentationPath.isEmpty()) {
    // A file that travelled with the presentation lies next to it.
    QString name = path;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // This covers an untranslated "kvxl:" name with no slash, which happens when the folder is
    // empty.
    if (name.startsWith(QLatin1String("kvxl:"), Qt::CaseInsensitive))
      name = name.mid(5);
    const QString beside = QFileInfo(presentationPath).absolutePath() + QLatin1Char('/') + name;
    if (!name.isEmpty() && QFileInfo(beside).isFile())
      path = beside;
  }
}

} // namespace kv
