// Every writer of the two programs and their libraries through every kind of name a user may
// give: a link (to another folder, to another file system, relative, a chain, dangling), a link
// loop, a write-protected file and a file with a second hard link. A link stays a link and the
// file it names gets the new content; a loop or a protected file is refused with nothing changed;
// a hard link's other name keeps the old content. Nothing staged is left in either folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <set>

#include "bwfattach.h"
#include "bwfcsv.h"
#include "bwfsave.h"
#include "chainbuffer.h"
#include "g32.h"
#include "memorysource.h"
#include "mmacmdlg.h"
#include "mmdib.h"
#include "mmffile.h"
#include "mmio.h"
#include "mmobjlst.h"
#include "mmpcmsup.h"
#include "mmrawaudiofile.h"
#include "mmwave.h"
#include "molisting.h"
#include "notifyrecorder.h"
#include "savetest.h"
#include "scratchfolder.h"
#include "settingsstore.h"
#include "ui_canvas.h"

namespace fs = std::filesystem;
using vb::Bytes;

namespace {

Bytes Read(const fs::path& p) { return st::ReadBytes(p); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}

// Half a second of a 22,050 Hz mono 16-bit sine as a plain wave file.
Bytes SineWave() {
  Bytes pcm;
  for (int i = 0; i < 11025; ++i) Put16(pcm, uint16_t(int16_t(9000 * std::sin(i * 0.05))));
  Bytes w = Text("RIFF");
  Put32(w, uint32_t(36 + pcm.size()));
  const Bytes head = Text("WAVEfmt ");
  w.insert(w.end(), head.begin(), head.end());
  Put32(w, 16);
  Put16(w, 1);
  Put16(w, 1);
  Put32(w, 22050);
  Put32(w, 44100);
  Put16(w, 2);
  Put16(w, 16);
  const Bytes data = Text("data");
  w.insert(w.end(), data.begin(), data.end());
  Put32(w, uint32_t(pcm.size()));
  w.insert(w.end(), pcm.begin(), pcm.end());
  return w;
}

// What every writer may read: a commercial, a plain wave and the files a container takes in.
struct Inputs {
  explicit Inputs(const fs::path& folder)
      : vant(folder / "source.wav"),
        wave(folder / "sine.wav"),
        a(folder / "a.txt"),
        b(folder / "b.txt") {
    st::WriteBytes(vant, vb::Build(vb::FullVantChunks(3000)));
    st::WriteBytes(wave, SineWave());
    st::WriteBytes(a, Text("first file of the container"));
    st::WriteBytes(b, Text("second file of the container"));
    model = st::OpenModel(vant, folder);
  }
  fs::path vant, wave, a, b;
  std::unique_ptr<TBWFChunck> model;
  std::unique_ptr<TMMFastFile> box;  // a container open with an entry deleted, to be packed
};

struct Writer {
  const char* name;
  const char* file;  // the target's file name
  // The old file a writer finds at the target (some read it): any bytes unless given.
  std::function<void(const fs::path& file, Inputs&)> make_old;
  // What comes before the write: files it reads beside the name the user gave, and edits made
  // in place.
  std::function<void(const fs::path& name, Inputs&)> prepare;
  // Writes through `name`; whether the writer reports success.
  std::function<bool(const fs::path& name, Inputs&)> write;
};

template <typename F>
bool NoThrow(F f) {
  try {
    return f();
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<Writer> Writers() {
  return {
      {"model save",
       "out.wav",
       {},
       {},
       [](const fs::path& n, Inputs& in) { return SaveToFile(*in.model, n, in.vant) == 0; }},
      {"CSV export",
       "out.csv",
       {},
       {},
       [](const fs::path& n, Inputs& in) { return ExportCsv(*in.model, n, 0); }},
      {"attachment extract",
       "out.pdf",
       {},
       {},
       [](const fs::path& n, Inputs& in) {
         return ExtractPdfTo(*in.model, "contact.pdf", n) == n.string();
       }},
      {"checked copy",
       "out.wav",
       {},
       {},
       [](const fs::path& n, Inputs& in) { return mmio::ShellCopyFile(in.vant, n) == 1; }},
      {"settings store",
       "VANTCM.conf",
       [](const fs::path& f, Inputs&) { ASSERT_TRUE(vant::SettingsStore(f).SetInteger("old", 1)); },
       {},
       [](const fs::path& n, Inputs&) { return vant::SettingsStore(n).SetString("new", "x"); }},
      {"container pack", "box.ff",
       [](const fs::path& f, Inputs& in) {
         TMMFastFile ff(nullptr);
         ff.SetFileName(f.string());
         ff.AddFile(in.a.string());
         ff.AddFile(in.b.string());
       },
       // The container's directory is edited in place (through every hard link, and by root in a
       // protected file too); the pack is the write that replaces it.
       [](const fs::path& n, Inputs& in) {
         NoThrow([&] {
           auto box = std::make_unique<TMMFastFile>(nullptr);
           box->SetFileName(n.string());
           if (box->GetCount() == 0) {  // made through a dangling link
             box->AddFile(in.a.string());
             box->AddFile(in.b.string());
           }
           box->RemoveFile("a.txt");
           in.box = std::move(box);
           return true;
         });
       },
       [](const fs::path&, Inputs& in) {
         return in.box && NoThrow([&] {
                  in.box->Pack();
                  return true;
                });
       }},
      {"wave save",
       "out.wav",
       {},
       {},
       [](const fs::path& n, Inputs& in) {
         return NoThrow([&] {
           TMMWave w;
           w.SetFileName(in.wave.string());
           w.SaveToFile(n.string());
           return true;
         });
       }},
      {"wave convert",
       "out.wav",
       {},
       {},
       [](const fs::path& n, Inputs& in) {
         return NoThrow([&] {
           TMMWave w;
           w.SetFileName(in.wave.string());
           WAVEFORMATEX f{};
           pcmBuildWaveHeader(f, 8, 1, 22050);
           w.ConvertFile(n.string(), &f);
           return true;
         });
       }},
      {"wave import",
       "take.WAV",
       {},
       [](const fs::path& n, Inputs&) {
         st::WriteBytes(fs::path(n).replace_extension(".raw"), Bytes(4000, 0x40));
       },
       [](const fs::path& n, Inputs&) {
         return NoThrow([&] {
           TMMWave w;
           w.ImportFromRaw(fs::path(n).replace_extension(".raw").string(), 16, 1, 22050);
           return true;
         });
       }},
      {"wave CreateFile",
       "out.wav",
       {},
       {},
       [](const fs::path& n, Inputs&) {
         return NoThrow([&] {
           TMMWave w;
           WAVEFORMATEX f{};
           pcmBuildWaveHeader(f, 16, 1, 22050);
           w.CreateFile(n.string(), &f);
           return true;
         });
       }},
      {"conversion",
       "out.wav",
       {},
       {},
       [](const fs::path& n, Inputs& in) {
         return NoThrow([&] {
           TMMACM acm(nullptr);
           acm.Source = in.wave.string();
           WAVEFORMATEX f{};
           pcmBuildWaveHeader(f, 8, 1, 11025);
           acm.SetPWaveFormat(&f);
           return acm.ConvertFile(n.string());
         });
       }},
      {"conversion's empty file",
       "out.wav",
       {},
       {},
       [](const fs::path& n, Inputs& in) {
         TMMACM acm(nullptr);
         acm.Source = in.wave.string();
         WAVEFORMATEX f{};
         pcmBuildWaveHeader(f, 8, 1, 11025);
         acm.SetPWaveFormat(&f);
         // It answers true whatever became of the file: the file tells.
         return acm.CreateFile(n.string()) && wioIsWaveFile(n.string(), kWioFile);
       }},
      {"bitmap picture",
       "out.bmp",
       {},
       {},
       [](const fs::path& n, Inputs&) {
         return NoThrow([&] {
           g32::TBitmap32 b;
           b.SetSize(4, 3);
           b.Clear(0xFF336699);
           b.SaveToFile(n.string());
           return true;
         });
       }},
      {"canvas picture",
       "out.png",
       {},
       {},
       [](const fs::path& n, Inputs&) { return vant::TBitmap(4, 3).SaveToFile(n); }},
      {"palette",
       "out.pal",
       {},
       {},
       [](const fs::path& n, Inputs&) {
         TLogPalette p;
         p.entries.resize(2);
         return SavePalette(n, p);
       }},
      {"object list",
       "out.obj",
       {},
       {},
       [](const fs::path& n, Inputs&) {
         return NoThrow([&] {
           TObjectList(true, 4).SaveToFile(n);
           return true;
         });
       }},
      {"raw recording",
       "take.raw",
       {},
       {},
       [](const fs::path& n, Inputs&) {
         return NoThrow([&] {
           WAVEFORMATEX f{};
           pcmBuildWaveHeader(f, 16, 1, 8000);
           MemorySource feed(&f, Bytes(2000, 0x11), 1000);
           TMMRawAudioFile r(nullptr);
           r.SetInput(&feed);
           r.SetFileName(n.string());
           r.Opened();
           r.Started();
           PullUntilDone(r, 1000);
           r.Stopped();
           r.Closed();
           // A recording that could not keep its file says so only in the trace: the file tells.
           return Read(n) == Bytes(2000, 0x11);
         });
       }},
      {"viewer listing",
       "list.csv",
       {},
       {},
       [](const fs::path& n, Inputs&) {
         return viewer::WriteCsvFile(n, {"MO:,DISC1", "01,a.wav"});
       }},
  };
}

enum class Case {
  kOtherFolder,
  kOtherFs,
  kRelative,
  kChain,
  kDangling,
  kLoop,
  kReadOnly,
  kHardLink
};
const char* const kCaseNames[] = {"link to another folder", "link to another file system",
                                  "relative link",          "chain of links",
                                  "dangling link",          "link loop",
                                  "write-protected file",   "hard link"};

// A folder on another file system than the scratch folders', when the machine has one.
std::optional<fs::path> OtherFileSystem(const fs::path& here) {
  struct stat a, b;
  if (::stat(here.c_str(), &a) != 0) return std::nullopt;
  for (const char* base : {"/dev/shm", "/run/user"}) {
    if (::stat(base, &b) != 0 || b.st_dev == a.st_dev || ::access(base, W_OK) != 0) continue;
    std::string pattern = std::string(base) + "/vant-writers-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) return fs::path(pattern);
  }
  return std::nullopt;
}

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    // The settings store's lock file stays beside the name, by design.
    if (e.path().extension() != ".lock") out.insert(e.path().filename().string());
  }
  return out;
}

std::string Where(const Writer& w, Case c) {
  return std::string(w.name) + " / " + kCaseNames[static_cast<int>(c)];
}

// One writer through one case; the failures as text (empty when the cell holds).
std::string RunCell(const Writer& w, Case c) {
  vant::testing::ScratchFolder root("vant-writers");
  const fs::path links = root.path() / "links", real = root.path() / "real",
                 inputs = root.path() / "inputs";
  for (const fs::path& f : {links, real, inputs}) fs::create_directories(f);
  std::optional<fs::path> other;
  if (c == Case::kOtherFs) {
    other = OtherFileSystem(root.path());
    if (!other) return "no other file system";
  }
  struct Cleanup {
    std::optional<fs::path>& f;
    ~Cleanup() {
      if (f) fs::remove_all(*f);
    }
  } cleanup{other};
  Inputs in(inputs);
  NotifyRecorder notes;
  const fs::path name = links / w.file;
  const fs::path file = (other ? *other : real) / w.file;
  auto make_old = [&](const fs::path& f) {
    if (w.make_old)
      w.make_old(f, in);
    else
      st::WriteBytes(f, Text("old content of the file"));
  };
  switch (c) {
    case Case::kOtherFolder:
    case Case::kOtherFs:
      make_old(file);
      fs::create_symlink(file, name);
      break;
    case Case::kRelative:
      make_old(file);
      fs::create_symlink(fs::path("..") / "real" / w.file, name);
      break;
    case Case::kChain:
      make_old(file);
      fs::create_symlink(std::string("mid-") + w.file, name);
      fs::create_symlink(real / w.file, links / (std::string("mid-") + w.file));
      break;
    case Case::kDangling:
      fs::create_symlink(fs::path("..") / "real" / w.file, name);
      break;
    case Case::kLoop:
      fs::create_symlink(std::string("back-") + w.file, name);
      fs::create_symlink(w.file, links / (std::string("back-") + w.file));
      break;
    case Case::kReadOnly:
      make_old(name);
      ::chmod(name.c_str(), 0444);
      break;
    case Case::kHardLink:
      make_old(file);
      fs::create_hard_link(file, name);
      break;
  }
  if (w.prepare) w.prepare(name, in);
  const bool link = fs::is_symlink(fs::symlink_status(name));
  const fs::path named = link ? fs::read_symlink(name) : fs::path();
  const bool had = fs::exists(file);
  const Bytes old_file = had ? Read(file) : Bytes{}, old_name = Read(name);
  const std::set<std::string> links_before = NamesIn(links),
                              file_folder_before = NamesIn(file.parent_path());

  const bool ok = w.write(name, in);

  std::string faults;
  auto fault = [&](const std::string& what) { faults += (faults.empty() ? "" : "; ") + what; };
  if (c == Case::kLoop || c == Case::kReadOnly) {
    if (ok) fault("the write was not refused");
    if (c == Case::kLoop) {
      if (!fs::is_symlink(fs::symlink_status(name)) || fs::read_symlink(name) != named)
        fault("the loop's link was replaced");
    } else {
      if (Read(name) != old_name) fault("the protected file changed");
      struct stat s;
      if (::stat(name.c_str(), &s) != 0 || (s.st_mode & 07777) != 0444)
        fault("the protected file's mode changed");
    }
  } else {
    if (!ok) fault("the write failed");
    if (c == Case::kHardLink) {
      if (fs::is_symlink(fs::symlink_status(name))) fault("the name became a link");
      if (Read(name) == old_name) fault("the name kept the old content");
      if (Read(file) != old_file) fault("the other name's file changed");
    } else {
      if (!fs::is_symlink(fs::symlink_status(name)) || fs::read_symlink(name) != named)
        fault("the link did not stay");
      if (!fs::exists(file) || fs::is_symlink(fs::symlink_status(file)))
        fault("the named file is missing");
      else if (had && Read(file) == old_file)
        fault("the named file kept its old content");
      else if (Read(file).empty())
        fault("the named file is empty");
    }
  }
  std::set<std::string> links_want = links_before, folder_want = file_folder_before;
  if (c == Case::kDangling) folder_want.insert(w.file);
  if (NamesIn(links) != links_want) fault("the name's folder holds other files now");
  if (file.parent_path() != links && NamesIn(file.parent_path()) != folder_want)
    fault("the named file's folder holds other files now");
  return faults;
}

// Runs every writer through the given cases and prints the table (ok / NO per cell).
void RunTable(const std::vector<Case>& cases) {
  std::string table;
  for (const Writer& w : Writers()) {
    for (Case c : cases) {
      const std::string faults = RunCell(w, c);
      if (!faults.empty()) ADD_FAILURE() << Where(w, c) << ": " << faults;
      table += faults.empty() ? " ok " : " NO ";
    }
    table += std::string("  ") + w.name + "\n";
  }
  std::cout << table;
}

TEST(Writers, EveryWriterKeepsLinksAndRefusesLoopsAndProtectedFiles) {
  RunTable({Case::kOtherFolder, Case::kRelative, Case::kChain, Case::kDangling, Case::kLoop,
            Case::kReadOnly, Case::kHardLink});
}

// The same write through a link to another file system: staged beside the link, the new file
// could not take the named file's place (a rename does not cross file systems).
TEST(Writers, EveryWriterKeepsALinkToAnotherFileSystem) {
  vant::testing::ScratchFolder here("vant-writers");
  const std::optional<fs::path> other = OtherFileSystem(here.path());
  if (!other) GTEST_SKIP() << "no writable file system other than /tmp's (/dev/shm, /run/user)";
  fs::remove_all(*other);
  RunTable({Case::kOtherFs});
}

}  // namespace
