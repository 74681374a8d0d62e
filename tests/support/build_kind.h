#pragma once

// The kind of build the tests are compiled in: the random and fuzz runs take fewer cases where
// the code under test runs slower (unoptimised, or under AddressSanitizer), and the tests of
// fault signals stand aside where AddressSanitizer keeps those signals for itself.
// VQ4K_TEST_ASAN is defined in an AddressSanitizer build (gcc and clang tell it differently).

#if defined(__SANITIZE_ADDRESS__)
#define VQ4K_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ4K_TEST_ASAN 1
#endif
#endif

namespace vq4k_test {

#if defined(VQ4K_TEST_ASAN)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

#ifdef NDEBUG
inline constexpr bool kOptimisedBuild = true;
#else
inline constexpr bool kOptimisedBuild = false;
#endif

}  // namespace vq4k_test
