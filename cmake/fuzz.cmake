# libFuzzer targets (clang). With MS_FUZZ every library is built instrumented (CMakeLists.txt), so the
# targets that link the game see coverage of all the code they reach.
#   nrbf_fuzz         the record-stream reader (only its own sources)
#   ad_document_fuzz  the remote ad document: XML parse, reader, sequencer, promo hand-over, store
#   input_script_fuzz the input-script parser, and a short run of what parses
#   scene_fuzz        the scene loader and a few frames of what loads
set(MS_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer -O1 -g)

add_executable(nrbf_fuzz fuzz/nrbf_fuzz.cpp src/io/nrbf_read.cpp src/io/nrbf_write.cpp)
target_include_directories(nrbf_fuzz PRIVATE src)
target_compile_options(nrbf_fuzz PRIVATE ${MS_FUZZ_FLAGS})
target_link_options(nrbf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)

foreach(target ad_document_fuzz input_script_fuzz scene_fuzz)
  add_executable(${target} fuzz/${target}.cpp)
  target_include_directories(${target} PRIVATE src ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${MS_FUZZ_FLAGS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${target} PRIVATE mechshift_shell_core)
endforeach()
