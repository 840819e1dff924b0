// Whether this build runs under AddressSanitizer or UndefinedBehaviorSanitizer
// (the large sweeps take fewer cases there), and whether under
// ThreadSanitizer (which starts no thread after a fork).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define NF_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define NF_UNDER_SANITIZER 1
#endif
#endif
#ifndef NF_UNDER_SANITIZER
#define NF_UNDER_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
#define NF_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NF_UNDER_THREAD_SANITIZER 1
#endif
#endif
#ifndef NF_UNDER_THREAD_SANITIZER
#define NF_UNDER_THREAD_SANITIZER 0
#endif
