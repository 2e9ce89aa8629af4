// korva-pair-timer: times commands side by side, one round after another,
// each round running every command once (in a rotating order, so that no
// command always follows the same one), and prints one line per round.
//
// usage: korva-pair-timer ROUNDS COMMAND [-- COMMAND]...
//   COMMAND: STEP [&& STEP]...
//   STEP:    OUTPUT [NAME=VALUE]... PROGRAM [ARGUMENT]...
//
// OUTPUT is the file that receives the program's standard output (created
// or truncated; /dev/null works); NAME=VALUE words are added to the
// program's environment, with no process in between. Programs joined by && run
// one after the other and count as one command. Each round prints,
// tab-separated, every command's wall time in microseconds from spawn to exit;
// the last line is "maxrss" and every command's largest peak resident set in
// KiB. Three rounds before the first are not printed, to warm the caches.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWarmupRounds = 3;

struct Step {
  std::string output;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

struct Command {
  std::vector<Step> steps;
  long maxRssKib = 0;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "korva-pair-timer: %s\n", message.c_str());
  std::exit(2);
}

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e6 +
         static_cast<double>(now.tv_nsec) / 1e3;
}

// Runs one step to its end; a failing program ends the timing.
void RunStep(Step& step, long& maxRssKib) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, step.output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, step.argv[0], &actions, nullptr,
                           step.argv.data(), step.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    Fail(std::string("cannot run ") + step.argv[0] + ": " +
         std::strerror(error));
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) Fail("wait4 failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail(std::string(step.argv[0]) + " failed");
  }
  if (usage.ru_maxrss > maxRssKib) maxRssKib = usage.ru_maxrss;
}

double RunCommand(Command& command) {
  double start = Now();
  for (Step& step : command.steps) RunStep(step, command.maxRssKib);
  return Now() - start;
}

// Ends the step being read: its argument and environment lists closed, it
// joins the last command.
void FinishStep(Step& step, std::vector<Command>& commands) {
  if (step.output.empty() || step.argv.empty()) {
    Fail("each command needs an output file and a program");
  }
  step.argv.push_back(nullptr);
  for (char** name = environ; *name != nullptr; ++name) {
    step.envp.push_back(*name);
  }
  step.envp.push_back(nullptr);
  commands.back().steps.push_back(step);
  step = Step();
}

std::vector<Command> ParseCommands(int argc, char** argv) {
  std::vector<Command> commands(1);
  Step step;
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--" || word == "&&") {
      FinishStep(step, commands);
      if (word == "--") commands.emplace_back();
    } else if (step.output.empty()) {
      step.output = word;
    } else if (step.argv.empty() && word.find('=') != std::string::npos) {
      step.envp.push_back(argv[i]);
    } else {
      step.argv.push_back(argv[i]);
    }
  }
  FinishStep(step, commands);
  return commands;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) Fail("usage: korva-pair-timer ROUNDS COMMAND [-- COMMAND]...");
  int rounds = std::atoi(argv[1]);
  if (rounds < 1) Fail("ROUNDS must be at least 1");
  std::vector<Command> commands = ParseCommands(argc, argv);
  std::size_t count = commands.size();
  std::vector<double> times(count);
  for (int round = -kWarmupRounds; round < rounds; ++round) {
    std::size_t first = static_cast<std::size_t>(round + kWarmupRounds);
    for (std::size_t k = 0; k < count; ++k) {
      std::size_t which = (first + k) % count;
      times[which] = RunCommand(commands[which]);
    }
    if (round < 0) continue;
    for (std::size_t k = 0; k < count; ++k) {
      std::printf(k == 0 ? "%.1f" : "\t%.1f", times[k]);
    }
    std::printf("\n");
  }
  std::printf("maxrss");
  for (const Command& command : commands) {
    std::printf("\t%ld", command.maxRssKib);
  }
  std::printf("\n");
  return 0;
}
