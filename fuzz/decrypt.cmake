# Open and Decrypt on arbitrary bytes with the fixed password, for every source and target.
tarnel_fuzz_target(decrypt SOURCES ${CMAKE_CURRENT_LIST_DIR}/decrypt_fuzz.cpp LIBS tarnel_decrypt)

# Writes the seed corpus: decrypt_make_corpus <fuzz/corpus/decrypt>. Not run by the build; its
# output is committed. It builds its archives with the decrypt tests' archive builder.
add_executable(decrypt_make_corpus ${CMAKE_CURRENT_LIST_DIR}/decrypt_make_corpus.cpp
               ${PROJECT_SOURCE_DIR}/tests/decrypt/archive_builder.cpp)
tarnel_defaults(decrypt_make_corpus)
target_include_directories(decrypt_make_corpus PRIVATE ${PROJECT_SOURCE_DIR}/tests/decrypt)
target_link_libraries(decrypt_make_corpus PRIVATE tarnel_format tarnel_host)
