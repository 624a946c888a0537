#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // JUCE falls back to X display :0 when DISPLAY is unset or empty, so a test
    // that makes a component would draw on (and die with) whatever server runs
    // there. "none" names no display: such tests run headless unless a
    // display is given on purpose.
    if (const char* display = std::getenv("DISPLAY"); display == nullptr || *display == '\0')
        setenv("DISPLAY", "none", 1);

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
