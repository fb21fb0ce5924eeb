#pragma once
// A tape file stream with a setup: the working setup that the rest of the
// system edits, and the saved copy that mirrors the file. Saving writes the
// setup only when the working setup differs from the saved copy.

#include "tape/TExtFileStream.h"
#include "tape/TLogSetup.h"

namespace kv {

class TSetupFileStream : public TExtFileStream {
public:
  enum TStreamMode { smRead = 0, smUpdate = 1, smCreate = 2 };

  /// Opens a setup ("MSET") file; raises ELogFileError "Not a valid setup file!" for any other kind.
  TSetupFileStream(const QString &fileName, int mode);

  /// Reads the newest setup of the file into the working setup (and, when writable, the saved copy).
  virtual void loadSetup();
  /// Writes the working setup as a new setup object when writable and changed.
  virtual void saveSetup();
  void clearSetups();
  bool hasSetup() const { return working_ != nullptr; }

  TLogSetup &workingSetup() { return *working_; }
  const TLogSetup &workingSetup() const { return *working_; }
  const TLogSetup &savedSetup() const { return *saved_; }

protected:
  /// For derived streams that set themselves up in their own constructor.
  struct DeferInitialise {};
  TSetupFileStream(const QString &fileName, int mode, DeferInitialise);
  static TExtOpenMode openMode(int mode);

private:
  void initialiseSetupFile(int mode);

  std::unique_ptr<TLogSetup> working_;
  std::unique_ptr<TLogSetup> saved_;
};

} // namespace kv
