#pragma once
// Marks which lock guards which shared field, so that clang's -Wthread-safety
// checks every access of the decode-ahead's threads at compile time. Other
// compilers see nothing (the stub is built with gcc).
#if defined(__clang__)
#define THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(name) THREAD_ATTRIBUTE(capability(name))
#define SCOPED_CAPABILITY THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(lock) THREAD_ATTRIBUTE(guarded_by(lock))
#define PT_GUARDED_BY(lock) THREAD_ATTRIBUTE(pt_guarded_by(lock))
#define REQUIRES(...) THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
