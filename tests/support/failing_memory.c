/* Preloaded into a program under test: while a test says so, the program's
 * memory runs out. Anonymous mmap()s and malloc()s (calloc, realloc and aligned
 * allocations too) of a size in a range fail with ENOMEM, the way they do when
 * the kernel or the address space has no more to give.
 *
 *   BIAOBAI_FAIL_SWITCH=/path/of/file  its first byte, '1' to fail, '0' not to
 *   BIAOBAI_FAIL_MMAP=LOW-HIGH         bytes of the anonymous mappings that fail
 *   BIAOBAI_FAIL_MALLOC=LOW-HIGH       bytes of the allocations that fail
 *
 * The switch file is mapped, so the test's write to it counts from the next
 * call on, at no cost to the program's speed. Not for sanitizer builds, whose
 * allocator must come first. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

struct range {
    size_t low, high;
};

static const volatile char* switch_byte;
static struct range mmap_range = {1, 0}; /* empty until read */
static struct range malloc_range = {1, 0};

static struct range read_range(const char* name)
{
    struct range range = {1, 0};
    const char* text = getenv(name);
    unsigned long long low = 0, high = 0;
    if (text != NULL && sscanf(text, "%llu-%llu", &low, &high) == 2) {
        range.low = (size_t)low;
        range.high = (size_t)high;
    }
    return range;
}

__attribute__((constructor)) static void read_settings(void)
{
    mmap_range = read_range("BIAOBAI_FAIL_MMAP");
    malloc_range = read_range("BIAOBAI_FAIL_MALLOC");
    const char* path = getenv("BIAOBAI_FAIL_SWITCH");
    if (path == NULL) return;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    void* mapped = (void*)syscall(SYS_mmap, NULL, 1, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped != MAP_FAILED) switch_byte = mapped;
}

static int fails(const struct range* range, size_t size)
{
    return switch_byte != NULL && size >= range->low && size <= range->high && *switch_byte == '1';
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    if ((flags & MAP_ANONYMOUS) && fails(&mmap_range, length)) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return (void*)syscall(SYS_mmap, address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    return mmap(address, length, protection, flags, fd, offset);
}

void* malloc(size_t size)
{
    if (fails(&malloc_range, size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    if (size != 0 && count <= SIZE_MAX / size && fails(&malloc_range, count * size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size)
{
    if (fails(&malloc_range, size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(pointer, size);
}

int posix_memalign(void** result, size_t alignment, size_t size)
{
    if (fails(&malloc_range, size)) return ENOMEM;
    void* memory = __libc_memalign(alignment, size);
    if (memory == NULL) return ENOMEM;
    *result = memory;
    return 0;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    if (fails(&malloc_range, size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_memalign(alignment, size);
}
