#pragma once
// Reading the day, month and year of a typed date in the order a short date
// pattern gives them.

#include <QString>

namespace kv {

/// Order of day, month and year in a date pattern ("m/d/yyyy" gives "MDY");
/// "MDY" when the pattern does not name all three.
inline QString dateOrder(const QString &pattern) {
  QString order;
  for (QChar c : pattern) {
    const QChar u = c.toUpper();
    if ((u == QLatin1Char('D') || u == QLatin1Char('M') || u == QLatin1Char('Y')) && !order.contains(u))
      order += u;
  }
  return order.size() == 3 ? order : QStringLiteral("MDY");
}

/// Takes day, month and year from three numbers written in the given order.
inline void assignDateParts(const QString &order, const int (&numbers)[3], int &year, int &month, int &day) {
  for (int i = 0; i < 3; ++i) {
    if (order[i] == QLatin1Char('D'))
      day = numbers[i];
    else if (order[i] == QLatin1Char('M'))
      month = numbers[i];
    else
      year = numbers[i];
  }
}

} // namespace kv
