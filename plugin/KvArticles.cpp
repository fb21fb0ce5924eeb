#include "plugin/KvArticles.h"

#include "plugin/TLinTable.h"

#include <array>
#include <initializer_list>

namespace kv {

namespace {

struct Range {
  int first, last;
};

bool inRanges(int article, std::initializer_list<Range> ranges) {
  for (const Range &r : ranges)
    if (article >= r.first && article <= r.last)
      return true;
  return false;
}

constexpr std::array<TArticlePoint, 20> kTableA{{
    {94, 140.43f},   {119, 130.48f},  {153, 120.35f},  {199, 110.18f},  {260, 100.18f},
    {344, 90.04f},   {457, 79.99f},   {610, 70.02f},   {816, 60.00f},   {1084, 50.00f},
    {1423, 39.95f},  {2048, 24.90f},  {2726, 9.85f},   {3136, -0.21f},  {3469, -9.99f},
    {3602, -15.22f}, {3713, -20.46f}, {3934, -35.99f}, {3978, -41.17f}, {4036, -51.86f},
}};

constexpr std::array<TArticlePoint, 20> kTableB{{
    {94, 139.95f},   {119, 130.08f},  {153, 120.03f},  {199, 109.95f},  {260, 100.03f},
    {344, 89.97f},   {457, 80.00f},   {610, 70.02f},   {816, 60.00f},   {1084, 50.02f},
    {1423, 40.01f},  {2048, 25.00f},  {2726, 10.00f},  {3136, -0.02f},  {3469, -10.01f},
    {3602, -15.00f}, {3713, -20.00f}, {3934, -34.98f}, {3978, -39.98f}, {4036, -50.01f},
}};

constexpr std::array<TArticlePoint, 2> kTableH{{{1735, 33.0f}, {2090, 76.0f}}};

const QString kDegreesC = QStringLiteral("\u00B0C");

} // namespace

TArticleInfo ArticleInfo(int a) {
  TArticleInfo info;
  const QString temperature = QStringLiteral("Temperature");
  if (inRanges(
          a,
          {{18300, 18309}, {18314, 18315}, {18318, 18319}, {18350, 18359}, {18364, 18365}, {18368, 18369}})) {
    info = {temperature, kDegreesC, -40, 140, TArticleLinearisation::TableA};
  } else if (inRanges(a, {{18320, 18322}})) {
    info = {temperature, QString(), 0, 100, TArticleLinearisation::None};
  } else if (inRanges(a, {{18316, 18317}, {18366, 18367}, {18516, 18517}, {18716, 18717}})) {
    info = {QStringLiteral("Humidity"), QStringLiteral("%"), 0, 100, TArticleLinearisation::TableH};
  } else if (inRanges(a, {{18500, 18509},
                          {18514, 18515},
                          {18518, 18519},
                          {18700, 18709},
                          {18714, 18715},
                          {18718, 18719}})) {
    info = {temperature, kDegreesC, -40, 140, TArticleLinearisation::TableB};
  } else if (inRanges(a, {{18520, 18522}})) {
    info = {temperature, kDegreesC, 0, 100, TArticleLinearisation::None};
  } else if (a == 18580) {
    info = {temperature, QString(), 0, 100, TArticleLinearisation::None};
  } else if (a == 18540) {
    info = {QStringLiteral("Current/Voltage (DC)"), QString(), 0, 100, TArticleLinearisation::None};
  } else if (a == 18542) {
    info = {QStringLiteral("CO2"), QString(), 0, 100, TArticleLinearisation::None};
  } else if (a == 18550 || a == 18552) {
    info = {QStringLiteral("Voltage (AC)"), QString(), 0, 100, TArticleLinearisation::None};
  } else if (a == 18551) {
    info = {QStringLiteral("Current (AC)"), QString(), 0, 100, TArticleLinearisation::None};
  }
  return info;
}

bool IsTemperatureArticle(int a) {
  return inRanges(a, {{18300, 18309},
                      {18314, 18315},
                      {18318, 18339},
                      {18350, 18359},
                      {18364, 18365},
                      {18368, 18389},
                      {18500, 18509},
                      {18514, 18515},
                      {18518, 18539},
                      {18580, 18580},
                      {18700, 18709},
                      {18714, 18715},
                      {18718, 18739}});
}

bool IsHumidityArticle(int a) {
  return inRanges(a, {{18316, 18317}, {18366, 18367}, {18516, 18517}, {18716, 18717}});
}

std::span<const TArticlePoint> ArticleTablePoints(TArticleLinearisation table) {
  switch (table) {
  case TArticleLinearisation::TableA:
    return kTableA;
  case TArticleLinearisation::TableB:
    return kTableB;
  case TArticleLinearisation::TableH:
    return kTableH;
  case TArticleLinearisation::None:
    break;
  }
  return {};
}

void LoadArticleTable(TLinTable &table, TArticleLinearisation which) {
  table.Clear();
  for (const TArticlePoint &p : ArticleTablePoints(which))
    table.Add(static_cast<float>(p.Raw), p.Value);
  table.Normalize();
}

} // namespace kv
