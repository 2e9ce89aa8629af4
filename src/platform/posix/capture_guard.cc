/*
 * Compares each file the run opens with one remembered capture target and latches a refusal at the
 * first match. GuardCaptureTarget has to come first, since KeepCaptureOff returns at once while no
 * target is set. The refusal then stands until GuardCaptureTarget runs again, and CaptureRefused
 * reads just that flag.
 */
#include "platform/posix/capture_guard.h"

#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "platform/posix/host_path.h"
#include "platform/posix/settings.h"

namespace {

// Where a file lies: its folder's device and inode and its name there.
struct Place {
  dev_t folderDevice = 0;
  ino_t folderInode = 0;
  std::string name;
};

struct Guarded {
  bool set = false;
  std::string path;  // as KORVA_SCREEN gave it
  Place place;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

Guarded capture;
volatile sig_atomic_t refused = 0;

// For "out/s.txt" the name is "s.txt" and "out" is looked up; the file itself need not exist.
bool PlaceOf(const std::string& path, Place& place) {
  std::size_t slash = path.rfind('/');
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat info;
  if (stat(FolderOf(path).c_str(), &info) != 0) return false;
  place.folderDevice = info.st_dev;
  place.folderInode = info.st_ino;
  return true;
}

}  // namespace

void GuardCaptureTarget(std::string_view target) {
  capture = Guarded();
  refused = 0;
  capture.path.assign(target);
  capture.set = PlaceOf(capture.path, capture.place);
  struct stat info;
  if (capture.set && stat(capture.path.c_str(), &info) == 0) {
    capture.exists = true;
    capture.device = info.st_dev;
    capture.inode = info.st_ino;
  }
}

bool CaptureRefused() { return refused != 0; }

void KeepCaptureOff(std::string_view hostPath, std::string_view what) {
  if (!capture.set || refused) return;
  std::string path(hostPath);
  struct stat info;
  // Device and inode match the target even under another name, through a link.
  bool same = capture.exists && stat(path.c_str(), &info) == 0 &&
              info.st_dev == capture.device && info.st_ino == capture.inode;
  Place place;
  // Catches a target that did not exist, or had another inode, when it was remembered.
  if (!same && PlaceOf(path, place)) {
    same = place.name == capture.place.name &&
           place.folderDevice == capture.place.folderDevice &&
           place.folderInode == capture.place.folderInode;
  }
  if (!same) return;
  // Set before the line is written, so a handler interrupting that already sees the refusal.
  refused = 1;
  std::string reason = "is ";
  reason += what;
  ReportUnusableSetting("KORVA_SCREEN", capture.path, reason, "no capture");
}
