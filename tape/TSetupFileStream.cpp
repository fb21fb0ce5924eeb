#include "tape/TSetupFileStream.h"

#include "tape/ELogFileError.h"

namespace kv {

TExtOpenMode TSetupFileStream::openMode(int mode) {
  switch (mode) {
  case smRead:
    return TExtOpenMode::omRead;
  case smUpdate:
    return TExtOpenMode::omReadWrite;
  default:
    return TExtOpenMode::omCreate;
  }
}

TSetupFileStream::TSetupFileStream(const QString &fileName, int mode, DeferInitialise)
    : TExtFileStream(fileName, openMode(mode)), working_(std::make_unique<TLogSetup>()),
      saved_(std::make_unique<TLogSetup>()) {}

TSetupFileStream::TSetupFileStream(const QString &fileName, int mode)
    : TSetupFileStream(fileName, mode, DeferInitialise{}) {
  initialiseSetupFile(mode);
}

void TSetupFileStream::initialiseSetupFile(int mode) {
  if (mode == smCreate)
    setKind(fkSetup);
  if (mode != smRead)
    setFormatVersion(kVersion30);
  if (kind() != fkSetup)
    throw ELogFileError("Not a valid setup file!");
  clearSetups();
}

void TSetupFileStream::clearSetups() {
  working_->clear();
  saved_->clear();
}

void TSetupFileStream::loadSetup() {
  clearSetups();
  if (locateObject(1) > 0)
    working_->read(*this);
  if (writable() && locateObject(1) > 0)
    saved_->read(*this);
}

void TSetupFileStream::saveSetup() {
  if (!writable() || working_->equal(*saved_))
    return;
  flushHeader();
  if (!beginObject(1))
    return;
  working_->write(*this);
  endObject(1);
  if (writable() && locateObject(1) > 0)
    saved_->read(*this);
}

} // namespace kv
