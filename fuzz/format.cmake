# The container readers: the binary archive walk and the armour reader with split files.
tarnel_fuzz_target(binary_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/binary_reader_fuzz.cpp
                   LIBS tarnel_format_layout)
tarnel_fuzz_target(armour_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/armour_reader_fuzz.cpp
                   LIBS tarnel_format tarnel_host)

# Writes both seed corpora: format_make_corpus <fuzz/corpus>. Not run by the build; its output
# is committed.
add_executable(format_make_corpus ${CMAKE_CURRENT_LIST_DIR}/format_make_corpus.cpp)
tarnel_defaults(format_make_corpus)
target_link_libraries(format_make_corpus PRIVATE tarnel_format)
