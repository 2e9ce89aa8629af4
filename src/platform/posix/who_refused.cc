/*
 * Explains a refused access after the fact by repeating the checks in the order the system meets
 * them: search permission on each folder from the top down, then the holding folder for a create,
 * then the file itself. The first refusal found becomes the text. An empty text means that none
 * was found, and WhyFailed then falls back to the system's message.
 */
#include "platform/posix/who_refused.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/error_line.h"

namespace {

// True when the run's effective user may `mode` (R_OK, W_OK, X_OK) `path`
// by its permission bits. A file with no write bit is read-only even to
// root, as the host's create would find it; a folder is the system's to
// judge.
bool Allowed(const std::string& path, const struct stat& info, int mode) {
  if (mode == W_OK && !S_ISDIR(info.st_mode) && (info.st_mode & 0222) == 0) {
    return false;
  }
  // AT_EACCESS asks for the effective user; without it the real user would be judged.
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

std::string Owner(const struct stat& info) {
  return "owner " + UserName(info.st_uid) + ", mode " + ModeText(info.st_mode);
}

std::string FolderRefusal(const std::string& folder, const struct stat& info,
                          const char* right) {
  return "folder " + ShownName(folder) + " is not " + right + " by " +
         UserName(geteuid()) + " (" + Owner(info) + ")";
}

// The folders from the top of `path` down to the one that holds it.
std::vector<std::string> FoldersOnTheWay(const std::string& path) {
  // "/srv/bbs/BULL" gives "/", "/srv" and "/srv/bbs"; a bare "BULL" gives ".", so the list is
  // never empty and its last entry is the holding folder.
  std::vector<std::string> folders;
  if (path.starts_with('/')) folders.push_back("/");
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    folders.push_back(path.substr(0, slash));
  }
  if (folders.empty()) folders.push_back(".");
  return folders;
}

}  // namespace

std::string WhoRefused(const std::string& path, Access access) {
  struct stat info;
  for (const std::string& folder : FoldersOnTheWay(path)) {
    // Nothing below a missing folder can be judged, so the search ends without blaming anyone.
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) break;
    if (!Allowed(folder, info, X_OK)) {
      return FolderRefusal(folder, info, "searchable");
    }
  }
  bool exists = stat(path.c_str(), &info) == 0;
  if (access == Access::kCreate) {
    std::vector<std::string> folders = FoldersOnTheWay(path);
    const std::string& folder = folders.back();
    struct stat where;
    if (stat(folder.c_str(), &where) == 0 && !Allowed(folder, where, W_OK)) {
      return FolderRefusal(folder, where, "writable");
    }
    if (!exists) return "";
  }
  if (!exists) return "";
  // A create over an existing file is judged as a write to that file.
  bool reading = access == Access::kRead;
  if (Allowed(path, info, reading ? R_OK : W_OK)) return "";
  if (S_ISDIR(info.st_mode)) {
    return FolderRefusal(path, info, reading ? "readable" : "writable");
  }
  const char* refused = reading ? "not readable" : "read-only";
  if (info.st_uid == geteuid()) {
    return ShownName(path) + " is " + refused + " (" + Owner(info) + ")";
  }
  return ShownName(path) + " belongs to " + UserName(info.st_uid) + " and is " +
         refused + (reading ? " by " : " to ") + UserName(geteuid()) +
         " (mode " + ModeText(info.st_mode) + ")";
}

std::string WhyFailed(int err, const std::string& path, Access access) {
  if (err == EACCES || err == EPERM) {
    // The text comes from `err`, not errno, which the checks made here may have changed.
    if (std::string why = WhoRefused(path, access); !why.empty()) return why;
  }
  return std::strerror(err);
}

std::string UserName(unsigned uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // A user without an entry gives 0 with `found` null, so both are tested.
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(uid);
}

std::string ModeText(unsigned mode) {
  std::string text = "0000";
  for (int i = 3; i >= 0; --i, mode >>= 3) {
    // Fills from the right, three bits a digit: 0100644 gives 4, 4, 6, 0, so "0644", and the file
    // type bits drop off.
    text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (mode & 7));
  }
  return text;
}
