#pragma once
// Errors in the structure of a tape (headers, setup stream, index blocks,
// data records, objects). The message is the English text the user sees.

#include "platform/Exceptions.h"

namespace kv {

KV_DECLARE_EXCEPTION(ELogFileError, EFileFormatError)

} // namespace kv
