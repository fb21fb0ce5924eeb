#pragma once
// The started-loggers database "kvdb.dat": one record per logger started
// through a plug-in, removed again when that logger is dumped.

#include "platform/DateTime.h"

#include <QString>
#include <memory>
#include <vector>

namespace kv {

/// One started logger. Texts hold at most 255 characters, the logger type 16.
struct TKVDBItem {
  static constexpr int kMaxTextLength = 255;
  static constexpr int kMaxLoggerTypeLength = 16;

  TDateTime Started = 0; ///< local time the record was created
  QString Article;
  QString Name;
  QString LoggerType;
  QString SerialNumber;
  QString Title;
  // The start settings (the plug-in interface's TStartInfo).
  TDateTime StartTime = 0; ///< log start
  TDateTime StopTime = 0;  ///< log done; 0 = never
  TDateTime Interval = 0;  ///< days
  bool StartButton = false;
  bool StopButton = false;
  QString HostPart; ///< the host's text part of the start settings
};

class TKVDatabase {
public:
  /// Name of the file in the measurement folder.
  static constexpr const char *kFileName = "kvdb.dat";

  TKVDatabase() = default;
  TKVDatabase(const TKVDatabase &) = delete;
  TKVDatabase &operator=(const TKVDatabase &) = delete;

  /// A new record started now, appended.
  TKVDBItem *add();
  void clear() { items_.clear(); }
  /// Removes and frees the record; unknown records are ignored.
  void remove(const TKVDBItem *item);
  int count() const { return static_cast<int>(items_.size()); }
  /// The record at the index, or null outside 0..count() - 1.
  TKVDBItem *item(int index) const;

  /// First record whose logger type, name, article and serial number equal the
  /// given ones exactly and, unless anyTitle, whose title equals the given one
  /// ignoring case; null when there is none.
  TKVDBItem *find(const QString &loggerType, const QString &name, bool anyTitle, const QString &title,
                  const QString &serialNumber, const QString &article) const;

  /// Clears, then reads the file when it exists. A file of another type raises
  /// EFileFormatError "This file is corrupt!\r\n\"<file name>\"".
  void load(const QString &fileName);
  /// Writes every record in list order (an existing file is kept as ".BAK").
  void save(const QString &fileName) const;

private:
  std::vector<std::unique_ptr<TKVDBItem>> items_;
};

} // namespace kv
