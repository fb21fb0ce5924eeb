#pragma once
// The columns of a new presentation of one tape: a logged-values column per
// channel, the time window moved to the tape's data. Shared by the main
// window and the command-line tool, so both show a tape the same way.

namespace kv {

class TDataSheet;
class TLogFile;

/// Adds one column per channel of the tape (titled by the tape when it has
/// one channel), moves the time window to the tape's data and recalculates.
void AddTapeColumns(TDataSheet &sheet, TLogFile &tape);

} // namespace kv
