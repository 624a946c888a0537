# Warnings for our own code only; JUCE's sources are compiled without them.
add_library(rirudozi_warnings INTERFACE)
target_compile_options(rirudozi_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter>)
