#pragma once
// Named constants (name, unit, value) for formulas: the global list kept in
// "constant.sys" in the user's data folder, the copy inside presentations, and
// constant groups exchanged as files of the same format (".cst", ".cwc").

#include "platform/Exceptions.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QFileSystemWatcher;

namespace kv {

class TConstantList;
class TLongNameReader;
class TLongNameWriter;

/// A rename onto a name another constant of the list already has.
KV_DECLARE_EXCEPTION(EConstantError, Exception)

class TConstant {
public:
  QString name() const { return name_; }
  /// Trims blanks; in a sorted list the constant moves to its sorted place.
  /// A name another constant of the list has raises EConstantError.
  void setName(const QString &name);
  QString unit() const { return unit_; }
  void setUnit(const QString &unit); ///< trims blanks
  float value() const { return value_; }
  void setValue(float value);
  /// Sequence number given when the constant was added; never reused within
  /// one list, so it can serve as a formula's handle of the constant.
  int id() const { return id_; }
  TConstantList *owner() const { return owner_; }

private:
  friend class TConstantList;
  TConstant(TConstantList *owner, const QString &name, const QString &unit, float value, int id)
      : owner_(owner), name_(name), unit_(unit), value_(value), id_(id) {}

  TConstantList *owner_;
  QString name_;
  QString unit_;
  float value_;
  int id_;
};

/// Flags of readContent.
enum TConstantReadMode { crmAddNew = 1, crmUpdate = 2, crmSkip = 4 };

/// Asked before a read changes a listed constant's value by more than 1e-10;
/// clearing allowChange keeps the listed value.
using TModifyConstantEvent =
    std::function<void(TConstantList &sender, const QString &cnstName, const QString &cnstUnit,
                       float cnstValue, float newValue, bool &allowChange)>;

class TConstantList {
public:
  TConstantList();
  ~TConstantList();
  TConstantList(const TConstantList &) = delete;
  TConstantList &operator=(const TConstantList &) = delete;

  int count() const { return static_cast<int>(constants_.size()); }
  /// The name at an index; empty out of range.
  QString name(int index) const;
  /// The constant at an index, or nullptr out of range.
  TConstant *constant(int index) const;
  /// Index of a name (without regard to case), or -1.
  int indexOf(const QString &name) const;
  TConstant *find(const QString &name) const;
  TConstant *findById(int id) const;
  QStringList names() const;

  /// Adds a constant, or updates unit and value of the one listed under that
  /// name; answers its index.
  int add(const QString &name, const QString &unit, float value);
  void remove(int index);
  void clear();

  /// Sorted by name without regard to case (the default). Unsorted, new names
  /// are appended and renames stay in place (while the editor edits a row).
  bool sorted() const { return sorted_; }
  void setSorted(bool sorted);

  QString folder() const { return folder_; }
  /// A different folder is stored and its file loaded.
  void setFolder(const QString &folder);
  /// folder + "constant.sys".
  QString fileName() const;

  /// Replaces the list by the file's constants, when the file exists. A file
  /// of another type raises EFileFormatError "Wrong file type for Constants!";
  /// a file that cannot be read raises, and the list stays as it was.
  void load();
  /// Reads the file again (adding new names, updating values) when it has
  /// changed on disk since it was last read or written; failures are ignored.
  void refresh();
  /// Reads a constant group: with replace the list becomes the group's
  /// constants, without it only values of listed names change.
  void importFile(const QString &fileName, bool replace);
  /// Writes every constant to fileName(), header name "constant.sys".
  void save();
  /// Writes the constants named in the selection as a group; an empty
  /// selection writes no file.
  void exportGroup(const QString &groupName, const QString &fileName, const QStringList &selection) const;

  /// The list part of the format, as presentations embed it.
  void readContent(TLongNameReader &reader, int mode);
  /// Writes the constants named in the selection, or all without a selection.
  void writeContent(TLongNameWriter &writer, const QStringList *selection = nullptr) const;

  /// Watches the file and refreshes when another program changes it (needs
  /// a running event loop).
  void setAutoRefresh(bool on);
  bool autoRefresh() const { return watcher_ != nullptr; }

  TModifyConstantEvent OnModifyConstant;
  /// Fired after names, units or values of the list changed.
  std::function<void(TConstantList &sender)> OnChange;

private:
  friend class TConstant;
  struct Entry {
    QString name;
    QString unit;
    float value;
  };
  struct FileStamp {
    qint64 modified = 0;
    qint64 size = 0;
    bool operator==(const FileStamp &) const = default;
  };

  static FileStamp stampOf(const QString &fileName);
  static std::vector<Entry> readEntries(TLongNameReader &reader);
  void applyEntries(const std::vector<Entry> &entries, int mode);
  int insertPosition(const QString &name) const;
  int indexOfConstant(const TConstant *constant) const;
  void rename(TConstant *constant, const QString &name);
  void changed();
  void watchFile();

  std::vector<std::unique_ptr<TConstant>> constants_;
  bool sorted_ = true;
  QString folder_;
  FileStamp fileStamp_; ///< of the file when last read or written; zero = unknown
  int idCounter_ = 0;
  int updateDepth_ = 0;
  bool changePending_ = false;
  std::unique_ptr<QFileSystemWatcher> watcher_;
};

} // namespace kv
