# LZSS: the decoder on arbitrary bytes, and the compressor's round trip.
tarnel_fuzz_target(lzss_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/lzss_decode.cpp
                   LIBS tarnel_crypto)
tarnel_fuzz_target(lzss_roundtrip SOURCES ${CMAKE_CURRENT_LIST_DIR}/lzss_roundtrip.cpp
                   LIBS tarnel_crypto)

# Writes both seed corpora: lzss_make_corpus <fuzz/corpus>. Not run by the build; its output
# is committed.
add_executable(lzss_make_corpus ${CMAKE_CURRENT_LIST_DIR}/lzss_make_corpus.cpp)
tarnel_defaults(lzss_make_corpus)
target_link_libraries(lzss_make_corpus PRIVATE tarnel_crypto)
