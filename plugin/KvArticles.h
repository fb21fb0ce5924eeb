#pragma once
// What the article number of a logger without a sensor head says about its
// sensor: name, unit, measuring range and linearisation table.

#include <QString>
#include <cstdint>
#include <span>

namespace kv {

class TLinTable;

/// The constant linearisation tables of the article table.
enum class TArticleLinearisation { None, TableA, TableB, TableH };

struct TArticleInfo {
  QString SensorName; ///< "Temperature", "Humidity", ... ; empty for unlisted articles
  QString Unit;       ///< "°C", "%" or empty
  float RangeLow = 0;
  float RangeHigh = 100;
  TArticleLinearisation Linearisation = TArticleLinearisation::None;
};

/// One point of a constant table: raw A/D value and engineering value.
struct TArticlePoint {
  std::int16_t Raw;
  float Value;
};

TArticleInfo ArticleInfo(int article);
/// Articles whose values are shown in °F on computers using the U.S. measurement system.
bool IsTemperatureArticle(int article);
/// The humidity articles of the table (3 display digits).
bool IsHumidityArticle(int article);
std::span<const TArticlePoint> ArticleTablePoints(TArticleLinearisation table);
/// Clears the table and loads a constant table into it (sorted); None leaves it empty.
void LoadArticleTable(TLinTable &table, TArticleLinearisation which);

} // namespace kv
