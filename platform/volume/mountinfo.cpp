/*
 * Turns the text of /proc/self/mountinfo into MountEntry records, with the mount point and source
 * unescaped and the file-system type kept as written. It then answers lookups over that list: the
 * deepest mount holding a folder, and the first device mount whose disk matches a name. It also
 * decodes the \x escapes that /dev/disk/by-label names carry.
 */
#include <algorithm>
#include <sstream>

#include "volumes.h"

namespace vant::volume {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& s) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // All three digits must be octal and present, so a lone or short backslash is copied as it
    // stands; "\040" gives (0<<6)|(4<<3)|0 = 32, a blank.
    if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
      out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeLabelName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // Both digits must be hex, so "a\x20b" becomes "a b" while "\xg1" or a trailing "\x4" stays as
    // text.
    const int high =
        i + 3 < name.size() && name[i] == '\\' && name[i + 1] == 'x' ? HexDigit(name[i + 2]) : -1;
    const int low = high >= 0 ? HexDigit(name[i + 3]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high << 4 | low);
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::vector<MountEntry> mounts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::vector<std::string> f;
    std::string w;
    while (in >> w) f.push_back(w);
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    size_t dash = 0;
    // Fields 0 to 5 are fixed, so the search for the separator starts after them and skips any
    // optional fields.
    for (size_t i = 6; i < f.size(); ++i) {
      if (f[i] == "-") {
        dash = i;
        break;
      }
    }
    // A line without the separator, or with nothing after it, yields no entry.
    if (dash == 0 || dash + 1 >= f.size()) continue;
    MountEntry e;
    e.mountPoint = Unescape(f[4]);
    e.fsType = f[dash + 1];
    // An entry without a source field gets an empty source.
    e.source = dash + 2 < f.size() ? Unescape(f[dash + 2]) : "";
    mounts.push_back(std::move(e));
  }
  return mounts;
}

std::optional<MountEntry> FindMount(const std::vector<MountEntry>& mounts,
                                    const std::filesystem::path& folder) {
  std::optional<MountEntry> best;
  size_t bestDepth = 0;
  for (const MountEntry& m : mounts) {
    // Path iterators step by component, so "/mnt/a" is no prefix of "/mnt/ab".
    auto [mi, fi] = std::mismatch(m.mountPoint.begin(), m.mountPoint.end(), folder.begin(),
                                  folder.end());
    // "/" mount points end with an empty component in some spellings; ignore trailing empties.
    bool prefix = mi == m.mountPoint.end() || (std::next(mi) == m.mountPoint.end() && mi->empty());
    if (!prefix) continue;
    // Depth counts components; "/" has one, so any deeper matching mount replaces it.
    size_t depth = std::distance(m.mountPoint.begin(), m.mountPoint.end());
    // The >= lets a later entry at equal depth win, which picks the topmost of stacked mounts.
    if (!best || depth >= bestDepth) {
      best = m;
      bestDepth = depth;
    }
  }
  return best;
}

std::optional<MountEntry> FindMountOfDisk(
    const std::vector<MountEntry>& mounts, const std::string& disk,
    const std::function<std::string(const std::string& source)>& diskOf) {
  if (disk.empty()) return std::nullopt;
  for (const MountEntry& m : mounts) {
    // Only sources under /dev/ reach diskOf, and the first match in table order is returned.
    if (m.source.rfind("/dev/", 0) == 0 && diskOf(m.source) == disk) return m;
  }
  return std::nullopt;
}

}  // namespace vant::volume
