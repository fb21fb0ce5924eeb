#pragma once
// An INI settings file with the behaviour of the original platform's INI
// access: sections and keys compare without regard to letter case, values
// are strings, every write reaches the file at once, a missing file reads as
// empty. The file is UTF-8. Used for settings.ini and for the per-user
// registry file ($XDG_CONFIG_HOME/Varda/Kalvor LT/4.0.ini).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace kv {

class TIniFile {
public:
  explicit TIniFile(const QString &fileName);
  /// Reads the file's contents as given (already in memory); writes still go
  /// to the file, starting from its contents then.
  TIniFile(const QString &fileName, const QByteArray &contents);

  const QString &fileName() const { return fileName_; }

  QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
  /// A value that is not an integer reads as the default.
  int readInteger(const QString &section, const QString &key, int defaultValue) const;
  /// '.' is the decimal separator in the file.
  double readFloat(const QString &section, const QString &key, double defaultValue) const;
  /// "0" is false, any other integer true; anything else reads as the default.
  bool readBool(const QString &section, const QString &key, bool defaultValue) const;

  /// Each write saves the file (its folder is created when missing); a failure raises EWriteError.
  void writeString(const QString &section, const QString &key, const QString &value);
  void writeInteger(const QString &section, const QString &key, int value);
  void writeFloat(const QString &section, const QString &key, double value);
  void writeBool(const QString &section, const QString &key, bool value); ///< "1" / "0"

  QStringList readSections() const;
  QStringList readSection(const QString &section) const; ///< the keys
  std::vector<std::pair<QString, QString>> readSectionValues(const QString &section) const;
  bool sectionExists(const QString &section) const;
  bool valueExists(const QString &section, const QString &key) const;
  void eraseSection(const QString &section);
  void deleteKey(const QString &section, const QString &key);

  /// Reads the file again (another program may have changed it).
  void reload();

private:
  struct Section {
    QString name;
    /// key, value; an empty key holds a comment, blank or unreadable line kept verbatim
    std::vector<std::pair<QString, QString>> values;
    bool preamble = false; ///< the lines before the first section header
  };
  const Section *findSection(const QString &name) const;
  Section *findSection(const QString &name);
  void parse(const QByteArray &contents);
  void save() const;

  QString fileName_;
  std::vector<Section> sections_;
};

} // namespace kv
