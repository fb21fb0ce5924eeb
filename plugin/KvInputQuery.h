#pragma once
// The plug-in's one-line input box: a caption, a prompt and an edit with an
// initial text. Modal; OK gives true and the edited text.

#include <QString>

namespace kv {

/// objectName of the input box, so that tests find it among the modal windows.
inline constexpr const char *kInputQueryName = "InputQuery";

bool InputQuery(const QString &caption, const QString &prompt, QString &value);

} // namespace kv
