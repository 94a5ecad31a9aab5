#pragma once
// Tells the user of a settings file the store could not read, or of a settings folder it could not
// write: in a box of the program, once per start, that the file was set aside (and under which
// name) or that the settings are not saved (and which file or folder is in the way). The store's
// own warning on stderr says the same to the developer.
#include <functional>
#include <string>

#include "settingsstore.h"

// The box's text for a refused file.
std::string SettingsRefusalMessage(const vant::SettingsStore::Refused& refused);

// Installs the store's refusal sink for a scope (the program's run) and removes it after, and
// asks the store at once whether its folder can be written. The first refused file (or folder) is
// shown through `show`, posted to the GUI thread: the store calls its sink in the middle of a read
// or a write, with the file locked, and a box must not hold that lock.
class TSettingsNotice {
 public:
  explicit TSettingsNotice(std::function<void(const std::string&)> show);
  ~TSettingsNotice();
  TSettingsNotice(const TSettingsNotice&) = delete;
  TSettingsNotice& operator=(const TSettingsNotice&) = delete;
};
