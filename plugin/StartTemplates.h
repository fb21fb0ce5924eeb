#pragma once
// Start templates: a set of start choices remembered under a description, and
// the template file "StartInf.dat" that holds a list of them. The file has no
// header: entries of one fixed size follow each other, 98 bytes for the basic
// record and 174 for the extended one with alarm levels, so the reader must be
// told the record class. Damaged values are brought into range on reading.

#include "platform/DateTime.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QIODevice;

namespace kv {

/// One set of start choices.
class TTemplate {
public:
  static constexpr int kTitleLength = 40;
  static constexpr int kRecordSize = 58; ///< bytes after the description
  static constexpr std::int32_t kMinInterval = 1;
  static constexpr std::int32_t kMaxInterval = 43200;

  TTemplate() = default;
  virtual ~TTemplate() = default;

  const QString &Title() const { return title_; }
  /// Cut to 40 characters.
  void SetTitle(const QString &title);
  int StartMode() const { return startMode_; }
  void SetStartMode(int mode) { startMode_ = mode; }
  int MemFullOption() const { return memFullOption_; }
  void SetMemFullOption(int option) { memFullOption_ = option; }
  bool StopButton() const { return stopButton_; }
  void SetStopButton(bool on) { stopButton_ = on; }
  /// Days; stored as whole seconds.
  TDateTime Interval() const { return intervalSeconds_ / 86400.0; }
  void SetInterval(TDateTime days);
  std::int32_t IntervalSeconds() const { return intervalSeconds_; }
  /// Fraction of a day; set from a date-time's time of day.
  TDateTime StartTimeOfDay() const { return startSeconds_ / 86400.0; }
  void SetStartTimeOfDay(TDateTime value);
  std::int32_t StartSeconds() const { return startSeconds_; }

  /// Size of this class's record in the file, without the description.
  virtual int RecordSize() const { return kRecordSize; }
  /// Reads the record from a buffer of RecordSize() bytes.
  virtual void ReadRecord(std::span<const std::uint8_t> record);
  virtual void WriteRecord(std::span<std::uint8_t> record) const;
  virtual std::unique_ptr<TTemplate> Clone() const { return std::make_unique<TTemplate>(*this); }

private:
  QString title_;
  int startMode_ = 0;
  int memFullOption_ = 0;
  bool stopButton_ = false;
  std::int32_t intervalSeconds_ = 10;
  std::int32_t startSeconds_ = 0;
};

/// A template with the alarm levels of an alarm-level editor.
class TTemplateM3 : public TTemplate {
public:
  static constexpr int kSetNameLength = 10;
  static constexpr int kMaxLevels = 8;
  static constexpr int kRecordSizeM3 = kRecordSize + 76;

  const QString &SetName() const { return setName_; }
  void SetSetName(const QString &name);
  int LevelCount() const { return levelCount_; }
  /// Above 8 is kept as 8.
  void SetLevelCount(int count);
  /// Outside 0 ... count - 1: 0 read, writing ignored.
  float FirstLevel(int index) const;
  float SecondLevel(int index) const;
  void SetLevels(int index, float first, float second);

  int RecordSize() const override { return kRecordSizeM3; }
  void ReadRecord(std::span<const std::uint8_t> record) override;
  void WriteRecord(std::span<std::uint8_t> record) const override;
  std::unique_ptr<TTemplate> Clone() const override { return std::make_unique<TTemplateM3>(*this); }

private:
  QString setName_;
  int levelCount_ = 0;
  std::array<std::array<float, 2>, kMaxLevels> levels_{};
};

/// Which record class a template file holds.
enum class TTemplateClass { Basic, M3 };

std::unique_ptr<TTemplate> CreateTemplate(TTemplateClass templateClass);

/// The templates of one file, kept sorted by description (without regard to
/// letter case); a description is listed once.
class TTemplateList {
public:
  static constexpr int kDescriptionSize = 40; ///< length byte and 39 characters
  static constexpr int kDescriptionLength = kDescriptionSize - 1;

  struct Item {
    QString Description;
    std::unique_ptr<TTemplate> Template;
  };

  int Count() const { return static_cast<int>(items_.size()); }
  const Item &At(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  TTemplate &TemplateAt(int index) { return *items_.at(static_cast<std::size_t>(index)).Template; }
  /// Index of a description matched without regard to case, or -1.
  int IndexOf(const QString &description) const;
  /// Adds a template, or replaces the one of the same description; the
  /// description is cut to 39 characters. Gives its index.
  int Put(const QString &description, std::unique_ptr<TTemplate> item);
  void Remove(int index);
  void Clear() { items_.clear(); }

  /// Reads entries of the given class until the end of the data or the first
  /// short entry; a missing or unreadable file gives what was read so far.
  void Load(TTemplateClass templateClass, const QString &fileName);
  void LoadFrom(TTemplateClass templateClass, QIODevice &device);
  void LoadFrom(TTemplateClass templateClass, std::span<const std::uint8_t> bytes);
  /// Writes every entry through a temporary file that replaces the old file
  /// only when it is complete; false when it could not be written.
  bool Save(const QString &fileName) const;
  QByteArray ToBytes() const;

private:
  std::vector<Item> items_;
};

} // namespace kv
