// Preloaded into the program under test (LD_PRELOAD): the allocation that
// FAIL_ALLOCATION_AT numbers (1 for the first operator new) fails the way
// the standard operator new fails when memory runs out, by calling the
// new-handler or else throwing std::bad_alloc. Every other one succeeds.

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> seen{0};

long FailAt() {
  static const long at = [] {
    const char* text = std::getenv("FAIL_ALLOCATION_AT");
    return text == nullptr ? 0L : std::atol(text);
  }();
  return at;
}

}  // namespace

void* operator new(std::size_t size) {
  if (++seen == FailAt()) {
    if (std::new_handler handler = std::get_new_handler()) handler();
    throw std::bad_alloc();
  }
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* operator new[](std::size_t size) { return operator new(size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
