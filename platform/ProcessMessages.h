#pragma once
// Lets pending window messages run during long work on the user-interface
// thread. Tape, data and protocol code call this, never Qt directly.

namespace kv {

/// Runs pending events; at most about every 5 ms unless forced, so tight
/// loops can call it for every item.
void ProcessMessages(bool force = false);

} // namespace kv
