#include "data/TapeColumns.h"

#include "data/TDataSheet.h"
#include "data/TLoggedValues.h"
#include "tape/TLogFile.h"

namespace kv {

void AddTapeColumns(TDataSheet &sheet, TLogFile &tape) {
  const int channels = tape.channelCount();
  for (int i = 0; i < channels; ++i) {
    auto *column = sheet.addColumn<TLoggedValues>();
    column->setPrintOptions(kAllPrintOptions);
    column->setDataFile(&tape);
    column->setLogChannel(tape.channelName(i));
    if (channels == 1)
      column->setTitle(sheet.uniqueTitle(tape.title(), column));
    sheet.notifyColumnChanged(*column, coRenamed);
  }
  // The window moves to the tape's data, so that the measurement is what the user sees.
  sheet.resetTimeRange();
  sheet.recalculate();
}

} // namespace kv
