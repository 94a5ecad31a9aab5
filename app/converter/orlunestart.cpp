#include "orlunestart.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "aabcresources.h"
#include "boxnotifier.h"
#include "bsplash.h"
#include "bwfmainaa.h"
#include "bwfsave.h"
#include "comresources.h"
#include "desktopstate.h"

#include "exceptions.h"
#include "instanceguard.h"
#include "mmplayer.h"
#include "mmwavefile.h"
#include "mmwaveio.h"
#include "playerlink.h"
#include "progform.h"
#include "regeditbw.h"
#include "replacingfile.h"
#include "settingsnotice.h"
#include "sysreg.h"
#include "tempfiles.h"
#include "ui_application.h"
#include "verformaa.h"

using namespace vant;

namespace {

// The folders where saves of earlier runs may have been killed beside their targets: the file
// the converter opens, the kept save folder (where the save dialog starts) and the last file
// opened (a file is mostly saved over itself). A save through a link stages its copy and keeps
// its backup beside the file the link names, so the folders of the files named by those links,
// and by the links in those folders, are folders of saves too (a link left dangling is the mark
// of a save killed between its renames). Read once the main window has made the settings store.
std::vector<std::filesystem::path> FoldersOfSaves(const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  std::vector<fs::path> folders;
  auto add = [&](const fs::path& folder) {
    const fs::path f = (folder.empty() ? fs::path(".") : folder).lexically_normal();
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  };
  auto add_named = [&](const fs::path& link) {
    std::error_code ec;
    const fs::path file = ReplacedFile(link, ec);
    if (!ec && file != link && !fs::is_directory(file, ec)) add(file.parent_path());
  };
  auto add_file = [&](const fs::path& file) {
    add(file.parent_path());
    add_named(file);
  };
  if (!args.empty()) add_file(fs::path(args.front()));
  auto setting = [](int number) -> std::string {
    try {
      return SysRegVANT ? SysRegVANT->ReadWorkString(number) : "";
    } catch (const ERegistryException&) {
      return "";  // a value of another type names no folder
    }
  };
  if (const std::string saved = setting(TVANTMainAA::kSaveFolderSetting); !saved.empty())
    add(saved);
  if (const fs::path last = setting(TVANTMainAA::kLastFileSetting); !last.empty()) {
    if (last.has_filename()) {
      add_file(last);
    } else {
      add(last);
    }
  }
  // The links in the folders known so far; a folder of thousands of files is not read to its end.
  constexpr int kMostEntries = 4096;
  const std::vector<fs::path> known = folders;
  for (const fs::path& folder : known) {
    std::error_code ec;
    int entries = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && entries < kMostEntries;
         it.increment(ec), ++entries) {
      if (it->is_symlink(ec)) add_named(it->path());
    }
  }
  return folders;
}

}  // namespace

int OrluneMain(const std::vector<std::string>& args, const OrluneStartHooks& hooks) {
  Application->Initialize();
  Application->EndOnSignals();
  // A settings file the store could not read, and what became of it, in one box per start.
  TSettingsNotice settings_notice([](const std::string& text) {
    Application->MessageBox(text, TVANTMainAA::kTitle, MB_OK | MB_ICONWARNING);
  });
  const std::string name = ipc::ExecutableName();
  ipc::GuardUi ui;
  // Shown before any window: the box carries the program's title, so the user knows whose it is.
  ui.show_message = [](const std::string& text) {
    Application->MessageBox(text, TVANTMainAA::kTitle, MB_OK);
  };
  ui.override_held = hooks.override_held ? hooks.override_held : ShiftOrCtrlHeld;
  if (auto code = ipc::EnterInstanceGuard(name, TVANTMainAA::kTitle, ui)) return *code;
  // What saves and wave writes of earlier runs left in the temporary folder when they were
  // killed; what they left beside their targets goes once the settings can be read.
  RemoveStaleSaveTemps(vant::TempFolder());
  wioRemoveStaleTemps(vant::TempFolder().string());

  TBoxNotifier notifier;
  TScopedNotifier notifying(notifier);
  // The audio file readers the player finds files through, once, before any window exists.
  RegisterAudioFileReaders();
  TVANTSplash* splash = nullptr;
  // Outlives the windows: the main window drives the player through it until it is freed.
  std::unique_ptr<orlune::TMOPlayerLink> player_link;
  try {
    splash = new TVANTSplash(Application);
    splash->DoCreate();
    splash->ShowPicture(2);
    splash->Show();
    splash->Repaint();
    Application->SetTitle(TVANTMainAA::kTitle);

    TVANTMainAA::CommandLine = args;
    TVANTMainAA* main_window;
    Application->CreateForm(main_window);
    // Before the file is opened: a backup of a killed save may have to take its name first.
    for (const auto& folder : FoldersOfSaves(args)) ClearKilledSaves(folder);
    TMOPlayer* player;
    Application->CreateForm(player);
    player_link = std::make_unique<orlune::TMOPlayerLink>(*player);
    main_window->SetPlayer(player_link.get());
    new TComDataRes(Application);
    new TAABCDataRes(Application);
    TVersionConv* version;
    Application->CreateForm(version);
    TPROGForm* progress;
    Application->CreateForm(progress);
    main_window->ProgressForm = progress;
    if (hooks.before_run) hooks.before_run();
    // The toolkit maps a window before its show event runs: the splash has its time before
    // the main window is shown, so the main window never appears in front of it.
    TVANTMainAA::WaitForSplash();
    Application->Run();
  } catch (const std::exception& e) {
    Application->ShowException(e);
  } catch (...) {
    Application->ShowException(Exception(""));
  }
  // The windows are freed before the program ends, as the framework's application frees its
  // forms at exit (the splash among them): each main window ends its endpoint, so no socket of
  // it is left behind.
  Application->DestroyComponents();
  ipc::LeaveInstanceGuard(name);
  return 0;
}
