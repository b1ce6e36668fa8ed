// LineStore: a plain list of text lines, standing for the hidden editors `Editor2` (plain text)
// and `Editor3` (armoured text) and for the editor page's text when it travels to and from a job.
//
// Promises: a line is a paragraph (the text up to a line break, without it) held as bytes;
// lines are never cut or wrapped, whatever their length. Lines are numbered from 1 as the editor
// counts them. A store can be given a byte limit; an Append or Replace that would pass it is
// refused (returns false) and changes nothing, which is how a writer learns that a line was not
// taken. Without a limit only running out of memory refuses a line (std::bad_alloc propagates).
// Needs: nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

class LineStore {
  public:
    std::size_t Count() const noexcept { return lines_.size(); }
    bool IsEmpty() const noexcept { return lines_.empty(); }
    // Line n, 1 <= n <= Count().
    const std::string& Line(std::size_t n) const;

    // false when refused by the byte limit.
    bool Append(std::string_view line);
    // false when n is not a line of the store or the byte limit refuses the new text.
    bool Replace(std::size_t n, std::string_view line);
    // Removes lines n .. Count(); nothing happens when n > Count(). n >= 1.
    void EraseFrom(std::size_t n);
    void Clear() noexcept;

    // Replaces the content by text split at line breaks (CR LF, LF or a lone CR). A break at the
    // very end does not start another line: "a\r\nb\r\n" gives "a", "b"; "" gives no line.
    // The byte limit applies: on refusal the store keeps the lines that fitted and false returns.
    bool AssignText(std::string_view text);
    // The lines joined by lineBreak, none after the last line.
    std::string JoinedText(std::string_view lineBreak = "\n") const;

    // Sum of the line lengths, line breaks not counted.
    std::uint64_t ByteCount() const noexcept { return bytes_; }
    // std::nullopt: no limit (the default).
    void SetByteLimit(std::optional<std::uint64_t> limit) noexcept { limit_ = limit; }

    std::vector<std::string>::const_iterator begin() const noexcept { return lines_.begin(); }
    std::vector<std::string>::const_iterator end() const noexcept { return lines_.end(); }

    friend bool operator==(const LineStore& a, const LineStore& b) { return a.lines_ == b.lines_; }

  private:
    bool Fits(std::uint64_t newBytes) const noexcept;

    std::vector<std::string> lines_;
    std::uint64_t bytes_ = 0;
    std::optional<std::uint64_t> limit_;
};

}  // namespace tarnel
