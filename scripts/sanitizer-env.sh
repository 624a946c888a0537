# Sourced by the scripts that run sanitized builds: how the sanitizer runtimes report and fail.

# Clang's runtimes accept the symbolizer only by its real path, not through Debian's symlink.
if symbolizer=$(command -v llvm-symbolizer); then
    symbolizer=$(readlink -f "$symbolizer")
    export ASAN_SYMBOLIZER_PATH=$symbolizer
    common_options="external_symbolizer_path=$symbolizer"
else
    common_options=""
fi

export ASAN_OPTIONS="$common_options:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="$common_options:print_stacktrace=1:halt_on_error=1"
export RTSAN_OPTIONS="$common_options:halt_on_error=1"
unset common_options
