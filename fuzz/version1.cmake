# The version 1.0 readers: the binary and the ASCII lister, each followed by its decryptor.
tarnel_fuzz_target(version1_binary SOURCES ${CMAKE_CURRENT_LIST_DIR}/version1_binary_fuzz.cpp
                   LIBS tarnel_decrypt)
tarnel_fuzz_target(version1_ascii SOURCES ${CMAKE_CURRENT_LIST_DIR}/version1_ascii_fuzz.cpp
                   LIBS tarnel_decrypt)

# Writes both seed corpora: version1_make_corpus <fuzz/corpus>. Not run by the build; its
# output is committed.
add_executable(version1_make_corpus ${CMAKE_CURRENT_LIST_DIR}/version1_make_corpus.cpp
               ${PROJECT_SOURCE_DIR}/tests/version1/version1_writer.cpp)
tarnel_defaults(version1_make_corpus)
target_include_directories(version1_make_corpus PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(version1_make_corpus PRIVATE tarnel_crypto)
