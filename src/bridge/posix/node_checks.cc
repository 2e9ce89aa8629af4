/*
 * Finds out whether a node's folder and the drive settings can work, and puts what stands in the
 * way into a message, an empty string meaning nothing does. One check tests the folder's
 * permissions, another reads the KORVA_DRIVE_ entries of the environment, and the last turns a DOS
 * path into a host path through such an entry and compares the two folders. Nothing is changed on
 * disk and no state is kept between calls.
 */
#include "bridge/posix/node_checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/ascii_case.h"
#include "platform/posix/error_line.h"
#include "platform/posix/who_refused.h"

namespace {

constexpr std::string_view kDrivePrefix = "KORVA_DRIVE_";

// The value of `name` in `environment`, if set.
std::optional<std::string> Setting(const std::vector<std::string>& environment,
                                   const std::string& name) {
  // The '=' must follow the name at once, so KORVA_DRIVE_C does not match KORVA_DRIVE_CD=/x. The
  // first match wins.
  for (const std::string& entry : environment)
    if (entry.size() > name.size() &&
        entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  return std::nullopt;
}

// The entry of `folder` that is `name`, or else the first in byte order
// that is it in another case; `name` itself when there is none.
std::string EntryNamed(const std::string& folder, const std::string& name) {
  struct stat info;
  // lstat finds a symbolic link even when its target is missing, so the exact name still wins.
  if (lstat((folder + "/" + name).c_str(), &info) == 0) return name;
  std::vector<std::string> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (SameIgnoringCase(entry->d_name, name)) found.push_back(entry->d_name);
    closedir(dir);
  }
  if (found.empty()) return name;
  // readdir promises no order, so taking the smallest name keeps the choice the same from run to
  // run.
  return *std::min_element(found.begin(), found.end());
}

// `rest` of a DOS path ("\GT\NODE1") under `folder`.
std::string HostFolderOf(std::string folder, std::string_view rest) {
  std::vector<std::string> parts;
  // For "\GT\NODE1" the first part is empty and skipped, then come GT and NODE1; `at` is then 10,
  // past the size of 9, and the loop ends.
  for (std::size_t at = 0; at <= rest.size();) {
    std::size_t end = rest.find_first_of("\\/", at);
    if (end == std::string_view::npos) end = rest.size();
    std::string part(rest.substr(at, end - at));
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the drive's root is dropped, as there is no part left to take back.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  for (const std::string& part : parts) {
    std::string base = folder == "/" ? "" : folder;
    folder = base + "/" + EntryNamed(folder, part);
  }
  return folder;
}

// Device and inode decide, so paths that differ by symbolic links still match; a path that stat
// cannot reach matches nothing.
bool SameFolder(const std::string& a, const std::string& b) {
  struct stat one, two;
  return stat(a.c_str(), &one) == 0 && stat(b.c_str(), &two) == 0 &&
         one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

}  // namespace

std::string NodeFolderProblem(const std::string& nodeDir) {
  struct stat info;
  if (stat(nodeDir.c_str(), &info) != 0)
    return "--node " + ShownName(nodeDir) + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode))
    return "--node " + ShownName(nodeDir) + ": " + std::strerror(ENOTDIR);
  // Removing a file takes write and search permission on its folder, tested here for the effective
  // user, whom unlink goes by too.
  if (faccessat(AT_FDCWD, nodeDir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    int error = errno;
    return "--node " + ShownName(nodeDir) + ": " +
           WhyFailed(error, nodeDir + "/KORVA.REQ", Access::kCreate) +
           ", and the bridge removes KORVA.REQ there";
  }
  return "";
}

std::string DriveSettingProblem(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    // The index of the '=': the prefix fills 0 to 11, the drive letter is at 12, so this is 13.
    std::size_t equals = kDrivePrefix.size() + 1;
    if (entry.size() <= equals ||
        entry.compare(0, kDrivePrefix.size(), kDrivePrefix) != 0 ||
        entry[equals] != '=' || !IsUpperAscii(UpperAscii(entry[equals - 1])))
      continue;
    std::string name = entry.substr(0, equals);
    std::string folder = entry.substr(equals + 1);
    // An empty value passes here; GtPathProblem reports it when the path needs that drive.
    if (folder.empty() || folder[0] == '/') continue;
    if (folder[0] == '~')
      return name + " " + ShownName(folder) +
             ": begins with ~, which no shell expanded here; give the folder "
             "from / on";
    return name + " " + ShownName(folder) +
           ": a relative folder, which korva would look for wherever it "
           "starts; give the folder from / on";
  }
  return "";
}

std::string GtPathProblem(const std::string& gtPath, const std::string& nodeDir,
                          const std::vector<std::string>& environment) {
  std::string host, through;
  char letter =
      gtPath.size() >= 2 && gtPath[1] == ':' ? UpperAscii(gtPath[0]) : '\0';
  if (IsUpperAscii(letter)) {
    std::string upper = std::string(kDrivePrefix) + letter;
    std::string lower = std::string(kDrivePrefix) + LowerAscii(letter);
    // The upper-case setting wins, as in korva.
    std::optional<std::string> folder = Setting(environment, upper);
    through = upper;
    if (!folder) {
      folder = Setting(environment, lower);
      through = lower;
    }
    // An upper-case setting that is present but empty still hides the lower-case one and ends
    // here.
    if (!folder || folder->empty())
      return "--gtpath " + ShownName(gtPath) + ": " + upper +
             " is not set, so korva cannot find the node's files; set it to "
             "the folder DOSBox mounts as that drive";
    // With KORVA_DRIVE_C=/srv/c, "C:\GT\NODE1" gives /srv/c/GT/NODE1, or /srv/c/gt/node1 when the
    // folders are spelled so on disk.
    host = HostFolderOf(*folder, std::string_view(gtPath).substr(2));
    through = " through " + through + "=" + ShownName(*folder);
  } else {
    host = gtPath;
    std::replace(host.begin(), host.end(), '\\', '/');
  }
  if (SameFolder(host, nodeDir)) return "";
  return "--gtpath " + ShownName(gtPath) + " names " + ShownName(host) +
         through + ", not --node " + ShownName(nodeDir) +
         ": korva would serve the caller from another folder's files";
}
