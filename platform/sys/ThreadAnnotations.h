// Thread-safety annotations: clang proves with -Wthread-safety that every field marked
// GUARDED_BY is touched only under its lock, that a function marked REQUIRES is called
// only with its lock held, and (with -Wthread-safety-beta) that locks declared
// ACQUIRED_BEFORE / ACQUIRED_AFTER one another are taken in that order. `make
// check-threads` builds the link service with these checks as errors. For other
// compilers the macros are empty.
#pragma once

#if defined(__clang__)
#define TESSALY_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define TESSALY_THREAD_ATTRIBUTE(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(x) TESSALY_THREAD_ATTRIBUTE(capability(x))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY TESSALY_THREAD_ATTRIBUTE(scoped_lockable)
// A field read and written only under the lock `x`.
#define GUARDED_BY(x) TESSALY_THREAD_ATTRIBUTE(guarded_by(x))
// A pointer field whose target is read and written only under the lock `x`.
#define PT_GUARDED_BY(x) TESSALY_THREAD_ATTRIBUTE(pt_guarded_by(x))
// Lock order: this lock is taken before (after) the locks named, never while holding them.
#define ACQUIRED_BEFORE(...) TESSALY_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TESSALY_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
// The caller holds the locks named when it calls the function.
#define REQUIRES(...) TESSALY_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
// The caller does not hold the locks named (the function takes them itself).
#define EXCLUDES(...) TESSALY_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
// The function takes (lets go of) the locks named, or its object itself when none is.
#define ACQUIRE(...) TESSALY_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TESSALY_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TESSALY_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// Tells the analysis that the lock is held here (checked at run time by the caller).
#define ASSERT_CAPABILITY(x) TESSALY_THREAD_ATTRIBUTE(assert_capability(x))
// The function returns a reference to the lock named.
#define RETURN_CAPABILITY(x) TESSALY_THREAD_ATTRIBUTE(lock_returned(x))
// Leaves a function out of the analysis; every use says why.
#define NO_THREAD_SAFETY_ANALYSIS TESSALY_THREAD_ATTRIBUTE(no_thread_safety_analysis)
