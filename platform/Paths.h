#pragma once
// Where the program keeps its files on Linux.

#include <QString>

namespace kv {

/// $XDG_CONFIG_HOME (default ~/.config).
QString configHome();
/// All-users application-data folder of the program: $XDG_CONFIG_HOME/Varda/KVLT/
/// (with trailing slash). Holds settings.ini, intervals.sys, kvtmpcal2.sys.
QString appDataFolder();
/// appDataFolder() + "settings.ini".
QString settingsFileName();
/// The per-user registry file: $XDG_CONFIG_HOME/Varda/Kalvor LT/4.0.ini.
QString registryFileName();
/// The XDG documents folder ("My documents").
QString documentsFolder();
/// Folder of the running program (with trailing slash); language tables and
/// the "Plugins" folder lie beside it.
QString programFolder();
/// Overrides programFolder(), for tests and tools that run from another folder.
void setProgramFolder(const QString &folder);

} // namespace kv
