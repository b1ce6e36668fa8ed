// Text on its way to a screen: names from archives and from the file system, which may hold
// bytes that a terminal acts on or characters that reorder what is shown around them. Every
// program (tarnel2, tarnel, trnsfx and swapwipe) shows such text through WriteShownText, on any
// output.
//
// Promises: valid UTF-8 passes as it is, except that every byte below 0x20, 0x7F, every C1
// control (U+0080 to U+009F), every bidirectional control (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) and every byte that does not belong to a valid UTF-8 sequence (raw
// 0x80 to 0xFF, cut, overlong or surrogate sequences) is written as "\xNN", byte by byte. The
// byte `keep`, when not 0, passes as it is (a line break that the caller put there itself). The
// result is printable ASCII wherever it differs from the input, so escaping twice changes
// nothing.
// Needs: nothing. No exceptions, no heap: the self-extracting stub links it. ShownText, for
// the programs with the C++ library, is inline so that the stub never pulls it in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

using ShownTextSink = void (*)(void* context, const char* bytes, std::size_t count);

void WriteShownText(const char* text, std::size_t length, char keep, ShownTextSink sink,
                    void* context);

inline std::string ShownText(std::string_view text, char keep = 0) {
    std::string out;
    out.reserve(text.size());
    WriteShownText(
        text.data(), text.size(), keep,
        [](void* context, const char* bytes, std::size_t count) {
            static_cast<std::string*>(context)->append(bytes, count);
        },
        &out);
    return out;
}

}  // namespace tarnel
