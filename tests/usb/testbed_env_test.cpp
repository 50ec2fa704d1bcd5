// The USB tests run under umockdev's preload library (see tests/CMakeLists.txt).
#include <gtest/gtest.h>
#pragma push_macro("signals")
#undef signals
#include <umockdev.h>
#pragma pop_macro("signals")

// The preload library comes before the sanitizer runtime in the list of
// loaded libraries; that order is intended here, so the runtime's check of
// it is turned off. Options given in ASAN_OPTIONS still apply on top.
extern "C" const char* __asan_default_options()
{
    return "verify_asan_link_order=0";
}

TEST(UsbTestEnvironment, RunsUnderTheUdevTestBedLibrary)
{
    UMockdevTestbed* bed = umockdev_testbed_new();
    EXPECT_TRUE(umockdev_in_mock_environment()) << "run the USB tests under umockdev-wrapper";
    g_object_unref(bed);
}
