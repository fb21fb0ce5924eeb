#pragma once
// The hourglass of long or external operations: the wait cursor is set for
// the lifetime of the guard and restored when it ends, also when an exception
// leaves the scope. Guards nest. Without a GUI application they do nothing.

namespace kv {

class TWaitCursor {
public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor &) = delete;
  TWaitCursor &operator=(const TWaitCursor &) = delete;

private:
  bool active_;
};

/// The default arrow for the lifetime of the guard, inside a wait cursor;
/// the UI service uses it while a box or dialog is shown.
class TArrowCursor {
public:
  TArrowCursor();
  ~TArrowCursor();
  TArrowCursor(const TArrowCursor &) = delete;
  TArrowCursor &operator=(const TArrowCursor &) = delete;

private:
  bool active_;
};

} // namespace kv
