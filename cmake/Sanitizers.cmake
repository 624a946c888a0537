# One sanitizer set for the whole build tree (JUCE included), so that every
# object agrees on the instrumented runtime.
if(RIRUDOZI_SANITIZE)
    add_compile_options(-fsanitize=${RIRUDOZI_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${RIRUDOZI_SANITIZE})
    if(RIRUDOZI_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()
