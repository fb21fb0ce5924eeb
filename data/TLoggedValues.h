#pragma once
// A data-sheet column that shows one channel of one tape: for every row of
// the time column the bucket of that row's interval as the tape report
// computes it (average, minimum, maximum, last value, quality). Loading runs
// the report one record per step through the sheet's state machine.

#include "data/TValues.h"
#include "tape/TReport.h"

namespace kv {

class TLogFile;

class TLoggedValues : public TValues {
public:
  /// Rows a tape column can take.
  static constexpr int kMaxRows = 61680;
  /// Characters of a channel name.
  static constexpr int kMaxChannelName = 40;

  explicit TLoggedValues(TDataSheet *sheet);
  ~TLoggedValues() override;
  QString className() const override { return QStringLiteral("TLoggedValues"); }

  /// The tape read (not owned), or nullptr.
  TLogFile *dataFile() const { return dataFile_; }
  void setDataFile(TLogFile *file);
  /// The tape's current position in its cluster; without a tape the index
  /// read from a presentation (for the owner to bind), or -1.
  int tapeIndex() const;
  QString logChannel() const { return logChannel_; }
  /// Keeps the first 40 characters, retitles the column (unique in the sheet),
  /// takes unit and digital flag from the tape and tells the links (coRenamed).
  void setLogChannel(const QString &name);
  /// Show the tape's first channel whatever LogChannel says.
  bool firstChannel() const { return firstChannel_; }
  void setFirstChannel(bool on) { firstChannel_ = on; }

  int bucketCount() const { return count_; }
  bool loading() const { return loading_; }

  int size() const override { return count_ + rowOffset_; }
  void setSize(int) override {}
  int rowState(int row) const override;
  double value(int row) const override;
  double rowMin(int row) const override;
  double rowMax(int row) const override;
  double rowLast(int row) const override;
  bool isDigital() const override { return digital_; }
  void limitRows(int &limit) const override;
  void extendDataRange(double &start, double &end, double &duration) override;
  /// Over buckets: qualified ones add their average and give the last value;
  /// every other bucket adds the last value of the latest qualified one.
  double cumulativeSum(int row) const override;
  int firstRowOffset() const override { return rowOffset_; }
  /// The statistics straight over the qualified buckets.
  void computeStatistics() override;

  void prepareLoad() override;
  void beginLoad() override;
  bool loadStep() override;
  void finishLoad() override;
  bool load() override;

  void readState(TLongNameReader &reader) override;
  void writeState(TLongNameWriter &writer) const override;
  void assign(const TValues &other) override;

private:
  /// The bucket of a row, or nullptr.
  const TLargeDataElement *bucket(int row) const;
  void discardBuckets();

  TLogFile *dataFile_ = nullptr;
  int tapeIndex_ = -1;
  QString logChannel_;
  bool firstChannel_ = false;
  bool digital_ = false;
  TLargeDataArray buckets_;
  int count_ = 0;
  int rowOffset_ = 0;
  bool loading_ = false;
};

} // namespace kv
