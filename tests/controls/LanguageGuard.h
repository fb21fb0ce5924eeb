#pragma once
// Loads the shipped German table for one test and returns to the built-in
// English texts afterwards.

#include "platform/Paths.h"
#include "platform/VardaMultiLang.h"

#include <cstdlib>

namespace kvtest {

class GermanLanguage {
public:
  GermanLanguage() {
    kv::setProgramFolder(QStringLiteral(KV_LANG_DIR));
    setenv("KVLT_LANGUAGE", "DEU", 1);
    loaded_ = kv::LoadLanguage();
  }
  ~GermanLanguage() {
    unsetenv("KVLT_LANGUAGE");
    kv::FreeLanguage();
    kv::setProgramFolder(QString());
  }
  bool loaded() const { return loaded_; }

private:
  bool loaded_ = false;
};

} // namespace kvtest
