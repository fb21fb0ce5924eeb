#pragma once
// Reading the texts of date-time fields. A text is first read in the exact
// layout of the pattern the field writes, so that a field reads back what it
// shows in any locale (month names, blanks, am/pm markers); then in the looser
// forms a user types: fewer digits, no year, a month by its name, a date
// followed by a time. Letter case never matters: the fields show upper case.

#include "platform/DateTime.h"

#include <QString>

namespace kv {

/// Reads "h[:n[:s[.z]]]" with an optional AM/PM marker, by the settings' time
/// separator, as a fraction of a day; false when the text is no time.
bool tryStrToTime(const QString &text, TDateTime &value);
/// Reads a date: day, month and year in the order of the short date format,
/// separated by the date separator, blanks, dots, slashes, dashes or commas;
/// the month may be given by its name, the year left out (this year) or
/// given with two digits; false when the text is no calendar date.
bool tryStrToDate(const QString &text, TDateTime &value);
/// A date, optionally followed by a blank and a time.
bool tryStrToDateTime(const QString &text, TDateTime &value);

/// Reads a text in the layout a date-time pattern (the letters of
/// FormatDateTime) writes. Without `withDate` only the time of day is
/// answered; with it, the pattern must give day and month (the year defaults
/// to this year).
bool tryReadByPattern(const QString &pattern, const QString &text, bool withDate, TDateTime &value);

/// The month (1..12) that a word names: the settings' short or long name, or
/// at least three first letters of the long name; 0 for none.
int monthOfName(const QString &word);

} // namespace kv
