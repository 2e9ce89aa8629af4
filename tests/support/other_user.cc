/*
 * Forks a child that gives up root, so that the test process keeps it, and judges the child by its
 * exit status. Memory is not shared after the fork, so a run's output comes back as files in a
 * temporary folder, read once the child has exited with 0.
 */
#include "support/other_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "hostgen.h"

namespace {

// The groups and gid go first: after setuid has given up root, changing them would be refused.
bool SwitchTo(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  return setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 &&
         setuid(uid) == 0;
}

bool ChildSucceeded(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

KorvaRun RunKorvaAs(const KorvaCall& call, uid_t uid, gid_t gid,
                    const std::vector<gid_t>& groups) {
  std::string results = MakeTempDir();
  // The switched account must be able to create its result files here.
  chmod(results.c_str(), 0777);
  // The build tree may lie where that account cannot reach (a home folder
  // of mode 0700), so the program runs from a copy beside the results.
  KorvaCall asUser = call;
  if (asUser.program.empty()) {
    asUser.program = results + "/korva";
    WriteBytes(asUser.program, ReadFileBytes(KORVA_BINARY));
    chmod(asUser.program.c_str(), 0755);
  }
  pid_t pid = fork();
  if (pid == 0) {
    // _exit skips the exit handlers and stdio buffers that the child inherited from the test
    // binary.
    if (!SwitchTo(uid, gid, groups)) _exit(120);
    try {
      KorvaRun run = RunKorvaProcess(asUser);
      WriteBytes(results + "/out", run.out);
      WriteBytes(results + "/err", run.err);
      WriteBytes(results + "/status", std::to_string(run.status));
    } catch (...) {
      _exit(121);
    }
    _exit(0);
  }
  KorvaRun run;
  // Only out, err and status cross over; the other fields of the run keep their defaults.
  if (ChildSucceeded(pid)) {
    run.out = ReadFileBytes(results + "/out");
    run.err = ReadFileBytes(results + "/err");
    run.status = std::stoi(ReadFileBytes(results + "/status"));
  }
  RemoveTree(results);
  return run;
}

bool DoAsUser(uid_t uid, gid_t gid, const std::function<bool()>& steps) {
  pid_t pid = fork();
  if (pid == 0) {
    bool done = false;
    try {
      done = SwitchTo(uid, gid, {}) && steps();
    } catch (...) {
    }
    _exit(done ? 0 : 1);
  }
  return ChildSucceeded(pid);
}
