/* An allocator to preload (LD_PRELOAD) that fails allocations on request. It interposes malloc,
 * calloc, realloc, reallocarray, posix_memalign, aligned_alloc, memalign, valloc and pvalloc,
 * passes each one to glibc's allocator and, once armed, counts them across every thread:
 *
 *   alloc_fail_arm(0, n)  the n-th allocation after the call returns NULL, and only that one;
 *   alloc_fail_arm(1, n)  every allocation from the n-th on returns NULL;
 *   alloc_fail_disarm()   stops failing and counting; returns the allocations counted since the
 *                         arm point;
 *   alloc_fail_failed()   the allocations failed since the arm point.
 *
 * A process that never arms it allocates as without it. With ALLOC_FAIL_TRACE set in the
 * environment, the first failure writes the failing thread's stack to standard error, and so
 * do an abort and a segmentation fault after the arm point. With ALLOC_FAIL_ONLY set to part of
 * a loaded library's file name, only the allocations made with a frame of that library on the
 * stack are counted (and failed), but for those the C runtime makes for itself (counted_here). */
#define _GNU_SOURCE
#include <errno.h>
#include <link.h>
#include <execinfo.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);

static int armed;
static int from_mode;
static long target;
static long counted;
static long failed;
static int trace;
static __thread int in_trace;
/* The executable code of a loaded library, by part of its file name (end 0: not loaded). */
struct range {
    const char *name;
    uintptr_t start, end;
};
static struct range only, self = {"quarn-alloc-fail"}, libc = {"libc.so"}, loader = {"ld-linux"};

static int in_range(const struct range *range, void *frame) {
    return (uintptr_t)frame >= range->start && (uintptr_t)frame < range->end;
}

/* Whether the allocation is counted: with ALLOC_FAIL_ONLY, one made with a frame of that library
 * on the stack, unless the C runtime itself made it (the allocator's caller is in the C library
 * or the loader: a thread's thread-local blocks, the registration of a thread-local object's
 * destructor), which the library did not ask for. Always without ALLOC_FAIL_ONLY. */
static int counted_here(void) {
    if (only.end == 0)
        return 1;
    void *frames[128];
    in_trace = 1;
    int depth = backtrace(frames, 128);
    in_trace = 0;
    int i = 0;
    while (i < depth && in_range(&self, frames[i]))
        ++i;
    if (i < depth && (in_range(&libc, frames[i]) || in_range(&loader, frames[i])))
        return 0;
    for (; i < depth; ++i) {
        if (in_range(&only, frames[i]))
            return 1;
    }
    return 0;
}

static int find_range(struct dl_phdr_info *object, size_t size, void *data) {
    (void)size;
    struct range *range = data;
    if (!object->dlpi_name || !strstr(object->dlpi_name, range->name))
        return 0;
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr) *segment = &object->dlpi_phdr[i];
        if (segment->p_type != PT_LOAD || !(segment->p_flags & PF_X))
            continue;
        uintptr_t start = object->dlpi_addr + segment->p_vaddr;
        if (range->end == 0 || start < range->start)
            range->start = start;
        if (start + segment->p_memsz > range->end)
            range->end = start + segment->p_memsz;
    }
    return 1;
}

static void find(struct range *range) {
    range->start = range->end = 0;
    dl_iterate_phdr(find_range, range);
}

/* Whether this allocation fails. */
static int refuse(void) {
    if (!__atomic_load_n(&armed, __ATOMIC_ACQUIRE) || in_trace || !counted_here())
        return 0;
    long n = __atomic_add_fetch(&counted, 1, __ATOMIC_RELAXED);
    if (from_mode ? n < target : n != target)
        return 0;
    long before = __atomic_fetch_add(&failed, 1, __ATOMIC_RELAXED);
    if (trace && before == 0) {
        in_trace = 1;
        void *frames[64];
        int depth = backtrace(frames, 64);
        static const char head[] = "alloc_fail: the first failed allocation:\n";
        write(2, head, sizeof head - 1);
        backtrace_symbols_fd(frames, depth, 2);
        in_trace = 0;
    }
    errno = ENOMEM;
    return 1;
}

/* Writes the stack of the thread that received the signal, then dies of it. */
static void dying(int number) {
    static const char head[] = "alloc_fail: the stack at the signal:\n";
    void *frames[64];
    in_trace = 1;
    write(2, head, sizeof head - 1);
    backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    signal(number, SIG_DFL);
    raise(number);
}

void alloc_fail_arm(int mode, long n) {
    __atomic_store_n(&armed, 0, __ATOMIC_RELEASE);
    trace = getenv("ALLOC_FAIL_TRACE") != NULL;
    only.name = getenv("ALLOC_FAIL_ONLY");
    only.start = only.end = 0;
    if (only.name) {
        find(&only);
        find(&self);
        find(&libc);
        find(&loader);
    }
    if (trace || only.name) {
        /* The first backtrace loads the unwinder, which allocates: do it before the arm point. */
        void *frame;
        backtrace(&frame, 1);
    }
    if (trace) {
        signal(SIGABRT, dying);
        signal(SIGSEGV, dying);
    }
    from_mode = mode == 1;
    target = n;
    __atomic_store_n(&counted, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&failed, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&armed, n > 0, __ATOMIC_RELEASE);
}

long alloc_fail_disarm(void) {
    __atomic_store_n(&armed, 0, __ATOMIC_RELEASE);
    return __atomic_load_n(&counted, __ATOMIC_RELAXED);
}

long alloc_fail_failed(void) {
    return __atomic_load_n(&failed, __ATOMIC_RELAXED);
}

void *malloc(size_t size) {
    return refuse() ? NULL : __libc_malloc(size);
}

void *calloc(size_t count, size_t size) {
    return refuse() ? NULL : __libc_calloc(count, size);
}

void *realloc(void *old, size_t size) {
    return refuse() ? NULL : __libc_realloc(old, size);
}

void *reallocarray(void *old, size_t count, size_t size) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return NULL;
    }
    return realloc(old, total);
}

void *memalign(size_t alignment, size_t size) {
    return refuse() ? NULL : __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    if (refuse())
        return ENOMEM;
    void *block = __libc_memalign(alignment, size);
    if (block == NULL)
        return ENOMEM;
    *out = block;
    return 0;
}

void *valloc(size_t size) {
    return memalign((size_t)sysconf(_SC_PAGESIZE), size);
}

void *pvalloc(size_t size) {
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return memalign(page, (size + page - 1) & ~(page - 1));
}
