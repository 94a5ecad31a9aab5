#include "settingsnotice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "scratchfolder.h"
#include "settingsstore.h"
#include "ui_application.h"

using namespace vant;
namespace fs = std::filesystem;

// The box names what the user will look for: where the refused file went, or the file or the
// folder that stays in the way.
TEST(SettingsNotice, TheBoxNamesTheFileSetAsideOrTheOneInTheWay) {
  const fs::path file = "/home/u/.config/QORA/VANTCM.conf";
  const fs::path aside = "/home/u/.config/QORA/VANTCM.conf.unreadable-2";
  const std::string setAside = SettingsRefusalMessage({file, aside, "w", {}});
  EXPECT_NE(setAside.find("「" + aside.string() + "」"), std::string::npos) << setAside;
  EXPECT_NE(setAside.find("退避しました"), std::string::npos) << setAside;
  const std::string notSaved = SettingsRefusalMessage({file, {}, "w", {}});
  EXPECT_NE(notSaved.find("「" + file.string() + "」"), std::string::npos) << notSaved;
  EXPECT_NE(notSaved.find("保存されません"), std::string::npos) << notSaved;
  const fs::path folder = "/home/u/.config/QORA";
  const std::string unwritable = SettingsRefusalMessage({file, {}, "w", folder});
  EXPECT_NE(unwritable.find("「" + folder.string() + "」に書き込めない"), std::string::npos)
      << unwritable;
  EXPECT_NE(unwritable.find("保存されません"), std::string::npos) << unwritable;
}

// One box per start, however many files are refused, and never while the store holds the file's
// lock: it is shown from the message loop. Once the run is over nothing more is shown.
TEST(SettingsNotice, OneBoxPerStartShownFromTheMessageLoop) {
  Application->Initialize();
  vant::testing::ScratchFolder folder{"vant-settings-notice"};
  const fs::path file = folder.path() / "VANTCM.conf";
  std::ofstream(file, std::ios::binary) << std::string("A=i:1\n\0", 7);
  std::vector<std::string> shown;
  {
    TSettingsNotice notice([&](const std::string& text) { shown.push_back(text); });
    SettingsStore store(file);
    EXPECT_TRUE(store.SetInteger("Volume", 1));
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_FALSE(store.SetInteger("Volume", 2));
    EXPECT_TRUE(shown.empty());
    Application->ProcessMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(file.string() + ".not-settings"), std::string::npos) << shown[0];
  }
  EXPECT_FALSE(SettingsStore(file).SetInteger("Volume", 3));
  Application->ProcessMessages();
  EXPECT_EQ(shown.size(), 1u);
}

// Settings that cannot be saved are told when the program starts, in the same one box: here the
// settings folder cannot be made, since a file holds its place.
TEST(SettingsNotice, SettingsThatCannotBeSavedAreToldAtTheStart) {
  Application->Initialize();
  vant::testing::ScratchFolder folder{"vant-settings-notice"};
  const fs::path config = folder.path() / "config";
  std::ofstream(config) << "not a folder";
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::vector<std::string> shown;
  {
    TSettingsNotice notice([&](const std::string& text) { shown.push_back(text); });
    Application->ProcessMessages();
    EXPECT_EQ(shown.size(), 1u) << "before any write";
    EXPECT_FALSE(SettingsStore(SettingsStore::DefaultFile()).SetInteger("Volume", 1));
    Application->ProcessMessages();
  }
  if (old)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("「" + config.string() + "」に書き込めない"), std::string::npos)
      << shown[0];
}
