// The binfmt_misc handler of .ci/qemu_tests.sh: hands a target program to
// qemu-user through the target's loader, started by name with the target's
// library folder, and with LOCPATH where the target needs its own locales.
// Built static, so that an LD_PRELOAD meant for the target program never
// reaches a host loader on the way. With the P flag the kernel passes the
// program's path, then its own argv[0], then its arguments.
// Built with -D for KORVA_QEMU, KORVA_QEMU_LOADER, KORVA_QEMU_LIBRARIES and
// KORVA_QEMU_LOCALES (empty for none).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("qemu_binfmt: started without a program\n", stderr);
    return 127;
  }
  std::string locales = std::string("LOCPATH=") + KORVA_QEMU_LOCALES;
  std::vector<char*> args = {const_cast<char*>(KORVA_QEMU)};
  if (KORVA_QEMU_LOCALES[0] != '\0') {
    args.push_back(const_cast<char*>("-E"));
    args.push_back(locales.data());
  }
  for (const char* arg :
       {KORVA_QEMU_LOADER, "--library-path", KORVA_QEMU_LIBRARIES, "--argv0"}) {
    args.push_back(const_cast<char*>(arg));
  }
  args.push_back(argv[2]);
  args.push_back(argv[1]);
  args.insert(args.end(), argv + 3, argv + argc);
  args.push_back(nullptr);
  execv(KORVA_QEMU, args.data());
  std::perror(KORVA_QEMU);
  return 127;
}
