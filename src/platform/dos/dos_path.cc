#include "platform/dos/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "common/ascii_case.h"
#include "platform/dos/dos_error.h"
#include "platform/posix/error_line.h"
#include "platform/posix/who_refused.h"

namespace {

// The run's settings, given once at start and read at every lookup.
const Settings* given = nullptr;

// Rank of a case-insensitive match: all upper case first, then all lower.
int MatchRank(std::string_view name) {
  if (std::none_of(name.begin(), name.end(), IsLowerAscii)) return 0;
  if (std::none_of(name.begin(), name.end(), IsUpperAscii)) return 1;
  return 2;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The entry of `folder` that matches `name` ignoring case, or "". A folder
// that is missing leaves `err` 0, for the caller to tell; one that cannot be
// opened or read sets `err` to its errno, since a listing cut short may have
// lost the match.
std::string FindIgnoringCase(const std::string& folder, std::string_view name,
                             int& err) {
  err = 0;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    if (errno != ENOENT && errno != ENOTDIR) err = errno;
    return {};
  }
  std::string best;
  int bestRank = 3;
  // readdir tells its end and its failure apart only by errno.
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (SameIgnoringCase(candidate, name)) {
      int rank = MatchRank(candidate);
      if (rank < bestRank || (rank == bestRank && candidate < best)) {
        best.assign(candidate);
        bestRank = rank;
      }
    }
    errno = 0;
  }
  err = errno;
  closedir(dir);
  return err == 0 ? best : std::string();
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(name);
  return path;
}

// The host path of `name` in `folder`: the entry itself, else its match in
// another case; "" when there is neither, or when `folder` cannot be read
// (`err` then holds the errno).
std::string FindEntry(const std::string& folder, std::string_view name,
                      int& err) {
  err = 0;
  std::string exact = Join(folder, name);
  if (Exists(exact)) return exact;
  std::string found = FindIgnoringCase(folder, name, err);
  return found.empty() ? found : Join(folder, found);
}

// Blanks at the end of a DOS name are its padding.
std::string_view DropTrailingBlanks(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// The name as DOS keeps it: the part before the first dot cut to 8
// characters, the part after it to 3, each without its padding.
std::string DosForm(std::string_view name) {
  std::size_t dot = name.find('.');
  std::string form(
      DropTrailingBlanks(name.substr(0, std::min(dot, std::size_t{8}))));
  if (dot != std::string_view::npos) {
    std::string_view extension =
        DropTrailingBlanks(name.substr(dot + 1).substr(0, 3));
    if (!extension.empty()) {
      form += '.';
      form.append(extension);
    }
  }
  return form;
}

// Why DOS could not take `name`, or "" when it can.
std::string NotDosName(std::string_view name) {
  if (name == "." || name == "..") return {};
  bool dotSeen = false;
  for (char ch : name) {
    if (static_cast<unsigned char>(ch) < 32 ||
        std::string_view("\"*+,/:;<=>?[]|").find(ch) !=
            std::string_view::npos) {
      return "not a DOS name: '" + std::string(1, ch) + "'";
    }
    if (ch == '.') {
      if (dotSeen) return "not a DOS name: a second '.'";
      dotSeen = true;
    }
  }
  return {};
}

// True when `name`, with or without an extension, is a device DOS keeps in
// every folder, so that a file of that name cannot be made there.
bool IsDosDevice(std::string_view name) {
  std::string_view base = DropTrailingBlanks(name.substr(0, name.find('.')));
  for (std::string_view device :
       {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1",
        "LPT2", "LPT3", "CLOCK$", "EMMXXXX0", "XMSXXXX0", "MSCD001"}) {
    if (SameIgnoringCase(base, device)) return true;
  }
  return false;
}

// DOS resolves "." and ".." in the text before it looks up any folder, so
// a drive path stays inside its drive.
int ResolveDots(std::vector<std::string_view>& parts) {
  std::vector<std::string_view> kept;
  for (std::string_view part : parts) {
    if (part == ".") continue;
    if (part != "..") {
      kept.push_back(part);
    } else if (kept.empty()) {
      return 3;
    } else {
      kept.pop_back();
    }
  }
  parts.swap(kept);
  return 0;
}

// Why `dosPath` could not be mapped: NamedFailure with the verb of the
// mapping.
DosFailure Fail(int code, std::string_view dosPath, bool forCreate,
                std::string hostPath, std::string why) {
  return NamedFailure(code, forCreate ? "creating" : "opening",
                      std::string(dosPath), std::move(hostPath),
                      std::move(why));
}

// Why the folder `exact`, the next one below `folder`, is not there.
std::string NoFolder(const std::string& folder, const std::string& exact) {
  struct stat info;
  if (!folder.empty() && stat(folder.c_str(), &info) == 0 &&
      !S_ISDIR(info.st_mode)) {
    return ShownName(folder) + " is not a folder";
  }
  return "folder " + ShownName(exact) + " not found";
}

// The folder `path` could not be listed, so a name in it may be missed.
DosFailure Unreadable(int err, const std::string& path,
                      std::string_view dosPath, bool forCreate) {
  std::string folder = path.empty() ? std::string(".") : path;
  std::string why;
  if (err == EACCES || err == EPERM) why = WhoRefused(folder, Access::kRead);
  if (why.empty()) {
    why = "folder " + ShownName(folder) +
          " cannot be read: " + std::strerror(err);
  }
  return Fail(DosErrorOf(err, IoKind::kRead), dosPath, forCreate, {},
              std::move(why));
}

}  // namespace

[[gnu::cold]] void StartDrives(const Settings& settings) { given = &settings; }

namespace {

[[gnu::cold]] DosFailure MapDosPath(std::string_view dosPath, bool forCreate,
                                    std::string& hostPath) {
  std::string base;
  // A DOS name ends at its first NUL.
  std::string_view rest = dosPath.substr(0, dosPath.find('\0'));
  bool onDrive = rest.size() >= 2 && rest[1] == ':';
  if (onDrive) {
    char drive = UpperAscii(rest[0]);
    if (drive < 'A' || drive > 'Z') {
      return Fail(3, dosPath, forCreate, {},
                  std::string(rest.substr(0, 2)) + " is not a drive");
    }
    if (given == nullptr) {
      return Fail(3, dosPath, forCreate, {}, "no drive settings were read");
    }
    const DriveSetting& mapped = given->drives[drive - 'A'];
    if (mapped.folder.empty()) {
      return Fail(3, dosPath, forCreate, {}, mapped.problem);
    }
    base = mapped.folder;
    rest.remove_prefix(2);
  } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    base = "/";
  }

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
      std::string_view part = rest.substr(start, i - start);
      // On a drive, names are DOS names: "BULL   " is BULL.
      if (onDrive) part = DropTrailingBlanks(part);
      if (!part.empty()) parts.push_back(part);
      start = i + 1;
    }
  }
  if (onDrive) {
    for (std::string_view part : parts) {
      if (std::string why = NotDosName(part); !why.empty()) {
        return Fail(3, dosPath, forCreate, {}, std::move(why));
      }
    }
    if (ResolveDots(parts) != 0) {
      return Fail(3, dosPath, forCreate, {},
                  ".. goes above the root of drive " +
                      std::string(1, UpperAscii(dosPath[0])) + ":");
    }
  }

  std::string path = base;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    // On a drive the host is asked for the name DOS asks for.
    std::string dosName;
    if (onDrive) dosName = DosForm(parts[i]);
    std::string_view name = onDrive ? std::string_view(dosName) : parts[i];
    std::string exact = Join(path, name);
    if (name == "." || name == "..") {
      path = exact;
      continue;
    }
    int err = 0;
    std::string found = FindEntry(path, name, err);
    if (err != 0) return Unreadable(err, path, dosPath, forCreate);
    // What DOS cannot see, since the host has it under a longer name.
    std::string unseen;
    if (found.empty() && name != parts[i]) {
      unseen = FindEntry(path, parts[i], err);
      if (err != 0) return Unreadable(err, path, dosPath, forCreate);
      if (!unseen.empty()) {
        unseen = "; the host has " + ShownName(unseen) +
                 ", which DOS does not see under that name";
      }
    }
    if (found.empty()) {
      struct stat info;
      if (!last || (!path.empty() && (stat(path.c_str(), &info) != 0 ||
                                      !S_ISDIR(info.st_mode)))) {
        return Fail(3, dosPath, forCreate, {}, NoFolder(path, exact) + unseen);
      }
      if (!forCreate) {
        return Fail(2, dosPath, forCreate, exact,
                    std::strerror(ENOENT) + unseen);
      }
      // A long name beside the DOS form is left alone.
      found = exact;
    }
    if (onDrive && last && forCreate && IsDosDevice(name)) {
      return Fail(5, dosPath, forCreate, found, "a DOS device name");
    }
    path = found;
  }
  if (path.empty()) path.assign(1, '.');
  hostPath = path;
  return {};
}

// Maps `dosPath` and, for a run as root, checks the way to what it names.
[[gnu::cold]] DosFailure LocateHostPath(std::string_view dosPath,
                                        bool forCreate, std::string& hostPath,
                                        CheckedWay& way) {
  std::string mapped;
  if (DosFailure failure = MapDosPath(dosPath, forCreate, mapped);
      failure.code != 0) {
    return failure;
  }
  std::string reason;
  if (int err = CheckTrustedWay(mapped, way, reason); err != 0) {
    // A folder gone since it was found is a missing folder still.
    int code = err == ENOENT ? 3 : DosErrorOf(err, IoKind::kOpen);
    return Fail(code, dosPath, forCreate, mapped, std::move(reason));
  }
  hostPath = std::move(mapped);
  return {};
}

}  // namespace

[[gnu::cold]] DosFailure LocateDosFile(std::string_view dosPath,
                                       std::string& hostPath, CheckedWay& way) {
  return LocateHostPath(dosPath, false, hostPath, way);
}

[[gnu::cold]] DosFailure LocateNewDosFile(std::string_view dosPath,
                                          std::string& hostPath,
                                          CheckedWay& way) {
  return LocateHostPath(dosPath, true, hostPath, way);
}

[[gnu::cold]] DosFailure HostPathOf(std::string_view dosPath, bool forCreate,
                                    std::string& hostPath) {
  CheckedWay way;
  DosFailure failure = LocateHostPath(dosPath, forCreate, hostPath, way);
  CloseCheckedWay(way);
  return failure;
}
