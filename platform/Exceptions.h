#pragma once
// Exceptions of the file, data and spreadsheet code. Each carries the
// system's English message; the user interface shows it in an error box.

#include <QString>
#include <stdexcept>

namespace kv {

class Exception : public std::runtime_error {
public:
  explicit Exception(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString &message() const { return message_; }

private:
  QString message_;
};

#define KV_DECLARE_EXCEPTION(Name, Base)                                                                     \
  class Name : public Base {                                                                                 \
  public:                                                                                                    \
    using Base::Base;                                                                                        \
  };

/// A text that is not a number or date of the expected form.
KV_DECLARE_EXCEPTION(EConvertError, Exception)
/// A stream that cannot deliver the bytes or value asked for (short file, wrong tag).
KV_DECLARE_EXCEPTION(EReadError, Exception)
/// A stream that cannot take the bytes written.
KV_DECLARE_EXCEPTION(EWriteError, Exception)
/// A file that cannot be opened / created.
KV_DECLARE_EXCEPTION(EFOpenError, Exception)
KV_DECLARE_EXCEPTION(EFCreateError, Exception)
/// A file whose framing is not the one expected ("Bad file format").
KV_DECLARE_EXCEPTION(EFileFormatError, Exception)
/// A block larger than the buffer that should take it.
KV_DECLARE_EXCEPTION(EReadSizeError, EReadError)

} // namespace kv
