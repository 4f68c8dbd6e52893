// Counts heap allocations, for the benchmark: loaded into brindlehost with
// LD_PRELOAD, it takes over malloc, calloc, realloc, aligned allocation
// and operator new, and counts every call, and apart those made directly
// from the program's own code (the caller's address lies in the main
// executable, not in the C or C++ runtime). At exit it writes
// "own N\nall M\n" to the file named by BRINDLE_ALLOC_REPORT.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <link.h>
#include <new>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);
}

namespace {

uintptr_t own_low = 0;
uintptr_t own_high = 0;
unsigned long own_count = 0;
unsigned long all_count = 0;

// The executable part of the main program (the first object listed).
int find_main_program(dl_phdr_info *info, size_t, void *)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
            continue;
        uintptr_t low = info->dlpi_addr + segment.p_vaddr;
        uintptr_t high = low + segment.p_memsz;
        if (own_low == 0 || low < own_low)
            own_low = low;
        if (high > own_high)
            own_high = high;
    }
    return 1; // only the first object
}

void tally(const void *caller)
{
    ++all_count;
    auto address = reinterpret_cast<uintptr_t>(caller);
    if (address >= own_low && address < own_high)
        ++own_count;
}

__attribute__((constructor)) void start()
{
    dl_iterate_phdr(find_main_program, nullptr);
}

__attribute__((destructor)) void report()
{
    const char *path = std::getenv("BRINDLE_ALLOC_REPORT");
    if (path == nullptr)
        return;
    char text[96];
    int length = std::snprintf(text, sizeof text, "own %lu\nall %lu\n", own_count, all_count);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    if (length > 0)
        (void)!write(fd, text, static_cast<size_t>(length));
    close(fd);
}

} // namespace

extern "C" {

void *malloc(size_t size)
{
    tally(__builtin_return_address(0));
    return __libc_malloc(size);
}

void *calloc(size_t number, size_t size)
{
    tally(__builtin_return_address(0));
    return __libc_calloc(number, size);
}

void *realloc(void *pointer, size_t size)
{
    tally(__builtin_return_address(0));
    return __libc_realloc(pointer, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    tally(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    tally(__builtin_return_address(0));
    void *pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr)
        return 12; // ENOMEM
    *out = pointer;
    return 0;
}

void free(void *pointer)
{
    __libc_free(pointer);
}

} // extern "C"

namespace {

void *counted_new(size_t size, const void *caller)
{
    tally(caller);
    void *pointer = __libc_malloc(size == 0 ? 1 : size);
    if (pointer == nullptr)
        throw std::bad_alloc();
    return pointer;
}

} // namespace

void *operator new(size_t size)
{
    return counted_new(size, __builtin_return_address(0));
}

void *operator new[](size_t size)
{
    return counted_new(size, __builtin_return_address(0));
}

void *operator new(size_t size, const std::nothrow_t &) noexcept
{
    tally(__builtin_return_address(0));
    return __libc_malloc(size == 0 ? 1 : size);
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
    tally(__builtin_return_address(0));
    return __libc_malloc(size == 0 ? 1 : size);
}

void operator delete(void *pointer) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void *pointer) noexcept
{
    __libc_free(pointer);
}

void operator delete(void *pointer, size_t) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void *pointer, size_t) noexcept
{
    __libc_free(pointer);
}
