# The self-extracting stub's reader on arbitrary bytes behind the stub.
tarnel_fuzz_target(sfx SOURCES ${CMAKE_CURRENT_LIST_DIR}/sfx_fuzz.cpp LIBS tarnel_sfx)

# Writes the seed corpus: sfx_make_corpus <fuzz/corpus/sfx>. Not run by the build; its output
# is committed.
add_executable(sfx_make_corpus ${CMAKE_CURRENT_LIST_DIR}/sfx_make_corpus.cpp)
tarnel_defaults(sfx_make_corpus)
target_link_libraries(sfx_make_corpus PRIVATE tarnel_sfx_test_support)
