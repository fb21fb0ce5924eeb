#pragma once
// The tapes of a presentation, in order, each under its title. The cluster is
// stored in presentation files; tapes that have gone missing keep their place
// as placeholders.

#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kv {

class TLogFile;
class TLongNameReader;
class TLongNameWriter;

class TLogFileCluster {
public:
  /// Direction of OnTapePath.
  enum { tpSaving = 1, tpLoading = 2 };
  /// Lets the owner translate a tape's path when the cluster is written or read.
  using TTapePathEvent = std::function<void(TLogFileCluster &sender, int direction, QString &path)>;
  using TTapeMissingEvent = std::function<void(TLogFileCluster &sender, const QString &path)>;

  static constexpr const char *kBaseTitle = "Tape";

  TLogFileCluster();
  ~TLogFileCluster();
  TLogFileCluster(const TLogFileCluster &) = delete;
  TLogFileCluster &operator=(const TLogFileCluster &) = delete;

  /// With a name: the index of a tape whose bare file name equals it when there
  /// is one (letter case ignored); else a new tape, opened and closed again to load
  /// its title, times, channels and texts (a failure to open propagates).
  /// Without a name: a placeholder titled "Tape <n>".
  int addTape(const QString &fileName = QString());
  void removeTape(TLogFile *tape);
  void clear();
  int count() const { return static_cast<int>(tapes_.size()); }
  TLogFile *tape(int index) const;
  QString title(int index) const;
  int indexOf(const TLogFile *tape) const;

  /// Reads the cluster block of a presentation; a block of another type raises
  /// "Wrong type for TLogFileCluster object". A tape that is not on disk goes to
  /// OnTapeMissing (else to DefaultTapeMissing) and is kept as a placeholder.
  void read(TLongNameReader &reader);
  /// Writes the cluster block (version 2); clears the blank-paths flag.
  void write(TLongNameWriter &writer);

  /// Write empty paths (and no offsets) at the next write.
  bool blankPaths() const { return blankPaths_; }
  void setBlankPaths(bool blank) { blankPaths_ = blank; }

  TTapePathEvent OnTapePath;
  TTapeMissingEvent OnTapeMissing;

  /// Called for a missing tape when OnTapeMissing is not set; the user interface
  /// installs one that shows tapeMissingMessage() in an error box.
  static TTapeMissingEvent DefaultTapeMissing;
  static QString tapeMissingMessage(const QString &path);

private:
  std::vector<std::pair<QString, std::unique_ptr<TLogFile>>> tapes_;
  bool blankPaths_ = false;
};

} // namespace kv
