// File-exchange benchmark, two ratios measured in one run from interleaved
// rounds (medians, wall clock and thread CPU time):
// - "Values in Table View" of a sheet of 87,000 rows by 8 columns written as
//   an Office Open XML workbook, against the BIFF5 writer on the same sheet
//   (goal: at most 1.5);
// - the import wizard loading a 65,536-row workbook up to its first painted
//   grid, against the reader alone (goal: at most 1.3).
#include "app/dialogs/TViewXLSheetDialog.h"
#include "bench/BenchSupport.h"
#include "bench/BenchTiming.h"
#include "data/TDataSheet.h"
#include "data/TDataValues.h"
#include "data/TTimeValues.h"
#include "platform/DateTime.h"
#include "views/TXLGrid.h"
#include "xls/SheetExport.h"
#include "xls/TXLSheet.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kTableRows = 87000;
constexpr int kTableColumns = 8;
constexpr int kWorkbookRows = 65536;
constexpr int kRounds = 7;

// A BIFF8 record stream of one worksheet: a date-time and a number a row.
void put16(QByteArray &out, unsigned value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>(value >> 8 & 0xFF));
}

void record(QByteArray &out, unsigned id, const QByteArray &data) {
  put16(out, id);
  put16(out, static_cast<unsigned>(data.size()));
  out.append(data);
}

QByteArray bof(unsigned type) {
  QByteArray data;
  put16(data, 0x0600);
  put16(data, type);
  data.append(12, '\0');
  return data;
}

QByteArray xf(unsigned format) {
  QByteArray data;
  put16(data, 0);
  put16(data, format);
  data.append(16, '\0');
  return data;
}

QByteArray number(unsigned row, unsigned col, unsigned xfIndex, double value) {
  QByteArray data;
  put16(data, row);
  put16(data, col);
  put16(data, xfIndex);
  char bytes[8];
  std::memcpy(bytes, &value, 8);
  data.append(bytes, 8);
  return data;
}

void writeWorkbook(const QString &fileName) {
  QByteArray out;
  record(out, 0x0809, bof(0x0005));
  record(out, 0x00E0, xf(0));
  record(out, 0x00E0, xf(22)); // the built-in date and time format
  record(out, 0x000A, {});
  record(out, 0x0809, bof(0x0010));
  const double start = kv::encodeDate(2020, 1, 1);
  for (unsigned r = 0; r < kWorkbookRows; ++r) {
    record(out, 0x0203, number(r, 0, 1, start + r / 1440.0));
    record(out, 0x0203, number(r, 1, 0, 20.0 + (r % 1000) * 0.01));
  }
  record(out, 0x000A, {});
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size())
    std::abort();
}

struct Pair {
  std::vector<double> wall[2];
  std::vector<double> cpu[2];
  void add(int which, const kvbench::Times &t) {
    wall[which].push_back(t.wall);
    cpu[which].push_back(t.cpu);
  }
  void print(const char *what, const char *base, const char *measured, double goal) const {
    const double wallBase = kvbench::median(wall[0]);
    const double wallMeasured = kvbench::median(wall[1]);
    const double cpuBase = kvbench::median(cpu[0]);
    const double cpuMeasured = kvbench::median(cpu[1]);
    std::printf("%s\n  %s: %.1f ms wall, %.1f ms CPU\n  %s: %.1f ms wall, %.1f ms CPU\n"
                "  ratio %.2f wall, %.2f CPU (goal <= %.1f; medians of %d interleaved rounds)\n",
                what, base, wallBase * 1e3, cpuBase * 1e3, measured, wallMeasured * 1e3, cpuMeasured * 1e3,
                wallMeasured / wallBase, cpuMeasured / cpuBase, goal, kRounds);
  }
};

} // namespace

int main(int argc, char **argv) {
  if (!getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QTemporaryDir dir;

  kv::TDataSheet sheet;
  kvbench::fillBenchSheet(sheet, kTableRows, kTableColumns);
  const QString xls = dir.filePath("table.xls");
  const QString xlsx = dir.filePath("table.xlsx");
  Pair table;
  for (int round = 0; round < kRounds; ++round) {
    table.add(0, kvbench::measure([&] { kv::ExportDataSheetToXLS(sheet, xls); }));
    table.add(1, kvbench::measure([&] { kv::ExportDataSheetToXLSX(sheet, xlsx); }));
  }
  std::printf("table: %d rows x %d columns; .xls %lld bytes, .xlsx %lld bytes\n", sheet.timeColumn()->size(),
              kTableColumns, static_cast<long long>(QFileInfo(xls).size()),
              static_cast<long long>(QFileInfo(xlsx).size()));
  table.print("Values in Table View as .xlsx against .xls", "BIFF5 writer", "OOXML writer", 1.5);

  const QString workbook = dir.filePath("import.xls");
  writeWorkbook(workbook);
  Pair wizard;
  for (int round = 0; round < kRounds; ++round) {
    wizard.add(0, kvbench::measure([&] {
                 kv::TXLSheet loaded;
                 loaded.load(workbook);
                 if (loaded.rowCount() != kWorkbookRows)
                   std::abort();
               }));
    wizard.add(1, kvbench::measure([&] {
                 auto loaded = std::make_shared<kv::TXLSheet>();
                 loaded->load(workbook);
                 kv::TViewXLSheetDialog dialog;
                 dialog.setSheet(loaded, 0, 1, 0);
                 dialog.show();
                 dialog.grid(0)->grab();
               }));
  }
  wizard.print("Import wizard: 65,536-row workbook to the first painted grid", "reader alone",
               "reader, wizard and painting", 1.3);
  return 0;
}
