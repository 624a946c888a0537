# One sanitizer set for the whole build tree (JUCE included), so that every
# object agrees on the instrumented runtime.
if(RIRUDOZI_SANITIZE)
    add_compile_options(-fsanitize=${RIRUDOZI_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${RIRUDOZI_SANITIZE})
    if(RIRUDOZI_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
        # Clang's "undefined" covers float-to-integer overflow; GCC's leaves it out.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            add_compile_options(-fsanitize=float-cast-overflow -fno-sanitize-recover=float-cast-overflow)
        endif()
    endif()
endif()

# The fuzz targets steer by coverage of every object they link, JUCE included; only their own
# executables link libFuzzer's driver (tests/fuzz).
if(RIRUDOZI_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "RIRUDOZI_FUZZ needs Clang (libFuzzer), e.g. -DCMAKE_CXX_COMPILER=clang++-22")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_link_options(-fsanitize=fuzzer-no-link)
endif()
