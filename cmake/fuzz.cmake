# libFuzzer targets (clang). Only the code under test is built: no engine library, no tests.
add_executable(nrbf_fuzz fuzz/nrbf_fuzz.cpp src/io/nrbf_read.cpp src/io/nrbf_write.cpp)
target_include_directories(nrbf_fuzz PRIVATE src)
target_compile_options(nrbf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer -O1 -g)
target_link_options(nrbf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
