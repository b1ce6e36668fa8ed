// tarnel list, tarnel decrypt and tarnel test: Open of the archive named on the command line
// (or read from standard input), then the listing, the decrypt job over the chosen entries, or
// the same job checking them without writing.
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/entry_names.h"
#include "cli/output_files.h"
#include "cli/private_files.h"
#include "cli/signals.h"
#include "cli/terminal.h"
#include "cli/terminal_host.h"
#include "decrypt/decrypt_job.h"
#include "decrypt/decrypt_state.h"
#include "decrypt/open_source.h"
#include "encrypt/copy_stub.h"
#include "format/binary_layout.h"
#include "host/host.h"
#include "host/job_outcome.h"
#include "host/session.h"
#include "host/texts.h"
#include "platform/dos_time.h"
#include "platform/file.h"

namespace tarnel::cli {

namespace {

constexpr std::string_view kWrongPassword = "Password is incorrect";
// A password typed on the terminal may be typed again, as often as this in all.
constexpr int kPasswordTries = 3;

// For a self-extracting file (a program whose stub carries its length field, followed by a
// binary archive): the stub's length; 0 for anything else.
std::uint32_t SelfExtractingOffset(const std::string& path) {
    FileHandle file;
    if (file.OpenRead(path.c_str()) != 0) {
        return 0;
    }
    // The stub is a small program (under 64 KiB as shipped): its length field lies well within
    // its first 256 KiB, also in a stub built with other options.
    constexpr std::size_t kStubSearch = 256 * 1024;
    std::vector<std::uint8_t> start(kStubSearch);
    const IoResult got = file.ReadAt(start.data(), start.size(), 0);
    if (got.error != 0 || got.count < 4 ||
        std::memcmp(start.data(),
                    "\x7f"
                    "ELF",
                    4) != 0) {
        return 0;
    }
    StubLengthScanner scanner;
    scanner.Feed(start.data(), got.count);
    const StubLengthCheck check = scanner.Result(0);
    if (check.status == StubLengthStatus::Missing || check.status == StubLengthStatus::Repeated) {
        return 0;
    }
    std::uint8_t magic[4];
    const IoResult header = file.ReadAt(magic, sizeof magic, check.stubLength);
    if (header.error != 0 || header.count != sizeof magic || !IsArchiveMagic(magic)) {
        return 0;
    }
    return check.stubLength;
}

// A split set read as one stream (cat NAME.T01 NAME.T02 ... |): from the second part on, a
// "Begin TRN" line after an "End TRN" continues the armour. Writes the parts' data lines as one
// ASCII archive to joinedPath; errno, 0 also when there was nothing to join (joined false).
int JoinSplitParts(const std::string& path, const std::string& joinedPath, bool& joined) {
    joined = false;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return errno;
    }
    std::FILE* out = nullptr;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    enum class Where { BeforeBegin, InData, AfterEnd } where = Where::BeforeBegin;
    std::string kept;  // what the first part holds up to its "End TRN", before a second is seen
    int error = 0;
    const auto write = [&](std::string_view text) {
        if (out != nullptr && std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
            error = errno != 0 ? errno : EIO;
        }
    };
    for (;;) {
        const ssize_t length = ::getline(&buffer, &capacity, in);
        if (length < 0) {
            break;
        }
        const std::string_view line(buffer, static_cast<std::size_t>(length));
        std::string_view text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.remove_suffix(1);
        }
        switch (where) {
            case Where::BeforeBegin:
                if (text.starts_with("Begin TRN")) {
                    where = Where::InData;
                }
                kept += line;
                break;
            case Where::InData:
                if (text == "End TRN") {
                    where = Where::AfterEnd;
                    break;
                }
                if (out != nullptr) {
                    write(line);
                } else {
                    kept += line;
                }
                break;
            case Where::AfterEnd:
                // The split job's later parts open with a "Begin TRN" line without a tag.
                if (text == "Begin TRN") {
                    if (out == nullptr) {
                        const int fd = ::open(joinedPath.c_str(),
                                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                        out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
                        if (out == nullptr) {
                            error = errno;
                            break;
                        }
                        write(kept);
                        kept.clear();
                    }
                    where = Where::InData;
                }
                break;
        }
        if (error != 0) {
            break;
        }
    }
    if (error == 0 && std::ferror(in) != 0) {
        error = EIO;
    }
    std::free(buffer);
    std::fclose(in);
    if (out != nullptr) {
        write("End TRN\r\n");
        if (std::fclose(out) != 0 && error == 0) {
            error = errno;
        }
        joined = error == 0;
    }
    return error;
}

// Opens line.archive ("-": standard input, spooled) and lists it into the host.
class OpenedArchive {
  public:
    OpenedArchive(TerminalHost& host, const Environment& environment)
        : host_(host), environment_(environment) {}

    // false when the command is over (the reason is reported).
    bool Open(const std::string& archive) {
        std::string path = archive;
        if (archive == "-") {
            const int error =
                spool_.Fill(environment_.streams.input, TemporaryParent(environment_));
            if (error == ECANCELED) {
                TakeCancelRequest();
                host_.PrintError("Cancelled.");
                return false;
            }
            if (error != 0) {
                host_.PrintError(std::string("Error reading standard input: ") +
                                 std::strerror(error));
                return false;
            }
            path = spool_.path();
            if (const int joinError = JoinSplitStream(path); joinError != 0) {
                host_.PrintError(std::string("Error reading standard input: ") +
                                 std::strerror(joinError));
                return false;
            }
        } else {
            ExplainOpenFailure(archive);
        }
        state_.archiveOffset = SelfExtractingOffset(path);
        for (int attempt = 1;; ++attempt) {
            const OpenOutcome outcome = OpenSource(host_, state_, SourceKind::File, path);
            if (host_.cancelled()) {
                host_.PrintError("Cancelled.");
                return false;
            }
            if (outcome == OpenOutcome::Listed) {
                return true;
            }
            if (!RetryPassword(attempt)) {
                return false;
            }
        }
    }

    // After a wrong password typed on the terminal: true when it may be typed again.
    bool RetryPassword(int attempt) {
        if (attempt >= kPasswordTries || !host_.passwordTyped() ||
            host_.lastError() != kWrongPassword) {
            return false;
        }
        host_.ForgetLastError();
        return true;
    }

    DecryptState& state() noexcept { return state_; }

  private:
    // A split set from standard input becomes one ASCII archive in a private file (it holds
    // armour, never plain text); path then names it.
    int JoinSplitStream(std::string& path) {
        std::uint8_t start[4] = {};
        FileHandle file;
        if (file.OpenRead(path.c_str()) == 0) {
            const IoResult got = file.ReadAt(start, sizeof start, 0);
            if (got.count == sizeof start && (IsArchiveMagic(start) || std::memcmp(start,
                                                                                   "\x7f"
                                                                                   "ELF",
                                                                                   4) == 0)) {
                return 0;
            }
        }
        if (const int error = joined_.Create(TemporaryParent(environment_)); error != 0) {
            return error;
        }
        const std::string joinedPath = joined_.path() + "/stdin";
        bool joined = false;
        if (const int error = JoinSplitParts(path, joinedPath, joined); error != 0) {
            return error;
        }
        if (joined) {
            path = joinedPath;
        }
        return 0;
    }

    // The engine names the archive in its own words; the path as typed and the system's reason
    // go after them.
    void ExplainOpenFailure(const std::string& archive) {
        struct stat status = {};
        int error = 0;
        if (::stat(archive.c_str(), &status) != 0) {
            error = errno;
        } else if (S_ISDIR(status.st_mode)) {
            error = EISDIR;
        } else if (::access(archive.c_str(), R_OK) != 0) {
            error = errno;
        }
        if (error != 0) {
            host_.SetErrorDetail(archive + ": " + std::strerror(error));
        }
    }

    TerminalHost& host_;
    const Environment& environment_;
    InputSpool spool_;
    PrivateDirectory joined_;
    DecryptState state_;
};

std::string EntryName(TerminalHost& host, const DecryptState& state, std::size_t index) {
    if (index < state.EntryHeaders.size()) {
        const EntryHeader& entry = state.EntryHeaders[index];
        return std::string(entry.Name, entry.nameLength);
    }
    return EntryNameOfLine(host.decryptLines()[index], state.EntryPlainSizes[index]);
}

bool IsPattern(std::string_view typed) {
    return typed.find_first_of("*?[") != std::string_view::npos;
}

std::string Listing(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += "\n  " + name;
    }
    return text;
}

// Selects the entries named on the command line (all when none is): a name as listed, without
// regard to case, or a shell pattern. false after an error.
bool SelectEntries(TerminalHost& host, const DecryptState& state,
                   const std::vector<std::string>& typedNames, bool oneEntry) {
    if (typedNames.empty()) {
        host.SelectAllDecryptLines();
        return true;
    }
    const std::size_t count = std::min<std::size_t>(state.EntryCount, host.decryptLines().size());
    bool ok = true;
    for (const std::string& typed : typedNames) {
        std::vector<std::size_t> matches;
        std::vector<std::size_t> exact;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = EntryName(host, state, i);
            if (IsPattern(typed) ? ::fnmatch(typed.c_str(), name.c_str(), FNM_CASEFOLD) == 0
                                 : EntryNameMatches(typed, name)) {
                matches.push_back(i);
                if (name == typed) {
                    exact.push_back(i);
                }
            }
        }
        if (matches.empty()) {
            host.PrintError(typed + " is not in " + state.sourceName);
            ok = false;
            continue;
        }
        // A name that differs from several entries only in case: the one spelt exactly so, or
        // none.
        if (!IsPattern(typed) && matches.size() > 1) {
            if (exact.size() == 1) {
                matches = exact;
            } else {
                std::vector<std::string> names;
                for (const std::size_t i : matches) {
                    names.push_back(EntryName(host, state, i));
                }
                host.PrintError(typed + " names " + std::to_string(matches.size()) +
                                " entries; give the one meant as listed:" + Listing(names));
                ok = false;
                continue;
            }
        }
        if (oneEntry && matches.size() > 1) {
            std::vector<std::string> names;
            for (const std::size_t i : matches) {
                names.push_back(EntryName(host, state, i));
            }
            host.PrintError("--stdout writes one entry, and " + typed + " matches " +
                            std::to_string(matches.size()) + ":" + Listing(names));
            ok = false;
            continue;
        }
        for (const std::size_t i : matches) {
            host.SelectDecryptLine(i);
        }
    }
    return ok;
}

std::size_t SelectedCount(TerminalHost& host) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < host.DecryptLineCount(); ++i) {
        if (host.IsDecryptLineSelected(i)) {
            ++count;
        }
    }
    return count;
}

// The name for JSON: valid UTF-8 as it is; otherwise every byte of an invalid sequence as
// "\xNN", the raw bytes then given beside it in hex.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80             ? 1
                             : (c & 0xE0) == 0xC0 ? 2
                             : (c & 0xF0) == 0xE0 ? 3
                             : (c & 0xF8) == 0xF0 ? 4
                                                  : 0;
        if (length == 0 || i + length > text.size() || (length == 2 && c < 0xC2) ||
            (length == 4 && c > 0xF4)) {
            return false;
        }
        std::uint32_t code = length == 1 ? std::uint32_t{c} : std::uint32_t{c} & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string EscapedBytes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Keep each valid sequence, escape the rest byte by byte.
        std::size_t length = 1;
        for (; length <= 4 && i + length <= text.size(); ++length) {
            if (IsValidUtf8(text.substr(i, length))) {
                break;
            }
        }
        if (length <= 4 && i + length <= text.size()) {
            out += text.substr(i, length);
            i += length - 1;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += hex;
        }
    }
    return out;
}

std::string Hex(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        out += pair;
    }
    return out;
}

std::string JsonListing(const DecryptState& state) {
    nlohmann::ordered_json document;
    document["archive"] =
        IsValidUtf8(state.sourceName) ? state.sourceName : EscapedBytes(state.sourceName);
    document["cipher"] = state.cipherKind() == CipherKind::Pc1 ? "pc1" : "blowfish";
    document["form"] = state.archiveOffset != 0 ? "self-extracting"
                       : state.isBinary         ? "binary"
                                                : "ascii";
    document["split"] = state.isSplit;
    document["headers_encrypted"] = state.header.HeadersEncrypted != 0;
    document["case_sensitive"] = state.header.CaseSensitive != 0;
    document["entry_count"] = state.header.EntryCount;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < state.EntryCount && i < state.EntryHeaders.size(); ++i) {
        const EntryHeader& entry = state.EntryHeaders[i];
        const std::string_view name(entry.Name, entry.nameLength);
        nlohmann::ordered_json item;
        if (IsValidUtf8(name)) {
            item["name"] = std::string(name);
        } else {
            item["name"] = EscapedBytes(name);
            item["name_bytes"] = Hex(name);
        }
        item["size"] = entry.PlainSize;
        item["stored_size"] = entry.StoredSize;
        item["method"] = entry.Method == 0   ? nlohmann::ordered_json("stored")
                         : entry.Method == 1 ? nlohmann::ordered_json("lzss")
                                             : nlohmann::ordered_json(entry.Method);
        if (const std::optional<DosDateTime> stamp = DecodeDosStamp(entry.FileStamp)) {
            char text[32];
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", stamp->year,
                          stamp->month, stamp->day, stamp->hour, stamp->minute, stamp->second);
            item["date"] = text;
        } else {
            item["date"] = nullptr;
        }
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(entry.Crc));
        item["crc32"] = crc;
        entries.push_back(std::move(item));
    }
    document["entries"] = std::move(entries);
    // ASCII only: no byte of a name can act on a terminal.
    return document.dump(2, ' ', true) + "\n";
}

}  // namespace

int RunListCommand(TerminalHost& host, const CommandLine& line, const Environment& environment) {
    OpenedArchive archive(host, environment);
    if (!archive.Open(line.archive)) {
        return ExitStatus(host, false);
    }
    const DecryptState& state = archive.state();
    if (line.json) {
        if (state.isVersion1) {
            host.PrintError("--json lists version 2.0 archives; " + state.sourceName +
                            " is a version 1.0 archive (list it without --json)");
            return ExitStatus(host, false);
        }
        const bool ok = WriteAll(environment.streams.output, JsonListing(archive.state()));
        if (!ok) {
            host.PrintError(std::string("Error writing to standard output: ") +
                            std::strerror(errno));
        }
        return ExitStatus(host, ok);
    }
    std::string text = host.decryptLabel(DecryptLabelId::DecryptLabel) + "\n";
    std::string info;
    for (const DecryptLabelId label : {DecryptLabelId::DecryptLabelA, DecryptLabelId::DecryptLabelB,
                                       DecryptLabelId::DecryptLabelC}) {
        if (!host.decryptLabel(label).empty()) {
            info += (info.empty() ? "" : ", ") + host.decryptLabel(label);
        }
    }
    text += info;
    for (std::size_t i = 0; i < state.EntryCount && i < host.decryptLines().size(); ++i) {
        text += "\n" + host.decryptLines()[i];
    }
    host.PrintData(text);
    return ExitStatus(host, true);
}

int RunDecryptCommand(TerminalHost& host, const CommandLine& line, const Environment& environment) {
    const bool testing = line.command == Command::Test;
    if (!line.directory.empty() && !IsDirectory(line.directory.c_str())) {
        host.PrintError("Cannot extract into " + line.directory + ": it is not a directory.");
        return ExitStatus(host, false);
    }
    OpenedArchive archive(host, environment);
    if (!archive.Open(line.archive)) {
        return ExitStatus(host, false);
    }
    DecryptState& state = archive.state();
    if (testing && state.isVersion1) {
        host.PrintError("test checks version 2.0 archives; " + state.sourceName +
                        " is a version 1.0 archive");
        return ExitStatus(host, false);
    }
    if (!SelectEntries(host, state, line.entries, line.toStandardOutput)) {
        return ExitStatus(host, false);
    }
    const std::size_t selected = SelectedCount(host);
    // With all entries chosen, those the listing could not reach (an end of file, more than the
    // list holds) count as not done. Counted now: a failed job clears the list.
    const std::size_t unlisted =
        line.entries.empty() && !state.isVersion1 && state.header.EntryCount > state.EntryCount
            ? std::size_t{state.header.EntryCount} - state.EntryCount
            : 0;

    DecryptSettings settings;
    settings.target = TargetKind::DiskFiles;
    settings.directory = line.directory.empty() ? std::string(".") : line.directory;
    settings.checkOnly = testing;
    if (line.toStandardOutput) {
        if (selected != 1) {
            host.SetUsageError("--stdout writes one entry, and " + std::to_string(selected) +
                               " are chosen; name the one to write");
            return ExitStatus(host, false);
        }
        if (state.isVersion1) {
            // Its decryptors write files only, and plaintext is never spooled to a disk.
            host.ShowError(
                "--stdout cannot write entries of version 1.0 archives; extract them "
                "into a directory (-C DIR).");
            return ExitStatus(host, false);
        }
        // Straight through: the CRC result comes at the end, in the messages and the status.
        settings.outputStream = environment.streams.output;
        host.SetOutputCarriesData(true);
    }

    DecryptResult result;
    for (int attempt = 1;; ++attempt) {
        result = StartDecrypt(host, state, settings);
        if (result.outcome != JobOutcome::NotStarted || !archive.RetryPassword(attempt)) {
            break;
        }
    }
    const bool ok = result.outcome == JobOutcome::Finished && !host.session().abortFlag;
    const bool started = result.outcome != JobOutcome::NotStarted;
    // The version 1.0 readers count no files: the overwrite questions answered No tell which
    // entries were kept out.
    if (started && state.isVersion1 && !host.cancelled() && host.keptFileCount() > 0) {
        host.PrintError(std::to_string(host.keptFileCount()) + " of " + FileCountText(selected) +
                        " not extracted");
    }
    if (started && !state.isVersion1 && !host.cancelled()) {
        // An entry counts as done only when it came out whole.
        const std::size_t damaged = host.damagedEntryCount();
        const std::size_t done = result.filesDone >= damaged ? result.filesDone - damaged : 0;
        const std::size_t chosen = selected + unlisted;
        const std::size_t missed = chosen > done ? chosen - done : 0;
        if (testing) {
            if (missed == 0) {
                host.PrintInformation(FileCountText(chosen) + " tested, no errors.");
            } else {
                std::string names;
                for (const std::string& name : host.problemEntries()) {
                    names += (names.empty() ? "" : ", ") + name;
                }
                host.PrintError(std::to_string(missed) + " of " + FileCountText(chosen) +
                                " damaged or unread" + (names.empty() ? "" : ": " + names));
            }
        } else if (missed != 0 && !line.toStandardOutput) {
            host.PrintError(std::to_string(missed) + " of " + FileCountText(chosen) +
                            " not extracted");
        }
    }
    return ExitStatus(host, ok && !host.cancelled());
}

}  // namespace tarnel::cli
