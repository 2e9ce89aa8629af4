// Preloaded into the program under test (LD_PRELOAD): the allocation that
// FAIL_ALLOCATION_AT numbers (1 for the first operator new) fails the way
// memory runs out: the malloc beneath the program's operator new answers
// nullptr, and the program's own operator new calls its new-handler or
// throws std::bad_alloc. Every other allocation succeeds, unless
// FAIL_ALLOCATION_ONWARD is set: then every one from that one on fails, as
// memory that stays exhausted.
//
// korva carries the C++ runtime linked in, so its operator new cannot be
// replaced from outside; malloc can. The shim tells the program's operator
// new by its address range, read from the program's symbol table (or, for
// a program on the shared runtime, from the dynamic symbol).

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

// operator new(std::size_t), std::size_t being unsigned long or int.
constexpr const char* kOperatorNew =
    std::is_same_v<std::size_t, unsigned long> ? "_Znwm" : "_Znwj";

struct Range {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
};

struct Program {
  std::uintptr_t bias = 0;
  const char* path = nullptr;
};

// The first object is the program itself: its name is empty when the
// kernel started it, its path when a loader did (as under qemu-user).
int FindProgram(dl_phdr_info* info, std::size_t, void* data) {
  auto* program = static_cast<Program*>(data);
  program->bias = info->dlpi_addr;
  program->path = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0'
                      ? info->dlpi_name
                      : reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  return 1;
}

// operator new as the program's symbol table defines it; empty when the
// program takes it from a shared library.
Range FromProgram() {
  Range range;
  Program program;
  dl_iterate_phdr(FindProgram, &program);
  int fd =
      program.path != nullptr ? open(program.path, O_RDONLY | O_CLOEXEC) : -1;
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return range;
  void* map = mmap(nullptr, info.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return range;
  const auto* bytes = static_cast<const unsigned char*>(map);
  const auto* header = static_cast<const ElfW(Ehdr)*>(map);
  const auto* sections =
      reinterpret_cast<const ElfW(Shdr)*>(bytes + header->e_shoff);
  for (int i = 0; i < header->e_shnum && range.end == 0; ++i) {
    if (sections[i].sh_type != SHT_SYMTAB) continue;
    const auto* symbols =
        reinterpret_cast<const ElfW(Sym)*>(bytes + sections[i].sh_offset);
    const char* names = reinterpret_cast<const char*>(
        bytes + sections[sections[i].sh_link].sh_offset);
    std::size_t count = sections[i].sh_size / sizeof(ElfW(Sym));
    for (std::size_t k = 0; k < count; ++k) {
      const ElfW(Sym)& symbol = symbols[k];
      if (symbol.st_shndx != SHN_UNDEF && symbol.st_size != 0 &&
          std::strcmp(names + symbol.st_name, kOperatorNew) == 0) {
        range.start = program.bias + symbol.st_value;
        range.end = range.start + symbol.st_size;
        break;
      }
    }
  }
  munmap(map, info.st_size);
  return range;
}

// operator new of the shared C++ runtime.
Range FromSharedRuntime() {
  Range range;
  void* address = dlsym(RTLD_DEFAULT, kOperatorNew);
  Dl_info info;
  void* entry = nullptr;
  if (address != nullptr &&
      dladdr1(address, &info, &entry, RTLD_DL_SYMENT) != 0 &&
      entry != nullptr) {
    range.start = reinterpret_cast<std::uintptr_t>(address);
    range.end = range.start + static_cast<const ElfW(Sym)*>(entry)->st_size;
  }
  return range;
}

bool ready = false;
Range operatorNew;
long failAt = 0;
bool onward = false;
long seen = 0;

}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (!ready) {
    ready = true;  // before the look-up, which may allocate itself
    const char* text = std::getenv("FAIL_ALLOCATION_AT");
    failAt = text == nullptr ? 0 : std::atol(text);
    onward = std::getenv("FAIL_ALLOCATION_ONWARD") != nullptr;
    operatorNew = FromProgram();
    if (operatorNew.end == 0) operatorNew = FromSharedRuntime();
  }
  auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  if (caller >= operatorNew.start && caller < operatorNew.end &&
      (++seen == failAt || (onward && failAt > 0 && seen > failAt))) {
    return nullptr;
  }
  return __libc_malloc(size);
}
