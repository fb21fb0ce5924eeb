#pragma once
// Version information of both deliverables, compiled in.

namespace kv {

inline constexpr const char *kProductName = "Kalvor LT";
inline constexpr const char *kProductVersion = "4.0";
inline constexpr const char *kInternalName = "KVLT";
inline constexpr const char *kCompanyName = "Varda";
inline constexpr int kFileVersionMajor = 4;
inline constexpr int kFileVersionMinor = 0;
inline constexpr int kFileVersionRelease = 0;
inline constexpr int kFileVersionBuild = 1;

} // namespace kv
